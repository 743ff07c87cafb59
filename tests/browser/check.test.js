// The check of the model received: the fourth step of the rail, the file
// taken from the chooser or dropped anywhere, its progress and cancel, the
// report against the project's answers, the correction prompt and its copy,
// and every kind of bad file, after which the page and the project are as
// they were.
import { readFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { useBrowser, record, storedRecord, watchToasts, chooseModelFile, STORAGE_KEY, WAIT, LIMIT } from './support.js';
import { cube, concat, withoutTriangles, flipTriangle } from '../modules/fixtures/meshes.js';
import {
  binaryStl, asciiStlText, text, objBoxText, glbBox, glb, gltfBoxParts, gltfEmbedded, threeMf, threeMfBox,
  modelXml, componentsObject, withDeclaredSize, threeMfCases, threeMfBoxModel,
} from '../modules/fixtures/model-files.js';

const env = useBrowser();
const T = LIMIT;

const idea = 'Un cube de calibration de 20 mm';
const project = { description: idea, category: 'pratique', forceCategory: true };
// A project whose answers the 20 mm cube fulfils: one piece, in STL, 20 mm
// on each side.
const cubeProject = record({
  ...project, phase: 'result', previouslyGenerated: true,
  picks: { size: 'Dimensions exactes', assembly: 'Une seule pièce', format: 'STL', printer: 'Bambu Lab A1 Mini', target: 'ChatGPT / Claude' },
  customDims: { x: '20', y: '20', z: '20' },
});

// A binary STL of a soup of triangles.
function stl(soup) {
  const triangles = [];
  for (let i = 0; i < soup.length; i += 9) triangles.push(Array.from(soup.subarray(i, i + 9)));
  return binaryStl(triangles);
}
const closedCube = () => cube({ size: 20 });

// Drops a file on `selector`, as a file dragged from the desktop.
function drop(page, name, bytes, selector = '#main') {
  return page.evaluate(([name, data, selector]) => {
    const bytes = Uint8Array.from(atob(data), (c) => c.charCodeAt(0));
    const transfer = new DataTransfer();
    transfer.items.add(new File([bytes], name));
    const target = document.querySelector(selector);
    target.dispatchEvent(new DragEvent('dragenter', { dataTransfer: transfer, bubbles: true, cancelable: true }));
    target.dispatchEvent(new DragEvent('drop', { dataTransfer: transfer, bubbles: true, cancelable: true }));
  }, [name, Buffer.from(bytes).toString('base64'), selector]);
}

// The report as the screen shows it.
function report(page) {
  return page.evaluate(() => ({
    file: document.querySelector('#checkFile')?.textContent,
    verdict: document.querySelector('#checkVerdict')?.textContent,
    figures: Object.fromEntries([...document.querySelectorAll('#checkFigures [data-figure]')]
      .map((row) => [row.getAttribute('data-figure'), row.getAttribute('data-value')])),
    checks: Object.fromEntries([...document.querySelectorAll('#checkList [data-check]')]
      .map((item) => [item.getAttribute('data-check'), item.getAttribute('data-verdict')])),
    order: [...document.querySelectorAll('#checkList [data-check]')].map((item) => item.getAttribute('data-check')),
    fix: document.querySelector('#fixPrompt')?.value ?? null,
    clear: document.querySelector('#checkClear')?.textContent ?? null,
  }));
}

const reportShown = (page) => page.waitForSelector('#checkVerdict', WAIT);

async function checkScreen(t, stored = cubeProject) {
  const page = await env.open(t, { stored: { ...stored, phase: 'check' } });
  await page.waitForSelector('#modelPick', WAIT);
  return page;
}

// The check's modules and three.js load with its screen, never before: the
// first screens start as fast as they did without them.
test('the first screens load nothing of the check; its screen loads the readers and the view', T, async (t) => {
  const page = await env.open(t, { stored: record(project) });
  await page.waitForSelector('#desc', WAIT);
  const loaded = () => page.evaluate(() => performance.getEntriesByType('resource')
    .map((entry) => new URL(entry.name).pathname).filter((path) => /^\/(check|three)\//.test(path)));
  assert.deepEqual(await loaded(), []);
  await page.click('[data-nav="check"]');
  await page.waitForSelector('#modelPick', WAIT);
  await page.waitForFunction(() => {
    const paths = performance.getEntriesByType('resource').map((entry) => new URL(entry.name).pathname);
    return ['/check/check-screen.js', '/check/model-view.js', '/three/build/three.module.js'].every((path) => paths.includes(path));
  }, null, WAIT);
});

test('the fourth step: always open, counted in the screens, with no false progress', T, async (t) => {
  await t.test('without a project, no step before it shows as done', async (t) => {
    const page = await env.open(t, { stored: record({ phase: 'check' }) });
    await page.waitForSelector('#modelPick', WAIT);
    assert.deepEqual(await page.locator('[data-nav]').evaluateAll((buttons) => buttons.map((b) =>
      [b.getAttribute('data-nav'), b.querySelector('.step-num').textContent, b.disabled, b.getAttribute('aria-current')])), [
      ['intro', '01', false, null], ['quiz', '02', true, null], ['result', '03', true, null], ['check', '04', false, 'step'],
    ]);
    assert.equal(await page.locator('.eyebrow').textContent(), 'Vérification · Étape 04 / 04');
    assert.equal(await page.locator('h1').textContent(), 'Vérifie le modèle reçu.');
    assert.equal(await page.locator('h1 .text-gradient').textContent(), 'reçu.');
    assert.equal(await page.locator('#modelPick').textContent(), 'Choisir le fichier du modèle…');
    assert.equal(await page.locator('#modelFile').getAttribute('accept'), '.stl,.3mf,.obj,.glb,.gltf');
    assert.equal(await page.locator('#inspector .inspect-status').textContent(),
      '✦Dépose le fichier reçu de ton IA : TIVAL le compare à ton cahier des charges.');
    assert.equal(await page.locator('#inspector .muted-small').textContent(), 'Vérification');
  });
  await t.test('with a project, the steps taken show as done', async (t) => {
    const page = await checkScreen(t);
    assert.deepEqual(await page.locator('[data-nav]').evaluateAll((buttons) => buttons.map((b) => b.classList.contains('done'))),
      [true, true, true, false]);
  });
  await t.test('an idea alone: the steps it opens are done, the prompt not yet composed is not', async (t) => {
    const page = await env.open(t, { stored: record({ ...project, phase: 'check' }) });
    await page.waitForSelector('#modelPick', WAIT);
    assert.deepEqual(await page.locator('[data-nav]').evaluateAll((buttons) => buttons.map((b) => b.classList.contains('done'))),
      [true, true, false, false]);
  });
  await t.test('the other screens count four steps', async (t) => {
    const page = await env.open(t, { stored: record(project) });
    assert.equal(await page.locator('.panel-index').textContent(), 'ÉTAPE 01 / 04');
    await page.click('[data-nav="check"]');
    await page.waitForSelector('#modelPick', WAIT);
    assert.equal((await storedRecord(page)).phase, 'check');
  });
  await t.test('the result screen leads to the check, which a reload keeps empty', async (t) => {
    const page = await env.open(t, { stored: cubeProject });
    assert.equal(await page.locator('.results .eyebrow').textContent(), 'Projet configuré · Étape 03 / 04');
    assert.equal(await page.locator('#goCheck').textContent(), 'Vérifier le modèle reçu →');
    await page.click('#goCheck');
    await page.waitForSelector('#modelPick', WAIT);
    assert.equal((await storedRecord(page)).phase, 'check');
    await chooseModelFile(page, 'cube.stl', stl(closedCube()));
    await reportShown(page);
    await page.reload();
    await page.waitForSelector('#modelPick', WAIT);
    assert.equal(await page.locator('#checkReport').innerHTML(), '');
  });
});

test('a model that meets the project: the report, and nothing to correct', T, async (t) => {
  const page = await checkScreen(t);
  await chooseModelFile(page, 'cube.stl', stl(closedCube()));
  await reportShown(page);
  const shown = await report(page);
  assert.deepEqual(shown, {
    file: 'cube.stl · STL · 684 octets',
    verdict: 'Conforme au cahier des charges.',
    figures: {
      triangles: '12', vertices: '8', bodies: '1', sizeX: '20', sizeY: '20', sizeZ: '20',
      openEdges: '0', nonManifoldEdges: '0', flippedEdges: '0', degenerate: '0', volume: '8',
    },
    checks: {
      format: 'ok', pieces: 'ok', size: 'ok', scale: 'ok', build: 'ok', closed: 'ok', manifold: 'ok', orientation: 'ok', degenerate: 'ok',
    },
    order: ['format', 'pieces', 'size', 'scale', 'build', 'closed', 'manifold', 'orientation', 'degenerate'],
    fix: null,
    clear: 'Rien à corriger : tu peux passer au trancheur.',
  });
  assert.equal(await page.locator('#announcer').textContent(), 'Conforme au cahier des charges.');
  // Each verdict is said in words; the marks are hidden from screen readers.
  assert.deepEqual(await page.locator('#checkList li').first().evaluate((li) =>
    [li.querySelector('[aria-hidden="true"]').textContent, li.querySelector('.visually-hidden').textContent]), ['✓', ' (conforme)']);
  assert.equal(await page.locator('#checkProgress').isVisible(), false);
});

test('a model dropped anywhere, in any phase, is checked; its faults make the correction prompt, copied', T, async (t) => {
  const page = await env.open(t, { stored: { ...cubeProject, phase: 'intro' } });
  await page.waitForSelector('#desc', WAIT);
  const toasts = await watchToasts(page);
  // One face gone: the four edges around it are open.
  await drop(page, 'troué.stl', stl(withoutTriangles(closedCube(), [2, 3])));
  await reportShown(page);
  assert.equal((await storedRecord(page)).phase, 'check');
  const shown = await report(page);
  assert.equal(shown.verdict, 'À corriger : 1 point.');
  assert.equal(shown.checks.closed, 'fail');
  assert.equal(shown.figures.openEdges, '4');
  assert.equal(shown.figures.volume, undefined, 'no volume for an open mesh');
  assert.equal(shown.fix, [
    'Le modèle 3D que tu m’as fourni ne respecte pas encore le cahier des charges. Voici ce que j’ai mesuré sur le fichier troué.stl (STL, 10 triangles, 20 × 20 × 20 mm) :',
    '- Le maillage n’est pas fermé : 4 arêtes ouvertes. Ferme tous les trous pour obtenir un solide étanche.',
    'Corrige le code en conséquence et renvoie-le complet, en gardant tout ce qui est déjà conforme. Le fichier final doit être au format STL.',
  ].join('\n'));
  assert.equal(await page.locator('#announcer').textContent(), 'À corriger : 1 point.');
  await page.context().grantPermissions(['clipboard-read', 'clipboard-write']);
  await page.click('#copyFix');
  assert.equal(await toasts.next(), 'Prompt de correction copié dans le presse-papiers.');
  assert.equal(await page.evaluate(() => navigator.clipboard.readText()), shown.fix);

  // The next file, dropped on the check screen itself, replaces the report.
  await drop(page, 'retourné.stl', stl(flipTriangle(closedCube(), 0)), '#modelDrop');
  await page.waitForFunction(() => document.querySelector('#checkFile')?.textContent.startsWith('retourné.stl'), null, WAIT);
  assert.equal((await report(page)).checks.orientation, 'fail');
  assert.equal((await report(page)).checks.closed, 'ok');
});

test('every format read, in millimetres and Z up', T, async (t) => {
  const rows = [
    { name: 'cube.stl', bytes: text(asciiStlText(Array.from({ length: 12 }, (_, i) => Array.from(closedCube().subarray(9 * i, 9 * i + 9))))), format: 'STL', size: ['20', '20', '20'] },
    { name: 'boîte.obj', bytes: text(objBoxText()), format: 'OBJ', size: ['10', '20', '30'] },
    { name: 'boîte.glb', bytes: glbBox(), format: 'GLB' },
    { name: 'boîte.gltf', bytes: gltfEmbedded(gltfBoxParts()), format: 'GLTF' },
    { name: 'boîte.3mf', bytes: threeMfBox(), format: '3MF', size: ['10', '20', '30'] },
  ];
  const page = await checkScreen(t);
  for (const row of rows) {
    await chooseModelFile(page, row.name, row.bytes);
    await page.waitForFunction((name) => document.querySelector('#checkFile')?.textContent.startsWith(name + ' · '), row.name, WAIT);
    const shown = await report(page);
    assert.match(shown.file, new RegExp(`^${row.name} · ${row.format} · `), row.name);
    assert.equal(shown.figures.openEdges, '0', row.name);
    if (row.size) assert.deepEqual([shown.figures.sizeX, shown.figures.sizeY, shown.figures.sizeZ], row.size, row.name);
  }
});

// The worker reads a 3MF without the browser's XML parser, which three.js's
// 3MF loader needs: held here to that loader's triangles, which the page
// itself never loads, so the test serves it from the package as the
// launcher serves three.js's other add-ons.
test('a 3MF gives the triangles that three.js’s 3MF loader gives', T, async (t) => {
  const page = await checkScreen(t);
  const loader = readFileSync(createRequire(import.meta.url).resolve('three/examples/jsm/loaders/3MFLoader.js'), 'utf8')
    .replaceAll("from 'three';", "from '../../../build/three.module.js';");
  await page.route('**/three/examples/jsm/loaders/3MFLoader.js', (route) => route.fulfill({ contentType: 'text/javascript', body: loader }));
  for (const row of threeMfCases().filter((c) => c.loaderAgrees !== false)) {
    const { ours, theirs } = await page.evaluate(async (data) => {
      const bytes = Uint8Array.from(atob(data), (c) => c.charCodeAt(0));
      const [{ ThreeMFLoader }, fflate, readers, archive] = await Promise.all([
        import('/three/examples/jsm/loaders/3MFLoader.js'), import('/three/examples/jsm/libs/fflate.module.js'),
        import('/check/model-readers.js'), import('/check/threemf-archive.js'),
      ]);
      const read = await readers.readModel(bytes.slice().buffer, 'model.3mf', { fflate });
      const { scale } = archive.prepare3mf(bytes, fflate);
      const group = new ThreeMFLoader().parse(bytes.slice().buffer);
      return {
        ours: Array.from(read.positions),
        theirs: Array.from(readers.flattenScene(group, { scale, yUp: false, label: '3MF' })),
      };
    }, Buffer.from(row.bytes).toString('base64'));
    assert.equal(ours.length, theirs.length, row.name);
    // Three.js rebuilds each transform from its parts, a rounding away from the numbers written.
    const off = ours.findIndex((v, i) => Math.abs(v - theirs[i]) > 1e-4 * Math.max(1, Math.abs(v)));
    assert.equal(off, -1, `${row.name}: coordinate ${off} is ${ours[off]}, the loader's ${theirs[off]}`);
  }
});

test('a bad file says what is wrong; the page, the project and the next file are unharmed', T, async (t) => {
  const stlCount = (count) => {
    const bytes = stl(closedCube());
    new DataView(bytes.buffer).setUint32(80, count, true);
    return bytes;
  };
  const glbParts = gltfBoxParts();
  const rows = [
    { name: 'vide.stl', bytes: new Uint8Array(0), says: /vide/ },
    { name: 'tronqué.stl', bytes: stlCount(13), says: /13/ },
    { name: 'énorme.stl', bytes: stlCount(4294967295), says: /4 294 967 295/ },
    { name: 'nan.stl', bytes: text('solid x\nfacet normal 0 0 0\nouter loop\nvertex nan 0 0\nvertex 1 0 0\nvertex 0 1 0\nendloop\nendfacet\nendsolid x\n'), says: /./ },
    { name: 'deux.stl', bytes: text('solid x\nfacet normal 0 0 0\nouter loop\nvertex 0 0 0\nvertex 1 0 0\nendloop\nendfacet\nendsolid x\n'), says: /./ },
    { name: 'texte.stl', bytes: text('Bonjour, voici ton modèle.\n'), says: /./ },
    { name: 'zéro.obj', bytes: text('v 0 0 0\nv 1 0 0\nv 0 1 0\nf 0 1 2\n'), says: /./ },
    { name: 'loin.obj', bytes: text('v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 9\n'), says: /./ },
    { name: 'points.obj', bytes: text('v 0 0 0\nv 1 0 0\nv 0 1 0\n'), says: /aucun triangle/ },
    { name: 'archive.3mf', bytes: threeMf({ 'notes.txt': 'rien' }), says: /./ },
    { name: 'cassé.3mf', bytes: threeMf({ '3D/3dmodel.model': '<model unit="millimeter"><resources><object' }), says: /./ },
    {
      name: 'boucle.3mf',
      bytes: threeMf({ '3D/3dmodel.model': modelXml({ objects: componentsObject('1', [{ objectid: '2' }]) + componentsObject('2', [{ objectid: '1' }]), build: '    <item objectid="1"/>\n' }) }),
      says: /./,
    },
    { name: 'sommet.3mf', bytes: threeMf({ '3D/3dmodel.model': threeMfBoxModel().replace('v3="5"/>', 'v3="8"/>') }), says: /sommet qui n’existe pas/ },
    { name: 'bombe.3mf', bytes: withDeclaredSize(threeMfBox(), '3D/3dmodel.model', 2 ** 31), says: /./ },
    { name: 'entête.glb', bytes: glb(glbParts.json, glbParts.bin, { version: 1 }), says: /./ },
    { name: 'plan.step', bytes: text('ISO-10303-21;\nHEADER;\nENDSEC;\n'), says: /^Le STEP se vérifie dans un logiciel de CAO : exporte un STL ou un 3MF depuis ce logiciel pour le vérifier ici\.$/ },
  ];
  const page = await checkScreen(t);
  const before = await page.evaluate((k) => localStorage.getItem(k), STORAGE_KEY);
  const errors = [];
  page.on('pageerror', (error) => errors.push(error.message));
  for (const row of rows) {
    await t.test(row.name, async () => {
      await chooseModelFile(page, row.name, row.bytes);
      await page.waitForFunction(() => document.querySelector('#checkError').textContent !== '' ||
        document.querySelector('#checkVerdict'), null, WAIT);
      assert.equal(await page.locator('#checkVerdict').count(), 0, 'no report');
      assert.match(await page.locator('#checkError').textContent(), row.says);
      assert.equal(await page.locator('#checkWork').isVisible(), false, 'the progress bar is gone');
    });
  }
  // Still usable: the next file is read, and the error gives way.
  await chooseModelFile(page, 'cube.stl', stl(closedCube()));
  await reportShown(page);
  assert.equal(await page.locator('#checkError').textContent(), '');
  assert.equal(await page.evaluate((k) => localStorage.getItem(k), STORAGE_KEY), before, 'the project is untouched');
  assert.deepEqual(errors, []);
});

test('a large model shows its progress and can be cancelled; the next one is read', T, async (t) => {
  // Many cubes apart: some 480,000 triangles, a few seconds of work.
  const cubes = [];
  for (let i = 0; i < 40000; i++) cubes.push(cube({ size: 1, at: [(i % 200) * 2, Math.floor(i / 200) * 2, 0] }));
  const big = stl(concat(...cubes));
  const page = await checkScreen(t);
  await chooseModelFile(page, 'gros.stl', big);
  await page.waitForSelector('#checkProgress', { ...WAIT, state: 'visible' });
  assert.equal(await page.locator('#checkProgress').getAttribute('aria-label'), 'Vérification du modèle en cours');
  await page.click('#checkCancel');
  assert.equal(await page.locator('#checkWork').isVisible(), false);
  assert.equal(await page.locator('#checkVerdict').count(), 0);
  assert.equal(await page.locator('#announcer').textContent(), 'Vérification annulée.');
  await chooseModelFile(page, 'gros.stl', big);
  await reportShown(page);
  assert.equal((await report(page)).figures.bodies, '40000');
});

test('a project file dropped still opens as a project; a glTF is known by its content', T, async (t) => {
  const page = await checkScreen(t);
  const file = JSON.stringify({ format: 'tival-project', version: 1, savedAt: '2026-12-01T10:00:00.000Z', project: record({ ...project, phase: 'intro' }) });
  page.on('dialog', (dialog) => dialog.accept());
  await drop(page, 'projet_TIVAL.json', text(file));
  await page.waitForSelector('#desc', WAIT);
  assert.equal((await storedRecord(page)).phase, 'intro');
  // A glTF under a name that says nothing.
  await drop(page, 'modèle.json', gltfEmbedded(gltfBoxParts()));
  await reportShown(page);
  assert.match((await report(page)).file, /^modèle\.json · GLTF · /);
});
