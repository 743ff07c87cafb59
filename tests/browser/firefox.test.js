// The flows that matter to a user, in Debian's Firefox: the default browser of
// most Linux desktops, driven over WebDriver BiDi by puppeteer-core. The rest
// of this folder runs in Chromium; this file catches what breaks in Firefox only.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtempSync, readdirSync, readFileSync, writeFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { pathToFileURL } from 'node:url';
import {
  startLauncher, launchFirefox, openFirefoxPage, launchChromium, openPage, record, everyField, misfits, STORAGE_KEY, webDir,
  axeSource, axeViolations, headingOutline, outlineFaults, WAIT, HOOK, until, watchToasts, LIMIT, decodePng,
  pictureDifference,
} from './support.js';
import { binaryStl, boxTriangles } from '../modules/fixtures/model-files.js';

const T = LIMIT;

const env = {};
before(async () => {
  env.launcher = await startLauncher();
  env.downloads = mkdtempSync(join(tmpdir(), 'tival-firefox-downloads-'));
  env.browser = await launchFirefox({ downloads: env.downloads });
}, HOOK);
after(async () => {
  if (env.browser) await env.browser.close();
  if (env.launcher) await env.launcher.stop();
  if (env.downloads) rmSync(env.downloads, { recursive: true, force: true });
}, HOOK);

// A page with its own local storage, closed when the test ends; any uncaught
// page error fails the test.
async function open(t, { stored, width = 1440, url = env.launcher.url } = {}) {
  const errors = [];
  const page = await openFirefoxPage(env.browser, url, { stored, errors, viewport: { width, height: 900 } });
  t.after(async () => {
    await page.browserContext().close();
    assert.deepEqual(errors, [], 'page errors');
  });
  return page;
}

const text = (page, selector) => page.$eval(selector, (el) => el.textContent);
const value = (page, selector) => page.$eval(selector, (el) => el.value);
const storedRecord = async (page) => JSON.parse(await page.evaluate((k) => localStorage.getItem(k), STORAGE_KEY));
const counter = async (page) => (await text(page, '.question-counter')).replace(/\s+/g, ' ');
const chosen = (page) => page.$$eval('.option.selected .option-name', (els) => els.map((el) => el.textContent));
const metrics = (page) => page.$$eval('.result-metrics .metric', (els) => els.map((el) => el.textContent));
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// The downloads folder once it holds `name` alone, as its list of files.
async function downloaded(name) {
  let files = [];
  await until(() => (files = readdirSync(env.downloads)).join() === name, `${name} alone in the downloads`).catch(() => {});
  return files;
}

// Answers the page's confirmation boxes in turn and keeps their messages.
function answerDialogs(page, answers) {
  const messages = [];
  page.on('dialog', (dialog) => {
    messages.push(dialog.message());
    return answers[messages.length - 1] ? dialog.accept() : dialog.dismiss();
  });
  return messages;
}

// Clears a field the way a user would, then types into it.
async function typeInto(page, selector, typed) {
  await page.focus(selector);
  await page.keyboard.down('Control');
  await page.keyboard.press('a');
  await page.keyboard.up('Control');
  await page.keyboard.press('Backspace');
  await page.keyboard.type(typed);
}

// What the clipboard holds, pasted with Ctrl+V into the emptied prompt area.
async function pastedClipboard(page) {
  await page.$eval('#promptArea', (el) => { el.value = ''; el.focus(); });
  await page.keyboard.down('Control');
  await page.keyboard.press('v');
  await page.keyboard.up('Control');
  return value(page, '#promptArea');
}

// Paths of the requests the page sends to its launcher.
function apiRequests(page) {
  const seen = [];
  page.on('request', (r) => { const path = new URL(r.url()).pathname; if (path.startsWith('/api/')) seen.push(`${r.method()} ${path}`); });
  return seen;
}

// A 30 × 20 × 10 mm box as a binary STL with two of its triangles gone: a
// hole of four open edges.
const holedBox = () => binaryStl(boxTriangles([0, 0, 0], [30, 20, 10]).slice(2));

// Hands a model file to the check screen's chooser and waits for its report.
async function checkModelFile(page, name, bytes) {
  const folder = mkdtempSync(join(tmpdir(), 'tival-firefox-model-'));
  const path = join(folder, name);
  writeFileSync(path, bytes);
  try {
    const [chooser] = await Promise.all([page.waitForFileChooser(WAIT), page.click('#modelPick')]);
    await chooser.accept([path]);
    await page.waitForSelector('#checkVerdict', WAIT);
  } finally {
    rmSync(folder, { recursive: true, force: true });
  }
}

const boxIdea = 'Une boîte à thé';
// A finished box project.
const finished = (fields) => record({
  phase: 'result', previouslyGenerated: true, description: boxIdea, category: 'boite', forceCategory: true,
  picks: { style: 'Minimaliste', format: '3MF', notes: 'Graver THÉ' }, ...fields,
});

test('start refused, then a whole questionnaire by keys and clicks, to the prompt', T, async (t) => {
  const page = await open(t);
  await page.type('#desc', 'thé');
  await page.click('#startBtn');
  assert.equal(await text(page, '#introError'), 'Décris ton idée en au moins quelques mots pour commencer.');
  assert.equal(await page.evaluate(() => document.activeElement.id), 'desc', 'the idea field has the focus');
  assert.equal((await storedRecord(page)).phase, 'intro');

  await typeInto(page, '#desc', boxIdea);
  assert.equal(await text(page, '.detect-pill'), 'Boîte / rangement');
  await page.click('#startBtn');
  assert.equal(await counter(page), 'Question 1 / 16');

  await page.keyboard.press('3');
  assert.deepEqual(await chosen(page), ['Minimaliste'], 'a digit chooses');
  await page.keyboard.press('Enter');
  assert.equal(await counter(page), 'Question 2 / 16');
  await page.click('[data-option="1"]');
  const shape = await chosen(page);
  assert.equal(shape.length, 1, 'a click chooses');
  await page.click('#nextBtn');
  assert.equal(await counter(page), 'Question 3 / 16');
  await page.keyboard.press('ArrowLeft');
  assert.equal(await counter(page), 'Question 2 / 16');
  assert.deepEqual(await chosen(page), shape, 'going back shows the answer');
  await page.keyboard.press('Enter');
  await page.keyboard.press('2');
  await page.click('#skipBtn');
  assert.equal(await counter(page), 'Question 4 / 16');
  assert.equal((await storedRecord(page)).picks.box_lid, undefined, 'skipping removes the answer');
  await page.focus('[data-option="1"]');
  await page.keyboard.press('Enter');
  assert.equal((await storedRecord(page)).picks.box_inside, undefined, 'Enter on a focused card moves on without choosing it');

  assert.equal(await counter(page), 'Question 5 / 16');
  await page.click('[data-option="3"]');
  await page.type('[data-dim="x"]', '80');
  await page.type('[data-dim="z"]', '120');
  await page.keyboard.press('Enter');
  assert.equal(await counter(page), 'Question 5 / 16', 'Enter in a dimension field does not move on');
  assert.deepEqual((await storedRecord(page)).customDims, { x: '80', y: '', z: '120' });
  assert.ok(await page.evaluate(() => { window.scrollTo(0, document.body.scrollHeight); return window.scrollY; }) > 0);
  await page.click('#nextBtn');
  assert.equal(await page.evaluate(() => window.scrollY), 0, 'a full redraw shows the top of the page');

  for (let n = 6; n < 16; n++) await page.keyboard.press('Enter');
  assert.equal(await counter(page), 'Question 16 / 16');
  await page.keyboard.press('1');
  assert.equal(await page.$('.option'), null, 'the notes question has no cards');
  await page.type('#notesArea', 'Graver THÉ 123');
  assert.equal((await storedRecord(page)).picks.notes, 'Graver THÉ 123', 'digits in the notes are text');
  assert.equal(await text(page, '#nextBtn'), 'Générer mon prompt →');
  await page.click('#nextBtn');

  const prompt = await value(page, '#promptArea');
  assert.equal(prompt.split('\n').length, 65, 'a 65-line prompt');
  assert.ok(prompt.includes('Largeur : 80 mm ; profondeur : à définir ; hauteur : 120 mm.'), 'the exact dimensions');
  assert.ok(prompt.includes('Graver THÉ 123'), 'the notes');
  const words = prompt.trim().split(/\s+/).length;
  assert.deepEqual(await metrics(page), ['✓ Boîte / rangement', `✓ ${words} mots`, '✓ Format adaptable']);
  const rec = await storedRecord(page);
  assert.deepEqual([rec.phase, rec.previouslyGenerated, rec.generatedText], ['result', true, prompt]);
});

test('exact dimensions: what each field stores, a decimal comma read as a point', T, async (t) => {
  const page = await open(t, {
    stored: record({ phase: 'quiz', description: boxIdea, category: 'boite', forceCategory: true, index: 4, picks: { size: 'Dimensions exactes' } }),
  });
  const paste = async (field, pasted) => {
    await page.evaluate((p) => navigator.clipboard.writeText(p), pasted);
    await page.focus(field);
    await page.keyboard.down('Control');
    await page.keyboard.press('v');
    await page.keyboard.up('Control');
  };
  const rows = [
    { name: 'a whole number', act: () => page.type('[data-dim="x"]', '80'), stored: '80' },
    { name: 'a decimal point', act: () => page.type('[data-dim="x"]', '12.5'), stored: '12.5' },
    { name: 'a decimal comma', act: () => page.type('[data-dim="x"]', '12,5'), stored: '12.5', shown: '12.5' },
    { name: 'a pasted decimal comma', act: () => paste('[data-dim="x"]', '3,25'), stored: '3.25', shown: '3.25' },
    // Firefox lets letters into a number field, which then reports no number.
    { name: 'letters', act: () => page.type('[data-dim="x"]', 'abc'), stored: '' },
  ];
  for (const row of rows) {
    await t.test(row.name, async () => {
      await typeInto(page, '[data-dim="x"]', '');
      await row.act();
      assert.equal((await storedRecord(page)).customDims.x, row.stored);
      if (row.shown) assert.equal(await value(page, '[data-dim="x"]'), row.shown);
    });
  }
  await typeInto(page, '[data-dim="z"]', '7,5');
  await page.click('#nextBtn');
  await page.click('#backBtn');
  assert.deepEqual(await page.$$eval('[data-dim]', (f) => f.map((x) => x.value)), ['', '', '7.5'], 'the fields show what is stored');
  await page.evaluate((k) => {
    const rec = JSON.parse(localStorage.getItem(k));
    localStorage.setItem(k, JSON.stringify({ ...rec, phase: 'result', generatedText: '' }));
  }, STORAGE_KEY);
  await page.reload();
  assert.ok((await value(page, '#promptArea')).includes('Largeur : à définir ; profondeur : à définir ; hauteur : 7.5 mm.'));
});

test('edits survive a reload, and recompose brings back the composed prompt', T, async (t) => {
  const page = await open(t, { stored: finished() });
  const composed = await value(page, '#promptArea');
  const count = (await metrics(page))[1];
  await typeInto(page, '#promptArea', 'Mon prompt\nà moi, édité');
  assert.equal((await storedRecord(page)).generatedText, 'Mon prompt\nà moi, édité');
  assert.equal((await metrics(page))[1], count, 'the count stays as drawn');
  await page.reload();
  assert.equal(await value(page, '#promptArea'), 'Mon prompt\nà moi, édité');
  assert.equal((await metrics(page))[1], '✓ 5 mots');
  const toasts = await watchToasts(page);
  await page.click('#refreshPrompt');
  assert.equal(await value(page, '#promptArea'), composed);
  assert.equal((await metrics(page))[1], count);
  assert.equal(await toasts.next(), 'Prompt reconstruit avec tes choix.');
  await page.click('#editAnswers');
  assert.equal(await counter(page), 'Question 16 / 16');
  assert.equal(await value(page, '#notesArea'), 'Graver THÉ');
});

test('copy takes the edited text, with its fallbacks', T, async (t) => {
  const noClipboard = () => Object.defineProperty(Navigator.prototype, 'clipboard', { get: () => undefined });
  const rows = [
    { name: 'through the clipboard', toast: 'Prompt copié dans le presse-papiers.' },
    {
      name: 'through the copy command when the clipboard refuses',
      setup: () => { navigator.clipboard.writeText = () => Promise.reject(new Error('refused')); },
      toast: 'Prompt copié.', selected: true,
    },
    { name: 'through the copy command without a clipboard', setup: noClipboard, toast: 'Prompt copié.', selected: true },
    {
      name: 'by hand when both fail',
      setup: () => { Object.defineProperty(Navigator.prototype, 'clipboard', { get: () => undefined }); document.execCommand = () => false; },
      toast: 'Sélectionne le texte et utilise Ctrl + C.', selected: true, copies: false,
    },
  ];
  for (const row of rows) {
    await t.test(row.name, async (t) => {
      // Named after the row, so that a row never finds the previous row's text in the clipboard.
      const edited = `Texte édité — « ${row.name} » ✓`;
      const page = await open(t, { stored: finished() });
      if (row.setup) {
        await page.evaluateOnNewDocument(row.setup);
        await page.reload();
      }
      await typeInto(page, '#promptArea', edited);
      const toasts = await watchToasts(page);
      await page.click('#copyPrompt');
      assert.equal(await toasts.next(), row.toast);
      if (row.selected) {
        assert.deepEqual(await page.$eval('#promptArea', (el) => [document.activeElement === el, el.selectionStart, el.selectionEnd]), [true, 0, edited.length]);
      }
      if (row.copies === false) return;
      assert.equal(await pastedClipboard(page), edited, 'the clipboard holds the edited text');
    });
  }
});

test('the short version: its card, read-only, and its copy', T, async (t) => {
  const page = await open(t, { stored: finished({ picks: { style: 'Minimaliste', box_lid: 'Couvercle articulé', notes: 'Graver\nTHÉ' } }) });
  const short = 'Une boîte à thé. Catégorie : Boîte / rangement (Couvercle articulé). Style : Minimaliste. Note : Graver THÉ. ' +
    'Un seul objet 3D, maillage propre et fermé, imprimable en 3D.';
  assert.equal(await text(page, '#shortTitle'), 'VERSION COURTE · SERVICE TEXTE → 3D');
  assert.equal(await text(page, '#shortNote'), 'Pour les services texte → 3D qui limitent la longueur du prompt : 600 caractères au plus.');
  assert.equal(await value(page, '#shortPrompt'), short);
  assert.equal(await text(page, '#shortCount'), `${short.length} / 600 caractères`);
  assert.equal(await text(page, '#copyShort'), 'Copier la version courte');
  assert.equal(await page.$eval('#shortPrompt', (el) => el.readOnly), true);
  await page.focus('#shortPrompt');
  await page.keyboard.type('x');
  assert.equal(await value(page, '#shortPrompt'), short, 'typing changes nothing');
  const toasts = await watchToasts(page);
  await page.click('#copyShort');
  assert.equal(await toasts.next(), 'Version courte copiée dans le presse-papiers.');
  assert.equal(await pastedClipboard(page), short, 'the clipboard holds the short version');
});

test('the short version in English: the switch, the subject typed and the copy', T, async (t) => {
  const page = await open(t, { stored: finished({ picks: { style: 'Minimaliste', box_lid: 'Couvercle articulé', notes: 'Graver\nTHÉ' } }) });
  const english = (subject) => `${subject}. Category: Box / storage (Hinged lid). Style: Minimalist. Note: Graver THÉ. ` +
    'One single 3D object, clean watertight mesh, 3D-printable.';
  const pressed = () => page.$$eval('#shortLangFr, #shortLangEn', (els) => els.map((el) => el.getAttribute('aria-pressed')));
  assert.deepEqual(await pressed(), ['true', 'false'], 'French first');
  assert.equal(await page.$('#subjectEn'), null);
  await page.click('#shortLangEn');
  assert.deepEqual(await pressed(), ['false', 'true']);
  assert.equal(await value(page, '#shortPrompt'), english(boxIdea));
  assert.equal(await page.$eval('#subjectEn', (el) => el.placeholder), 'a small dog sitting on a cushion');
  assert.equal(await text(page, '#subjectEnHint'), 'Les services texte → 3D comprennent mieux l’anglais. Sans sujet en anglais, ton idée y figure en français.');

  await page.focus('#subjectEn');
  await page.keyboard.type('A tea box');
  assert.equal(await value(page, '#shortPrompt'), english('A tea box'));
  assert.equal(await text(page, '#shortCount'), `${english('A tea box').length} / 600 caractères`);
  assert.deepEqual(await page.$eval('#subjectEn', (el) => [document.activeElement === el, el.selectionStart]), [true, 9], 'the caret stays in the field');
  assert.equal((await storedRecord(page)).subjectEn, 'A tea box');

  const toasts = await watchToasts(page);
  await page.click('#copyShort');
  assert.equal(await toasts.next(), 'Version courte copiée dans le presse-papiers.');
  assert.equal(await pastedClipboard(page), english('A tea box'), 'the clipboard holds the English text');

  await page.reload();
  assert.deepEqual(await pressed(), ['false', 'true'], 'still English after a reload');
  assert.equal(await value(page, '#subjectEn'), 'A tea box');
  await page.click('#shortLangFr');
  assert.ok((await value(page, '#shortPrompt')).startsWith('Une boîte à thé. Catégorie : '));
});

test('the picture\'s prompt: its card, in English whatever the switch, following the subject typed, and its copy', T, async (t) => {
  const page = await open(t, { stored: finished({ picks: { style: 'Minimaliste', size: 'Grand · ~15 cm', box_lid: 'Couvercle articulé', notes: 'Graver\nTHÉ' } }) });
  const image = (subject) => `${subject}. Category: Box / storage (Hinged lid). Style: Minimalist. Note: Graver THÉ. ` +
    'A single object shown whole and centered, three-quarter view from slightly above, on a plain light grey background, ' +
    'soft even studio lighting, no cast shadows, no text, nothing else in the picture.';
  assert.equal(await text(page, '#imageCard h2'), 'PROMPT D’IMAGE · IMAGE → 3D');
  assert.equal(await text(page, '#imageCard .short-note'),
    'Pour créer d’abord une image de référence, puis la transformer en 3D : les services image → 3D la reconstruisent souvent mieux qu’un texte.');
  assert.equal(await value(page, '#imagePrompt'), image(boxIdea));
  assert.equal(await text(page, '#imageCount'), `${image(boxIdea).length} / 600 caractères`);
  assert.equal(await text(page, '#copyImage'), 'Copier le prompt d’image');
  assert.equal(await page.$eval('#imagePrompt', (el) => el.readOnly), true);

  await page.click('#shortLangEn');
  assert.equal(await value(page, '#imagePrompt'), image(boxIdea), 'the switch leaves it as it is');
  await page.focus('#subjectEn');
  await page.keyboard.type('A tea box');
  assert.equal(await value(page, '#imagePrompt'), image('A tea box'));
  assert.equal(await text(page, '#imageCount'), `${image('A tea box').length} / 600 caractères`);
  assert.deepEqual(await page.$eval('#subjectEn', (el) => [document.activeElement === el, el.selectionStart]), [true, 9], 'the caret stays in the field');

  const toasts = await watchToasts(page);
  await page.click('#copyImage');
  assert.equal(await toasts.next(), 'Prompt d’image copié dans le presse-papiers.');
  assert.equal(await pastedClipboard(page), image('A tea box'), 'the clipboard holds the picture\'s prompt');
});

test('a model checked: chosen from the file chooser, its report, and its correction prompt copied', T, async (t) => {
  const page = await open(t, { stored: finished({ phase: 'check', picks: { format: '3MF', assembly: 'Une seule pièce', target: 'OpenSCAD' } }) });
  await page.waitForSelector('#modelPick', WAIT);
  await checkModelFile(page, 'boîte.stl', holedBox());
  assert.equal(await text(page, '#checkFile'), 'boîte.stl · STL · 584 octets');
  assert.equal(await text(page, '#checkVerdict'), 'À corriger : 2 points.');
  assert.deepEqual(await page.$$eval('#checkList [data-check]', (items) => items.map((i) => `${i.dataset.check} ${i.dataset.verdict}`)), [
    'format warn', 'pieces ok', 'size info', 'scale ok', 'build ok', 'closed fail', 'manifold ok', 'orientation ok', 'degenerate ok',
  ]);
  assert.deepEqual(await page.$$eval('#checkFigures [data-figure]', (rows) => rows.map((r) => `${r.dataset.figure}=${r.dataset.value}`)), [
    'triangles=10', 'vertices=8', 'bodies=1', 'sizeX=30', 'sizeY=20', 'sizeZ=10', 'openEdges=4', 'nonManifoldEdges=0', 'flippedEdges=0', 'degenerate=0',
  ]);
  const fix = [
    'Le modèle 3D que tu m’as fourni ne respecte pas encore le cahier des charges. Voici ce que j’ai mesuré sur le fichier boîte.stl (STL, 10 triangles, 30 × 20 × 10 mm) :',
    '- Le fichier est au format STL ; le cahier des charges demande 3MF.',
    '- Le maillage n’est pas fermé : 4 arêtes ouvertes. Ferme tous les trous pour obtenir un solide étanche.',
    'Corrige le code en conséquence et renvoie-le complet, en gardant tout ce qui est déjà conforme. Le fichier final doit être au format 3MF.',
  ].join('\n');
  assert.equal(await value(page, '#fixPrompt'), fix);
  const toasts = await watchToasts(page);
  await page.click('#copyFix');
  assert.equal(await toasts.next(), 'Prompt de correction copié dans le presse-papiers.');
  // Pasted where a user would paste it: the prompt of the result screen.
  await page.click('[data-nav="result"]');
  await page.waitForSelector('#promptArea', WAIT);
  assert.equal(await pastedClipboard(page), fix, 'the clipboard holds the correction prompt');
});

// The model's view as the screen shows it, decoded from a screenshot; the
// view put in the middle of the window first, so that two pictures of it lie
// on the same pixels.
async function viewPicture(page) {
  const view = await page.$('#modelView');
  await view.evaluate((el) => el.scrollIntoView({ block: 'center' }));
  const picture = decodePng(await view.screenshot());
  await view.dispose();
  return picture;
}

// Does `act` and waits for the frame it makes the view draw.
async function drawn(page, act) {
  const before = await page.$eval('#modelView', (el) => Number(el.getAttribute('data-frames')));
  await act();
  await page.waitForFunction((before) => Number(document.querySelector('#modelView').getAttribute('data-frames')) > before,
    WAIT, before);
}

test('the checked model drawn with WebGL: a picture, another for each view, and the first again', T, async (t) => {
  // Without a plate the model fills the view, and its three sides differ.
  const page = await open(t, { stored: record({ phase: 'check', picks: { printer: 'Usage numérique uniquement' } }) });
  await page.waitForSelector('#modelPick', WAIT);
  await checkModelFile(page, 'boîte.stl', holedBox());
  await page.waitForFunction(() => Number(document.querySelector('#modelView')?.getAttribute('data-frames')) > 0 ||
    document.querySelector('#viewUnavailable'), WAIT);
  assert.equal(await page.$eval('#modelViewBox', (box) => box.querySelector('#viewUnavailable')?.textContent ?? null), null,
    'a WebGL context, which Firefox gives on a display (Xvfb), not headless');
  const first = await viewPicture(page);
  const shares = new Map();
  for (let i = 0; i < first.rgba.length; i += 4) {
    const colour = (first.rgba[i] << 16) | (first.rgba[i + 1] << 8) | first.rgba[i + 2];
    shares.set(colour, (shares.get(colour) ?? 0) + 1 / (first.width * first.height));
  }
  // An empty view is its background colour, and the labels' few.
  assert.ok(shares.size > 100, `${shares.size} colours`);
  const widest = Math.max(...shares.values());
  assert.ok(widest < 0.9, `${(100 * widest).toFixed(1)} % of the view in one colour`);

  const CHANGED = 0.01;
  const SAME = 0.002;
  const seen = [['3d', first]];
  for (const view of ['face', 'cote', 'dessus']) {
    await drawn(page, () => page.click(`[data-view="${view}"]`));
    const picture = await viewPicture(page);
    for (const [name, before] of seen) {
      const share = pictureDifference(picture, before);
      assert.ok(share > CHANGED, `${view} differs from ${name} on ${(100 * share).toFixed(2)} % of the view`);
    }
    seen.push([view, picture]);
  }
  const showsFirst = async (how) => {
    // The view sits at a fractional place on the page, which Firefox may
    // snap to the next pixel from one paint to another.
    const share = pictureDifference(await viewPicture(page), first, { shift: 1 });
    assert.ok(share < SAME, `${how} gives the first picture again, but for ${(100 * share).toFixed(2)} % of the view`);
  };
  await drawn(page, () => page.click('[data-view="3d"]'));
  await showsFirst('the 3D button');
  await drawn(page, () => page.click('[data-view="face"]'));
  await drawn(page, () => page.click('#viewReset'));
  await showsFirst('the reset');
});

test('export downloads the edited text as prompt_3D_TIVAL.txt in UTF-8', T, async (t) => {
  const page = await open(t, { stored: finished() });
  const rows = [
    ['an edited text', 'Édité à la main — 180 × 180 mm\nligne 2 ✓'],
    ['an empty text', ''],
  ];
  for (const [name, typed] of rows) {
    await t.test(name, async () => {
      for (const file of readdirSync(env.downloads)) rmSync(join(env.downloads, file));
      await typeInto(page, '#promptArea', typed);
      const toasts = await watchToasts(page);
      await page.click('#saveTxt');
      assert.equal(await toasts.next(), 'Fichier texte enregistré.');
      const files = await downloaded('prompt_3D_TIVAL.txt');
      assert.deepEqual(files, ['prompt_3D_TIVAL.txt']);
      assert.deepEqual(readFileSync(join(env.downloads, files[0])), Buffer.from(typed, 'utf8'));
    });
  }
});

test('a new project asks first, then starts from nothing', T, async (t) => {
  const page = await open(t, { stored: finished({ customDims: { x: '80', y: '', z: '5' } }) });
  const messages = answerDialogs(page, [false, true]);
  await page.click('#restart');
  assert.equal((await storedRecord(page)).phase, 'result', 'declining keeps everything');
  assert.ok(await page.$('#promptArea'));
  await page.click('#restart');
  await page.waitForSelector('#desc', WAIT);
  assert.deepEqual(messages, Array(2).fill('Créer un autre projet ? Les réponses actuelles seront effacées.'));
  assert.equal(await value(page, '#desc'), '');
  assert.deepEqual(await page.$$eval('[data-nav]', (b) => b.map((x) => x.disabled)), [false, true, true, false]);
  assert.deepEqual(await storedRecord(page), record());
});

test('the help dialog: modal, closed by its buttons and Escape, not by the backdrop; keys wait', T, async (t) => {
  const page = await open(t, { stored: record({ phase: 'quiz', description: boxIdea, category: 'boite', forceCategory: true }) });
  const isOpen = () => page.$eval('#helpDialog', (d) => d.open && d.matches(':modal'));
  const closers = [
    ['close button', () => page.click('#closeHelp')],
    ['OK button', () => page.click('#okayHelp')],
    ['Escape', () => page.keyboard.press('Escape')],
  ];
  for (const [name, close] of closers) {
    await t.test(name, async () => {
      await page.click('#helpBtn');
      assert.equal(await isOpen(), true);
      await page.mouse.click(5, 5);
      assert.equal(await isOpen(), true, 'a click on the backdrop leaves it open');
      await page.keyboard.press('2');
      await page.keyboard.press('Enter');
      await close();
      assert.equal(await page.$eval('#helpDialog', (d) => d.open), false);
      assert.deepEqual([await counter(page), await chosen(page)], ['Question 1 / 16', []], 'no key reached the questionnaire');
    });
  }
});

test('opened from a file: the idea screen works, and quitting asks nothing and sends nothing', T, async (t) => {
  const file = pathToFileURL(join(webDir, 'index.html')).href;
  await t.test('after another page in the tab: the tab stays and says so', async (t) => {
    const page = await open(t);
    await page.goto(file);
    const messages = answerDialogs(page, [true]);
    const seen = apiRequests(page);
    await page.type('#desc', 'Un chien de garde');
    assert.equal(await text(page, '.detect-pill'), 'Figurine / sculpture');
    const toasts = await watchToasts(page);
    await page.click('#quitBtn');
    assert.equal(await toasts.next(), 'Tu peux fermer cet onglet.');
    assert.deepEqual([messages, seen], [[], []]);
    assert.equal((await storedRecord(page)).description, 'Un chien de garde');
  });
  // A tab that holds one page only may be closed by its script.
  await t.test('alone in its tab: the tab closes', async (t) => {
    const page = await open(t, { url: file });
    const messages = answerDialogs(page, [true]);
    const closed = new Promise((resolve) => page.once('close', resolve));
    await page.click('#quitBtn');
    await closed;
    assert.deepEqual(messages, []);
  });
});

test('focus goes to the new screen\'s heading, without a ring', T, async (t) => {
  const quiz = (index) => record({ phase: 'quiz', description: boxIdea, category: 'boite', forceCategory: true, index });
  const focused = () => {
    const el = document.activeElement;
    const heading = ['.intro h1', '.quiz .q-heading', '.results h1', '#main [data-option="2"]'].find((s) => el.matches(s));
    return { at: heading || (el === document.body ? 'body' : `#${el.id}`), ring: getComputedStyle(el).outlineStyle !== 'none' };
  };
  const rows = [
    { name: 'nothing at load', stored: quiz(3), at: 'body' },
    { name: 'start', stored: record({ description: boxIdea }), act: (p) => p.click('#startBtn'), at: '.quiz .q-heading' },
    { name: '"Continuer"', stored: quiz(0), act: (p) => p.click('#nextBtn'), at: '.quiz .q-heading' },
    { name: 'Enter', stored: quiz(0), act: (p) => p.keyboard.press('Enter'), at: '.quiz .q-heading' },
    { name: 'the left arrow', stored: quiz(2), act: (p) => p.keyboard.press('ArrowLeft'), at: '.quiz .q-heading' },
    { name: 'a digit: the card it chose', stored: quiz(0), act: (p) => p.keyboard.press('3'), at: '#main [data-option="2"]', ring: true },
    { name: 'finishing', stored: quiz(99), act: (p) => p.click('#nextBtn'), at: '.results h1' },
    { name: 'a new project', stored: finished(), act: (p) => p.click('#restart'), at: '.intro h1' },
    // the field shows its focus by its border, not a ring
    { name: 'typing the notes keeps the field', stored: quiz(99), act: (p) => p.type('#notesArea', 'Un socle. 12'), at: '#notesArea' },
  ];
  for (const row of rows) {
    await t.test(row.name, async (t) => {
      const page = await open(t, { stored: row.stored });
      answerDialogs(page, [true]);
      if (row.act) await row.act(page);
      assert.deepEqual(await page.evaluate(focused), { at: row.at, ring: !!row.ring });
    });
  }
});

test('the main screens pass the accessibility scan, their headings without a gap', T, async (t) => {
  const dog = { description: 'Un chien réaliste assis, imprimable en PLA', category: 'figurine', forceCategory: true };
  const screens = [
    { name: 'idea screen', stored: record(dog), ready: '#changeCategory' },
    { name: 'a question, a card chosen', stored: record({ ...dog, phase: 'quiz', index: 0, picks: { style: 'Low-poly' } }), ready: '.options' },
    { name: 'result screen', stored: record({ ...dog, phase: 'result', previouslyGenerated: true }), ready: '#promptArea' },
    { name: 'result screen, the short version in English', stored: record({ ...dog, phase: 'result', previouslyGenerated: true }), ready: '#promptArea', act: (page) => page.click('#shortLangEn') },
    { name: 'help dialog', stored: record(dog), ready: '#helpBtn', act: (page) => page.click('#helpBtn') },
    { name: 'check screen, empty', stored: record({ ...dog, phase: 'check' }), ready: '#modelPick' },
    {
      name: 'check screen, a report and its correction prompt', stored: record({ ...dog, phase: 'check' }), ready: '#modelPick',
      act: (page) => checkModelFile(page, 'boîte.stl', holedBox()),
    },
  ];
  for (const screen of screens) {
    for (const width of [1400, 390]) {
      await t.test(`${screen.name}, ${width}px`, async (t) => {
        const page = await open(t, { stored: screen.stored, width });
        await page.waitForSelector(screen.ready, WAIT);
        if (screen.act) await screen.act(page);
        const outline = await page.evaluate(headingOutline);
        assert.deepEqual(outlineFaults(outline), [], outline.join(' / '));
        await page.evaluate(axeSource);
        assert.deepEqual(await page.evaluate(axeViolations), []);
      });
    }
  }
});

test('nothing spills out of the window or its column, at 320 and 1600 px and on both sides of each width limit', T, async (t) => {
  const dog = { description: 'Un chien réaliste assis, imprimable en PLA', category: 'figurine', forceCategory: true };
  const screens = [
    ['idea screen', record(dog), '#changeCategory'],
    ['first question', record({ ...dog, phase: 'quiz', index: 0 }), '.options'],
    ['last question', record({ ...dog, phase: 'quiz', index: 99 }), '#notesArea'],
    ['result screen', record({ ...dog, phase: 'result', previouslyGenerated: true }), '#promptArea'],
    ['result screen, the short version in English', record({ ...dog, phase: 'result', previouslyGenerated: true, subjectEn: 'A realistic sitting dog' }), '#promptArea', '#shortLangEn'],
    ['check screen, a report and its correction prompt', record({ ...dog, phase: 'check' }), '#modelPick', (page) => checkModelFile(page, 'boîte.stl', holedBox())],
  ];
  for (const [name, stored, ready, act] of screens) {
    await t.test(name, async (t) => {
      const page = await open(t, { stored });
      await page.waitForSelector(ready, WAIT);
      if (typeof act === 'function') await act(page);
      else if (act) await page.click(act);
      const found = [];
      for (const width of [320, 390, 680, 681, 1000, 1001, 1440, 1600]) {
        await page.setViewport({ width, height: 900 });
        for (const misfit of await page.evaluate(misfits)) found.push(`${width}px: ${misfit}`);
      }
      assert.deepEqual(found, []);
    });
  }
});

test('a project file: saved and opened again in Firefox, and carried to Chromium and back', T, async (t) => {
  const storedText = JSON.stringify(everyField);
  const stored = (page) => page.evaluate((k) => localStorage.getItem(k), STORAGE_KEY);
  const kept = mkdtempSync(join(tmpdir(), 'tival-firefox-projects-'));
  t.after(() => rmSync(kept, { recursive: true, force: true }));
  let saved = 0;
  // The project file Firefox saves, as it lands in the downloads folder.
  const saveInFirefox = async (page) => {
    for (const file of readdirSync(env.downloads)) rmSync(join(env.downloads, file));
    const toasts = await watchToasts(page);
    await page.click('#saveProjectBtn');
    assert.equal(await toasts.next(), 'Projet enregistré dans projet_TIVAL.json.');
    const files = await downloaded('projet_TIVAL.json');
    assert.deepEqual(files, ['projet_TIVAL.json']);
    // Kept aside: the next save empties the downloads folder.
    const copy = join(kept, `${++saved}.json`);
    writeFileSync(copy, readFileSync(join(env.downloads, files[0])));
    return copy;
  };
  const openInFirefox = async (path) => {
    const page = await open(t);
    const toasts = await watchToasts(page);
    await (await page.$('#projectFile')).uploadFile(path);
    assert.equal(await toasts.next(), 'Projet ouvert.');
    return page;
  };

  const first = await open(t, { stored: everyField });
  const fromFirefox = await saveInFirefox(first);
  const file = JSON.parse(readFileSync(fromFirefox, 'utf8'));
  assert.equal(readFileSync(fromFirefox, 'utf8'), `${JSON.stringify(file, null, 2)}\n`);
  assert.deepEqual(file.project, JSON.parse(await stored(first)), 'the file holds the record as stored');
  assert.equal(await stored(await openInFirefox(fromFirefox)), storedText, 'Firefox to Firefox');

  const chromium = await launchChromium();
  t.after(() => chromium.close());
  const inChromium = await openPage(chromium, env.launcher.url);
  await inChromium.waitForSelector('#desc', WAIT);
  const [chooser] = await Promise.all([inChromium.waitForEvent('filechooser', WAIT), inChromium.click('#openProjectBtn')]);
  await chooser.setFiles(fromFirefox);
  await inChromium.waitForSelector('#promptArea', WAIT);
  assert.equal(await stored(inChromium), storedText, 'Firefox to Chromium');

  const [download] = await Promise.all([inChromium.waitForEvent('download', WAIT), inChromium.click('#saveProjectBtn')]);
  const back = await openInFirefox(await download.path());
  assert.equal(await stored(back), storedText, 'Chromium to Firefox');
  assert.equal(await value(back, '#promptArea'), everyField.generatedText);
});

test('Ctrl+S saves and Ctrl+O opens from inside the prompt', T, async (t) => {
  const page = await open(t, { stored: finished() });
  for (const file of readdirSync(env.downloads)) rmSync(join(env.downloads, file));
  const toasts = await watchToasts(page);
  await page.focus('#promptArea');
  await page.keyboard.down('Control');
  await page.keyboard.press('s');
  await page.keyboard.up('Control');
  assert.equal(await toasts.next(), 'Projet enregistré dans projet_TIVAL.json.');
  const files = await downloaded('projet_TIVAL.json');
  assert.deepEqual(files, ['projet_TIVAL.json']);
  const saved = readFileSync(join(env.downloads, files[0]), 'utf8');
  assert.deepEqual(JSON.parse(saved).project, await storedRecord(page));

  const messages = answerDialogs(page, [true]);
  await page.focus('#promptArea');
  const [chooser] = await Promise.all([
    page.waitForFileChooser(WAIT),
    (async () => {
      await page.keyboard.down('Control');
      await page.keyboard.press('o');
      await page.keyboard.up('Control');
    })(),
  ]);
  const other = join(env.downloads, 'autre.json');
  writeFileSync(other, saved.replace('"Graver THÉ"', '"Graver TISANE"'));
  await chooser.accept([other]);
  // The toast of the save may still show: the next one is the opening's.
  assert.equal(await toasts.next(), 'Projet ouvert.');
  assert.deepEqual(messages, ['Ouvrir ce projet ? Le projet en cours sera remplacé.']);
  assert.equal((await storedRecord(page)).picks.notes, 'Graver TISANE');
});

// The accepted quit ends the launcher, so it comes last.
test('quitting: declined sends nothing, accepted ends the launcher', T, async (t) => {
  const page = await open(t, { stored: record({ description: 'Un vase bleu' }) });
  const messages = answerDialogs(page, [false, true]);
  const seen = apiRequests(page);
  await page.click('#quitBtn');
  await sleep(300);
  assert.deepEqual(seen, [], 'declining sends nothing');
  assert.equal(await page.$('#toast.show'), null, 'declining shows nothing');
  const toasts = await watchToasts(page);
  await page.click('#quitBtn');
  assert.equal(await toasts.next(), 'Application fermée. Tu peux fermer cet onglet.');
  assert.deepEqual(messages, Array(2).fill('Fermer TIVAL ? Ton projet est conservé dans ce navigateur.'));
  assert.deepEqual(seen, ['POST /api/quit']);
  assert.equal(await env.launcher.exited, 0);
  await typeInto(page, '#desc', 'Un vase vert');
  assert.equal((await storedRecord(page)).description, 'Un vase vert', 'the page stays usable');
});
