// The project survives whatever a user does: a seeded random walk of clicks
// and keys, reloading at random points, must find after each reload exactly
// the screen and the stored record it left; and a storage that refuses to
// write must lose nothing the page still shows. Everything is observed as a
// user's browser would: the DOM, local storage, keys and clicks.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { useBrowser, STORAGE_KEY, LIMIT } from './support.js';

const env = useBrowser();

// A small seeded generator, so that a failing walk can be replayed by its seed.
function generator(seed) {
  let a = seed >>> 0;
  const next = () => {
    a = (a + 0x6d2b79f5) >>> 0;
    let t = a;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
  return { next, int: (n) => Math.floor(next() * n), pick: (xs) => xs[Math.floor(next() * xs.length)] };
}

const WORDS = ['chien', 'boîte', 'vase', 'voiture', 'maison', 'engrenage', 'support', '<b>gras</b>', 'a & b',
  '"guillemets"', "l'apostrophe", 'l’autre', '🦖', '  ', '\n', 'x'];

function randomText(rng) {
  const count = 1 + rng.int(5);
  return Array.from({ length: count }, () => rng.pick(WORDS)).join(rng.pick([' ', '', '\n']));
}

// What a reload must bring back: the screen minus what is transient by
// design (the open category picker, the refused-start line, the toast, the
// help dialog), the values in every field, and the stored record.
async function snapshot(page) {
  return page.evaluate((key) => {
    const main = document.querySelector('#main').cloneNode(true);
    const picker = main.querySelector('#categoryPicker');
    if (picker) picker.innerHTML = '';
    const error = main.querySelector('#introError');
    if (error) error.textContent = '';
    // A text area's markup holds the text it was drawn with, not what it
    // holds now: its value is taken from the live field below.
    main.querySelectorAll('textarea').forEach((area) => { area.textContent = ''; });
    const live = document.querySelector('#main');
    const fields = [...live.querySelectorAll('textarea, input')].map((f) => [f.id || f.dataset.dim || f.name, f.value]);
    const pressed = [...live.querySelectorAll('[data-option]')].map((o) => [
      o.getAttribute('data-option'), o.className, o.getAttribute('aria-pressed'), o.getAttribute('aria-checked')]);
    // Whether a rail step can be clicked is left as drawn while the idea is
    // typed (the rail is redrawn only with the screen), so a reload may
    // rightly enable one; which step is current must come back.
    const rail = [...document.querySelectorAll('[data-nav]')].map((b) => [b.getAttribute('data-nav'), b.className]);
    return {
      screen: main.innerText.replace(/\s+/g, ' ').trim(),
      fields,
      pressed,
      rail,
      inspector: document.querySelector('#inspector').innerText,
      stored: localStorage.getItem(key),
    };
  }, STORAGE_KEY);
}

// The actions a user can take on what is on screen now, by name.
async function availableActions(page) {
  return page.evaluate(() => {
    const has = (selector) => {
      const el = document.querySelector(selector);
      return !!el && !el.disabled && el.offsetParent !== null;
    };
    const actions = [];
    if (has('#desc')) actions.push('typeIdea', 'clearIdea', 'chip', 'start');
    if (has('#changeCategory')) actions.push('changeCategory');
    if (has('[data-category]')) actions.push('chooseCategory');
    if (has('[data-option]')) actions.push('option', 'digitKey');
    if (has('#nextBtn')) actions.push('next', 'enterKey');
    if (has('#skipBtn')) actions.push('skip');
    if (has('#backBtn')) actions.push('back', 'leftKey');
    if (has('#notesArea')) actions.push('typeNotes');
    if (has('[data-dim]')) actions.push('typeDimension');
    if (has('#promptArea')) actions.push('typePrompt', 'refresh');
    if (has('#editAnswers')) actions.push('editAnswers');
    if (has('#restart')) actions.push('restart');
    if ([...document.querySelectorAll('[data-nav]')].some((b) => !b.disabled)) actions.push('rail');
    return actions;
  });
}

async function clickOne(page, rng, selector) {
  const all = page.locator(selector);
  const count = await all.count();
  if (count > 0) await all.nth(rng.int(count)).click();
}

async function typeInto(page, rng, selector) {
  const field = page.locator(selector).first();
  await field.click();
  if (rng.next() < 0.3) await page.keyboard.press('End');
  if (rng.next() < 0.3) for (let i = rng.int(4); i > 0; i--) await page.keyboard.press('Backspace');
  await page.keyboard.insertText(randomText(rng));
}

async function act(page, rng, action) {
  switch (action) {
    case 'typeIdea': return typeInto(page, rng, '#desc');
    case 'clearIdea': await page.locator('#desc').fill(''); return undefined;
    case 'chip': return clickOne(page, rng, '[data-example]');
    case 'start': return page.click('#startBtn');
    case 'changeCategory': return page.click('#changeCategory');
    case 'chooseCategory': return clickOne(page, rng, '[data-category]');
    case 'option': return clickOne(page, rng, '[data-option]');
    case 'digitKey': return pressOnPage(page, String(1 + rng.int(6)));
    case 'next': return page.click('#nextBtn');
    case 'enterKey': return pressOnPage(page, 'Enter');
    case 'skip': return page.click('#skipBtn');
    case 'back': return page.click('#backBtn');
    case 'leftKey': return pressOnPage(page, 'ArrowLeft');
    case 'typeNotes': return typeInto(page, rng, '#notesArea');
    case 'typeDimension': {
      const field = page.locator('[data-dim]').nth(rng.int(3));
      await field.fill(rng.pick(['', '80', '12.5', '0', '-3', '10000', '99999']));
      return undefined;
    }
    case 'typePrompt': return typeInto(page, rng, '#promptArea');
    case 'refresh': return page.click('#refreshPrompt');
    case 'editAnswers': return page.click('#editAnswers');
    case 'restart': return page.click('#restart');
    case 'rail': return clickOne(page, rng, '[data-nav]:not([disabled])');
    default: throw new Error(`no action ${action}`);
  }
}

// Reloads and waits for the page to have drawn its screen again.
async function reloadPage(page) {
  await page.reload();
  await page.waitForSelector('#main > *');
}

// Part by part, so that a failure names what differs.
function assertSame(after, before, trail) {
  for (const part of Object.keys(before)) {
    assert.deepEqual(after[part], before[part], `${part} differs after: ${trail.join(' → ')}`);
  }
}

function watchErrors(page, rng) {
  const errors = [];
  page.on('pageerror', (error) => errors.push(String(error)));
  // "New project" asks first: the walk answers both ways.
  page.on('dialog', (dialog) => (rng.next() < 0.5 ? dialog.accept() : dialog.dismiss()));
  return errors;
}

// Keys for the questionnaire go to the page, not to a text field: a click on
// the screen's heading takes the focus away first, as a user would.
async function pressOnPage(page, key) {
  await page.locator('#main h1, #main h2').first().click();
  await page.keyboard.press(key);
}

const WALKS = [
  { seed: 1, steps: 70 },
  { seed: 2024, steps: 70 },
  { seed: 77777, steps: 70 },
];

for (const walk of WALKS) {
  test(`a random walk of user actions with reloads, seed ${walk.seed}`, LIMIT, async (t) => {
    const page = await env.open(t);
    const rng = generator(walk.seed);
    const errors = watchErrors(page, rng);
    const trail = [];
    for (let step = 0; step < walk.steps; step++) {
      const actions = await availableActions(page);
      const action = rng.pick(actions);
      trail.push(action);
      await act(page, rng, action);
      if (rng.next() < 0.2 || step === walk.steps - 1) {
        const before = await snapshot(page);
        await reloadPage(page);
        const after = await snapshot(page);
        trail.push('reload');
        assertSame(after, before, trail);
      }
    }
    assert.deepEqual(errors, [], 'no script error along the walk');
  });
}

// Replaces the storage's writes with a failure while the test says so; the
// switch lives on the window, so a reload always starts with writes working.
const failingWrites = () => {
  const realSetItem = Storage.prototype.setItem;
  const control = { failing: false, writes: 0 };
  Object.defineProperty(window, '__storageControl', { value: control });
  Storage.prototype.setItem = function (key, value) {
    if (control.failing) throw new DOMException('The quota has been exceeded.', 'QuotaExceededError');
    control.writes += 1;
    return realSetItem.call(this, key, value);
  };
};

test('a storage that fails on write loses nothing the page still shows', LIMIT, async (t) => {
  const page = await env.open(t, { initScript: failingWrites });
  const rng = generator(4242);
  const errors = watchErrors(page, rng);
  const trail = [];
  for (let round = 0; round < 4; round++) {
    const stored = await page.evaluate((k) => localStorage.getItem(k), STORAGE_KEY);
    await page.evaluate(() => { window.__storageControl.failing = true; });
    for (let step = 0; step < 15; step++) {
      const action = rng.pick(await availableActions(page));
      trail.push(action);
      await act(page, rng, action);
    }
    // Nothing was written, and what had been written is intact.
    assert.equal(await page.evaluate((k) => localStorage.getItem(k), STORAGE_KEY), stored, 'the stored record is untouched');
    // Writes work again: the next action that saves stores the whole record
    // the page holds, and a reload then shows exactly what was on screen.
    await page.evaluate(() => { window.__storageControl.failing = false; window.__storageControl.writes = 0; });
    for (let tries = 0; tries < 20 && (await page.evaluate(() => window.__storageControl.writes)) === 0; tries++) {
      const action = rng.pick(await availableActions(page));
      trail.push(action);
      await act(page, rng, action);
    }
    assert.ok(await page.evaluate(() => window.__storageControl.writes) > 0, 'some action saved');
    const before = await snapshot(page);
    await reloadPage(page);
    trail.push('reload');
    assertSame(await snapshot(page), before, trail);
  }
  assert.deepEqual(errors, [], 'a failed write is no script error');
});
