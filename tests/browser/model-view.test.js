// The checked model seen on the printer's plate: its pixels for known
// fixtures, the views, the keys and the mouse, its name, the line shown
// without WebGL, and the memory it leaves behind. The browser draws WebGL in
// software; the pictures are read from screenshots of the view.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  useBrowser, record, chooseModelFile, misfits, axeSource, axeViolations, decodePng, pictureDifference, WAIT, LIMIT,
} from './support.js';
import {
  cube, concat, cubeWithoutTop, cubeWithFlippedTop, twoCubesApart, twoCubesSharingAnEdge,
} from '../modules/fixtures/meshes.js';

const env = useBrowser();
const T = LIMIT;

const REFERENCE = 'Bambu Lab A1 Mini';
const OTHER = 'Autre imprimante FDM';
const DIGITAL = 'Usage numérique uniquement';
const UNAVAILABLE = 'Aperçu 3D indisponible dans ce navigateur : le rapport ci-dessous reste valable.';

/** A binary STL of a soup of triangles, written straight from the floats. */
function stl(soup) {
  const triangles = soup.length / 9;
  const bytes = Buffer.alloc(84 + 50 * triangles);
  bytes.write('binary STL', 0, 'latin1');
  bytes.writeUInt32LE(triangles, 80);
  for (let t = 0; t < triangles; t++) {
    for (let k = 0; k < 9; k++) bytes.writeFloatLE(soup[9 * t + k], 84 + 50 * t + 12 + 4 * k);
  }
  return bytes;
}

/**
 * A closed cube of `size` whose faces are each cut into n × n squares:
 * 12 n² triangles facing outwards.
 */
function finelyCutCube(size, n) {
  // Each face as a corner and two directions whose cross product points out.
  const faces = [
    [[0, 0, 0], [0, 1, 0], [1, 0, 0]], [[0, 0, 1], [1, 0, 0], [0, 1, 0]],
    [[0, 0, 0], [1, 0, 0], [0, 0, 1]], [[0, 1, 0], [0, 0, 1], [1, 0, 0]],
    [[0, 0, 0], [0, 0, 1], [0, 1, 0]], [[1, 0, 0], [0, 1, 0], [0, 0, 1]],
  ];
  const soup = new Float32Array(12 * n * n * 9);
  let at = 0;
  const corner = (origin, u, v, i, j) => {
    for (let axis = 0; axis < 3; axis++) soup[at++] = size * (origin[axis] + (u[axis] * i) / n + (v[axis] * j) / n);
  };
  for (const [origin, u, v] of faces) {
    for (let i = 0; i < n; i++) {
      for (let j = 0; j < n; j++) {
        for (const [a, b] of [[0, 0], [1, 0], [1, 1], [0, 0], [1, 1], [0, 1]]) corner(origin, u, v, i + a, j + b);
      }
    }
  }
  return soup;
}

// The check screen of a project whose printer is `printer`, or with no
// answer about it when `printer` is null.
async function checkScreen(t, { printer = REFERENCE, ...options } = {}) {
  const picks = printer === null ? {} : { printer };
  const page = await env.open(t, { stored: record({ phase: 'check', picks }), ...options });
  await page.waitForSelector('#modelPick', WAIT);
  return page;
}

// The number of frames the view has drawn, or -1 without a view.
const framesDrawn = (page) => page.evaluate(() => Number(document.querySelector('#modelView')?.getAttribute('data-frames') ?? -1));

// Checks a model and waits for the first frame of its view: the report of
// this file, and a view drawn in it.
async function showModel(page, name, soup) {
  await chooseModelFile(page, name, stl(soup));
  await page.waitForFunction((name) => document.querySelector('#checkFile')?.textContent.startsWith(name + ' ·') &&
    (Number(document.querySelector('#modelView')?.getAttribute('data-frames')) > 0 || document.querySelector('#viewUnavailable')), name, WAIT);
}

// Does `act` and waits for the frame it makes the view draw.
async function drawn(page, act) {
  const before = await framesDrawn(page);
  await act();
  await page.waitForFunction((before) => Number(document.querySelector('#modelView').getAttribute('data-frames')) > before, before, WAIT);
}

// The view's picture as the screen shows it, labels included: a screenshot
// decoded by the page's own image decoder, less the view's 1px border. The
// view is put in the middle of the window first, so that two pictures of one
// view lie on the same pixels.
async function picture(page) {
  await page.evaluate(() => document.querySelector('#modelView').scrollIntoView({ block: 'center' }));
  const png = await page.locator('#modelView').screenshot();
  const { width, height, rgba } = decodePng(png);
  const border = 2;
  return {
    width, height,
    *pixels() {
      for (let y = border; y < height - border; y++) {
        for (let x = border; x < width - border; x++) {
          const i = 4 * (y * width + x);
          yield { x, y, r: rgba[i], g: rgba[i + 1], b: rgba[i + 2] };
        }
      }
    },
    rgba,
  };
}

// Hue in degrees, and saturation, of a pixel.
function hueOf({ r, g, b }) {
  const max = Math.max(r, g, b);
  const min = Math.min(r, g, b);
  const chroma = max - min;
  let hue = 0;
  if (chroma > 0) {
    if (max === r) hue = 60 * (((g - b) / chroma + 6) % 6);
    else if (max === g) hue = 60 * ((b - r) / chroma + 2);
    else hue = 60 * ((r - g) / chroma + 4);
  }
  return { hue, saturation: max ? chroma / max : 0, max };
}

// What a pixel shows, by its colour: a fault's line, the model, the plate's
// grid, or something else (the background, the plate, a label).
function kindOf(pixel) {
  const { hue, saturation, max } = hueOf(pixel);
  if (saturation > 0.55 && max > 200) {
    if (hue < 15 || hue > 345) return 'red';
    if (hue >= 22 && hue < 40) return 'orange';
    if (hue >= 44 && hue < 62) return 'yellow';
  }
  // Lit enough to be told from the plate, the grid and the volume's edges.
  if (saturation > 0.3 && max > 110 && hue >= 140 && hue < 300) return 'model';
  const grid = [0x2f, 0x4d, 0x68];
  if (Math.abs(pixel.r - grid[0]) + Math.abs(pixel.g - grid[1]) + Math.abs(pixel.b - grid[2]) < 24) return 'grid';
  return 'other';
}

// The pixels of each kind, with where they lie.
function census(shot) {
  const kinds = {};
  for (const pixel of shot.pixels()) {
    const kind = kindOf(pixel);
    const entry = kinds[kind] ??= { count: 0, top: Infinity, bottom: -Infinity, left: Infinity, right: -Infinity, pixels: [] };
    entry.count += 1;
    entry.top = Math.min(entry.top, pixel.y);
    entry.bottom = Math.max(entry.bottom, pixel.y);
    entry.left = Math.min(entry.left, pixel.x);
    entry.right = Math.max(entry.right, pixel.x);
    if (kind === 'model') entry.pixels.push(pixel);
  }
  const none = { count: 0, pixels: [] };
  return { red: none, orange: none, yellow: none, model: none, grid: none, ...kinds };
}

// The share of pixels that differ clearly between two pictures of one size.
const difference = pictureDifference;
const SAME = 0.002;
const CHANGED = 0.01;

// The mean colour of the model's pixels left and right of its middle.
function halves(model) {
  const middle = (model.left + model.right) / 2;
  const mean = (pixels) => ['r', 'g', 'b'].map((c) => pixels.reduce((sum, p) => sum + p[c], 0) / pixels.length);
  const left = mean(model.pixels.filter((p) => p.x < middle));
  const right = mean(model.pixels.filter((p) => p.x > middle));
  return Math.max(...left.map((v, i) => Math.abs(v - right[i])));
}

async function choose(page, view) {
  await drawn(page, () => page.click(`[data-view="${view}"]`));
}

// The frames drawn after two more of the page's animation frames: a view
// that drew when nothing changed would have drawn by then.
async function framesWhenIdle(page) {
  await page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve))));
  return framesDrawn(page);
}

const pressedViews = (page) => page.locator('[data-view]').evaluateAll((buttons) =>
  buttons.filter((b) => b.getAttribute('aria-pressed') === 'true').map((b) => b.getAttribute('data-view')));

test('the pixels of known models: faults in their colours, where they are', T, async (t) => {
  const size = 40;
  const cases = [
    { name: 'a closed cube shows no fault', soup: cube({ size }), colours: [] },
    { name: 'a cube without its top shows red lines', soup: cubeWithoutTop({ size }), colours: ['red'] },
    // Their shared edge is upright: a dot seen from above.
    { name: 'two cubes sharing an edge show it in orange', soup: twoCubesSharingAnEdge({ size }), colours: ['orange'], endOn: 'dessus' },
    { name: 'a cube with its top turned over shows yellow lines', soup: cubeWithFlippedTop({ size }), colours: ['yellow'] },
  ];
  const page = await checkScreen(t);
  for (const [i, shape] of cases.entries()) {
    await t.test(shape.name, async () => {
      await showModel(page, `modele-${i}.stl`, shape.soup);
      for (const view of ['3d', 'face', 'cote', 'dessus']) {
        if (view !== '3d') await choose(page, view);
        const kinds = census(await picture(page));
        assert.ok(kinds.model.count > 200, `${view}: the model is drawn (${kinds.model.count} pixels)`);
        for (const colour of ['red', 'orange', 'yellow']) {
          const shown = kinds[colour].count > 20;
          assert.equal(shown, shape.colours.includes(colour) && view !== shape.endOn, `${view}: ${kinds[colour].count} ${colour} pixels`);
        }
      }
    });
  }
  await t.test('the hole at the top shows red along the top of the model, seen from the front', async () => {
    await showModel(page, 'ouvert.stl', cubeWithoutTop({ size }));
    await choose(page, 'face');
    const { red, model } = census(await picture(page));
    const height = model.bottom - model.top;
    assert.ok(red.count > 20);
    assert.ok(red.bottom < model.top + 0.15 * height, `red from row ${red.top} to ${red.bottom}, the model from ${model.top} to ${model.bottom}`);
    // Seen from above, the open rim goes round the model.
    await choose(page, 'dessus');
    const above = census(await picture(page));
    for (const side of ['top', 'bottom', 'left', 'right']) {
      assert.ok(Math.abs(above.red[side] - above.model[side]) <= 6, `${side}: red at ${above.red[side]}, the model at ${above.model[side]}`);
    }
  });
});

test('several bodies each have a shade; one body has one', T, async (t) => {
  const cases = [
    { name: 'one cube', soup: cube({ size: 30 }), shades: 1 },
    { name: 'two cubes apart', soup: twoCubesApart({ size: 30 }), shades: 2 },
    { name: 'a cube and a smaller one apart', soup: concat(cube({ size: 30 }), cube({ size: 20, at: [60, 0, 0] })), shades: 2 },
  ];
  // Seen from above, without a plate, each top face is lit evenly.
  const page = await checkScreen(t, { printer: DIGITAL });
  for (const [i, shape] of cases.entries()) {
    await t.test(shape.name, async () => {
      await showModel(page, `corps-${i}.stl`, shape.soup);
      await choose(page, 'dessus');
      const gap = halves(census(await picture(page)).model);
      if (shape.shades === 1) assert.ok(gap < 10, `the two halves differ by ${gap.toFixed(1)}`);
      else assert.ok(gap > 30, `the two halves differ by only ${gap.toFixed(1)}`);
    });
  }
});

test('the plate and its grid, drawn for a printer and absent in digital use', T, async (t) => {
  const cases = [
    { printer: REFERENCE, grid: true, caption: 'Plateau et volume d’impression de la Bambu Lab A1 Mini : 180 × 180 × 180 mm.' },
    { printer: OTHER, grid: true, caption: 'Plateau et volume de référence de 180 × 180 × 180 mm : compare-les à ceux de ton imprimante.' },
    { printer: 'Pas encore décidé', grid: true, caption: 'Plateau et volume de référence de 180 × 180 × 180 mm, ceux de la Bambu Lab A1 Mini.' },
    { printer: null, grid: true, caption: 'Plateau et volume de référence de 180 × 180 × 180 mm, ceux de la Bambu Lab A1 Mini.' },
    { printer: DIGITAL, grid: false, caption: 'Usage numérique : le modèle seul, sans plateau.' },
  ];
  for (const shape of cases) {
    await t.test(String(shape.printer), async (t) => {
      const page = await checkScreen(t, { printer: shape.printer });
      await showModel(page, 'cube.stl', cube({ size: 20 }));
      assert.equal(await page.locator('.view-caption').textContent(), shape.caption);
      for (const view of ['3d', 'dessus']) {
        if (view !== '3d') await choose(page, view);
        const { grid } = census(await picture(page));
        // A few pixels of the model's smoothed outline may take the grid's colour.
        if (shape.grid) assert.ok(grid.count > 1000, `${view}: ${grid.count} pixels of the grid`);
        else assert.ok(grid.count < 50, `${view}: ${grid.count} pixels of the grid`);
      }
    });
  }
});

test('the view buttons and the reset: each view its picture, the reset the first one', T, async (t) => {
  const page = await checkScreen(t);
  await showModel(page, 'ouvert.stl', cubeWithoutTop({ size: 50 }));
  assert.equal(await page.locator('[role="group"]:has([data-view])').getAttribute('aria-label'), 'Point de vue');
  assert.deepEqual(await page.locator('[data-view]').allTextContents(), ['3D', 'Face', 'Côté', 'Dessus']);
  assert.equal(await page.locator('#viewReset').textContent(), 'Recentrer');
  assert.deepEqual(await pressedViews(page), ['3d']);
  const first = await picture(page);
  const seen = [first];
  for (const view of ['face', 'cote', 'dessus']) {
    const before = await framesWhenIdle(page);
    await choose(page, view);
    // One frame for the new view, with motion reduced, and none after it.
    assert.equal(await framesWhenIdle(page), before + 1, `${view}: frames drawn`);
    const shot = await picture(page);
    for (const before of seen) assert.ok(difference(shot, before) > CHANGED, `${view} differs from each view before it`);
    seen.push(shot);
    assert.deepEqual(await pressedViews(page), [view]);
  }
  await drawn(page, () => page.click('#viewReset'));
  assert.ok(difference(await picture(page), first) < SAME, 'the reset gives the first picture again');
  assert.deepEqual(await pressedViews(page), ['3d']);
  await choose(page, 'face');
  await choose(page, '3d');
  assert.ok(difference(await picture(page), first) < SAME, 'the 3D button gives it too');
});

test('the keys turn and zoom the focused view; 0 resets it', T, async (t) => {
  const page = await checkScreen(t, { printer: DIGITAL });
  await showModel(page, 'cube.stl', cubeWithoutTop({ size: 30 }));
  const first = await picture(page);
  const area = census(first).model.count;
  // Reached with the keyboard, from the chooser before it.
  await page.focus('#modelPick');
  await page.keyboard.press('Tab');
  assert.equal(await page.evaluate(() => document.activeElement.id), 'modelView');
  assert.equal(await page.evaluate(() => document.activeElement.matches(':focus-visible')), true);
  const cases = [
    { key: 'ArrowLeft', turns: true },
    { key: 'ArrowRight', turns: true },
    { key: 'ArrowUp', turns: true },
    { key: 'ArrowDown', turns: true },
    { key: '+', larger: true },
    { key: '-', smaller: true },
  ];
  for (const { key, turns, larger, smaller } of cases) {
    await t.test(key, async () => {
      await drawn(page, () => page.keyboard.press(key));
      const shot = await picture(page);
      assert.ok(difference(shot, first) > CHANGED, 'the picture changes');
      const now = census(shot).model.count;
      if (larger) assert.ok(now > area * 1.2, `the model covers ${now} pixels, ${area} before`);
      if (smaller) assert.ok(now < area / 1.2, `the model covers ${now} pixels, ${area} before`);
      // A turn leaves the named view; a zoom keeps it.
      assert.deepEqual(await pressedViews(page), turns ? [] : ['3d']);
      await drawn(page, () => page.keyboard.press('0'));
      assert.ok(difference(await picture(page), first) < SAME, '0 gives the first picture again');
      assert.deepEqual(await pressedViews(page), ['3d']);
    });
  }
  await t.test('the arrows move the view, not the page', async () => {
    const scrolled = await page.evaluate(() => window.scrollY);
    await drawn(page, () => page.keyboard.press('ArrowDown'));
    assert.equal(await page.evaluate(() => window.scrollY), scrolled);
  });
});

test('the mouse turns the view and its wheel zooms', T, async (t) => {
  const page = await checkScreen(t, { printer: DIGITAL });
  await showModel(page, 'cube.stl', cube({ size: 30 }));
  const first = await picture(page);
  const box = await page.locator('#modelView').boundingBox();
  const [x, y] = [box.x + box.width / 2, box.y + box.height / 2];
  await drawn(page, async () => {
    await page.mouse.move(x, y);
    await page.mouse.down();
    await page.mouse.move(x + 120, y + 20, { steps: 4 });
    await page.mouse.up();
  });
  assert.ok(difference(await picture(page), first) > CHANGED);
  assert.deepEqual(await pressedViews(page), []);
  await drawn(page, () => page.click('#viewReset'));
  const before = census(await picture(page)).model.count;
  await drawn(page, async () => {
    await page.mouse.move(x, y);
    await page.mouse.wheel(0, -400);
  });
  assert.ok(census(await picture(page)).model.count > before * 1.2, 'the wheel brings the model nearer');
});

test('a model too heavy to turn in full turns as a coarser copy, in its place, and rests in full', T, async (t) => {
  const page = await checkScreen(t, { printer: DIGITAL });
  // 346 800 triangles: over what a software renderer turns in time.
  await showModel(page, 'fin.stl', finelyCutCube(40, 170));
  await page.waitForSelector('#modelView[data-detail="full"]', WAIT);
  const rest = await picture(page);
  const box = await page.locator('#modelView').boundingBox();
  const [x, y] = [box.x + box.width / 2, box.y + box.height / 2];
  await page.mouse.move(x, y);
  await page.mouse.down();
  await drawn(page, () => page.mouse.move(x + 60, y + 10, { steps: 3 }));
  // Held still, the button down: the coarser copy stays.
  assert.equal(await page.locator('#modelView').getAttribute('data-detail'), 'coarse');
  const moving = await picture(page);
  assert.ok(difference(moving, rest) > CHANGED, 'the view turned');
  await drawn(page, () => page.mouse.up());
  await page.waitForSelector('#modelView[data-detail="full"]', WAIT);
  const full = await picture(page);
  const [coarseArea, fullArea] = [census(moving).model.count, census(full).model.count];
  assert.ok(Math.abs(coarseArea - fullArea) < 0.02 * fullArea, `the copy covers ${coarseArea} pixels, the model ${fullArea}`);
  assert.ok(difference(moving, full) < 0.02, 'the copy stands where the model does');
});

test('the view is an image whose name and legend follow the file and its faults', T, async (t) => {
  const cases = [
    {
      name: 'a closed cube', soup: cube({ size: 20 }),
      label: 'Modèle sur le plateau de 180 × 180 mm : 20 × 20 × 20 mm, sans arête en défaut.', legend: null,
    },
    {
      name: 'an open cube', soup: cubeWithoutTop({ size: 48.5 }),
      label: 'Modèle sur le plateau de 180 × 180 mm : 48,5 × 48,5 × 48,5 mm, 4 arêtes ouvertes en rouge.',
      legend: ['open 4 arêtes ouvertes'],
    },
    {
      name: 'two cubes sharing an edge', soup: twoCubesSharingAnEdge({ size: 10 }),
      label: 'Modèle sur le plateau de 180 × 180 mm : 20 × 20 × 10 mm, 1 arête à plus de deux faces en orange.',
      legend: ['non-manifold 1 arête à plus de deux faces'],
    },
    {
      name: 'an open cube with a face turned over', soup: cubeWithFlippedTop({ size: 10 }).slice(9 * 2),
      label: 'Modèle sur le plateau de 180 × 180 mm : 10 × 10 × 10 mm, 4 arêtes ouvertes en rouge et 4 arêtes entre faces inversées en jaune.',
      legend: ['open 4 arêtes ouvertes', 'flipped 4 arêtes entre faces inversées'],
    },
    {
      name: 'two bodies in digital use', soup: twoCubesApart({ size: 10 }), printer: DIGITAL,
      label: 'Modèle seul, sans plateau : 30 × 10 × 10 mm, 2 corps séparés, chacun de sa teinte, sans arête en défaut.',
      legend: ['bodies 2 corps séparés, une teinte chacun'],
    },
    {
      name: 'another printer', soup: cube({ size: 20 }), printer: OTHER,
      label: 'Modèle sur le plateau de référence de 180 × 180 mm : 20 × 20 × 20 mm, sans arête en défaut.', legend: null,
    },
  ];
  const pages = new Map();
  for (const [i, shape] of cases.entries()) {
    await t.test(shape.name, async () => {
      const printer = shape.printer ?? REFERENCE;
      // One page per printer, whose files follow each other: the name follows each new file.
      if (!pages.has(printer)) pages.set(printer, await checkScreen(t, { printer }));
      const page = pages.get(printer);
      await showModel(page, `nom-${i}.stl`, shape.soup);
      const view = page.locator('#modelView');
      assert.equal(await view.getAttribute('role'), 'img');
      assert.equal(await view.getAttribute('aria-label'), shape.label);
      assert.equal(await view.getAttribute('tabindex'), '0');
      const legend = await page.locator('#viewLegend li').evaluateAll((items) =>
        items.map((li) => `${li.querySelector('.view-swatch').classList[1]} ${li.textContent}`));
      assert.deepEqual(legend.length ? legend : null, shape.legend);
      // The view comes between the file's heading and the verdict.
      assert.deepEqual(await page.locator('#checkReport > *').evaluateAll((els) => els.slice(0, 3).map((el) => el.id)),
        ['checkFile', 'modelViewBox', 'checkVerdict']);
    });
  }
  await t.test('the sizes written along the model, in the report\'s number format', async (t) => {
    const page = await checkScreen(t, { printer: DIGITAL });
    await showModel(page, 'boite.stl', cubeWithoutTop({ size: 1 }).map((v, i) => v * [48.5, 30, 52][i % 3]));
    assert.deepEqual(await page.locator('.view-size').evaluateAll((labels) => labels.map((l) => [l.dataset.axis, l.textContent, l.hidden])),
      [['x', '48,5 mm', false], ['y', '30 mm', false], ['z', '52 mm', false]]);
  });
});

test('without WebGL, or when its context is lost, one line holds the place and the report is whole', T, async (t) => {
  const soup = cubeWithoutTop({ size: 20 });
  // The report with the view's place left out, as the user reads it.
  const reportText = (page) => page.evaluate(() => [...document.querySelectorAll('#checkReport > *')]
    .filter((el) => el.id !== 'modelViewBox').map((el) => el.id + ': ' + (el.value ?? el.innerText)).join('\n'));
  const page = await checkScreen(t);
  await showModel(page, 'ouvert.stl', soup);
  const whole = await reportText(page);
  assert.match(whole, /checkVerdict: .*\n.*checkFigures: [\s\S]*checkList: [\s\S]*fixPanel: /);

  await t.test('WebGL refused by the browser', async (t) => {
    const refused = await checkScreen(t, {
      initScript: () => {
        const getContext = HTMLCanvasElement.prototype.getContext;
        HTMLCanvasElement.prototype.getContext = function (kind, ...rest) {
          return /webgl/i.test(kind) ? null : getContext.call(this, kind, ...rest);
        };
      },
    });
    const errors = [];
    refused.on('pageerror', (error) => errors.push(error.message));
    await showModel(refused, 'ouvert.stl', soup);
    assert.equal(await refused.locator('#modelViewBox').innerText(), UNAVAILABLE);
    assert.equal(await refused.locator('#viewUnavailable').count(), 1);
    assert.equal(await refused.locator('#modelView, [data-view], #viewReset, #viewLegend, canvas').count(), 0);
    assert.equal(await reportText(refused), whole);
    assert.deepEqual(errors, []);
  });
  await t.test('the context lost, as after a driver reset', async () => {
    await page.evaluate(() => document.querySelector('#modelView canvas').getContext('webgl2').getExtension('WEBGL_lose_context').loseContext());
    await page.waitForSelector('#viewUnavailable', WAIT);
    assert.equal(await page.locator('#modelViewBox').innerText(), UNAVAILABLE);
    assert.equal(await page.locator('#modelView, [data-view], canvas').count(), 0);
    assert.equal(await reportText(page), whole);
    // The next file has its view again.
    await showModel(page, 'cube.stl', cube({ size: 20 }));
    assert.ok(await framesDrawn(page) > 0);
  });
});

test('each view frees the one before it, and leaving the screen frees the last', T, async (t) => {
  const page = await checkScreen(t);
  const warnings = [];
  page.on('console', (message) => { if (/WebGL/i.test(message.text()) && /context/i.test(message.text())) warnings.push(message.text()); });
  // A grid of 40 × 40 cubes: 19 200 triangles, 1600 bodies, and so a colour for each corner.
  const cubes = [];
  for (let i = 0; i < 1600; i++) cubes.push(cube({ size: 2, at: [4 * (i % 40), 4 * Math.floor(i / 40), 0] }));
  const soup = concat(...cubes);
  const cdp = await page.context().newCDPSession(page);
  const heap = async () => {
    await cdp.send('HeapProfiler.collectGarbage');
    await cdp.send('HeapProfiler.collectGarbage');
    const usage = await cdp.send('Runtime.getHeapUsage');
    return usage.usedSize + (usage.backingStorageSize ?? 0);
  };

  await showModel(page, 'grille-1.stl', soup);
  const firstCanvas = await page.locator('#modelView canvas').elementHandle();
  const afterOne = await heap();
  for (let i = 2; i <= 20; i++) await showModel(page, `grille-${i}.stl`, soup);
  const afterTwenty = await heap();
  assert.equal(await firstCanvas.evaluate((canvas) => canvas.getContext('webgl2').isContextLost()), true, 'the first view\'s context is freed');
  await firstCanvas.dispose();
  assert.equal(await page.locator('canvas').count(), 1);
  // Nineteen views kept would hold their 19 200 triangles' positions and
  // colours each, some 16 MB; what is left is the engine's own caches.
  const grown = (afterTwenty - afterOne) / 1e6;
  assert.ok(grown < 6, `the heap grew by ${grown.toFixed(1)} MB from one file to twenty`);
  assert.deepEqual(warnings, [], 'no WebGL context left for the browser to drop');

  const lastCanvas = await page.locator('#modelView canvas').elementHandle();
  await page.click('[data-nav="intro"]');
  await page.waitForSelector('#desc', WAIT);
  assert.equal(await lastCanvas.evaluate((canvas) => canvas.getContext('webgl2').isContextLost()), true, 'the view is freed with the screen');
  await lastCanvas.dispose();
  await cdp.detach();
});

test('the view in the layout at every width, and in the scan', T, async (t) => {
  const page = await checkScreen(t);
  await showModel(page, `${'modele-genere-par-mon-ia-'.repeat(4)}.stl`,
    concat(twoCubesSharingAnEdge({ size: 20 }), cubeWithFlippedTop({ size: 10 }).slice(18).map((v, i) => (i % 3 === 0 ? v + 60 : v))));
  const found = [];
  for (const width of [320, 360, 412, 600, 680, 800, 1000, 1250, 1440, 1600]) {
    await page.setViewportSize({ width, height: 900 });
    await page.waitForFunction(() => {
      const canvas = document.querySelector('#modelView canvas');
      return canvas && Math.abs(canvas.width / devicePixelRatio - canvas.clientWidth) < 2;
    }, null, WAIT);
    for (const misfit of await page.evaluate(misfits)) found.push(`${width}px: ${misfit}`);
    const box = await page.locator('#modelView').boundingBox();
    const column = await page.locator('#checkReport').boundingBox();
    // As wide as its column, and on a phone as the screen.
    const room = width <= 680 ? await page.evaluate(() => document.documentElement.clientWidth) : column.width;
    if (box.height < 240) found.push(`${width}px: the view is ${box.height}px high`);
    if (Math.abs(box.width - room) > 1) found.push(`${width}px: the view is ${box.width}px wide, for ${room}px`);
  }
  assert.deepEqual(found, []);
  for (const width of [1440, 390]) {
    await page.setViewportSize({ width, height: 900 });
    await page.evaluate(axeSource);
    assert.deepEqual(await page.evaluate(axeViolations, { include: '#checkReport' }), [], `${width}px`);
    await page.focus('#modelView');
    await page.keyboard.press('Tab');
    assert.equal(await page.evaluate(() => document.activeElement.getAttribute('data-view')), '3d');
    assert.deepEqual(await page.evaluate(axeViolations, { include: '#modelViewBox', rules: ['color-contrast'] }), []);
  }
});
