// The project as a file: saved from the rail, a notice or Ctrl+S; opened from
// the rail, Ctrl+O or a drop; refused whole when it is not a project file;
// and the notice shown while the browser refuses to store the project.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtempSync, writeFileSync, rmSync, unlinkSync } from 'node:fs';
import { readFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { useBrowser, record, earlierRecord, openPage, refuseStorage, everyField as full, STORAGE_KEY, WAIT, watchToasts, LIMIT } from './support.js';

const env = useBrowser();
const T = LIMIT;

const SAVED = 'Projet enregistré dans projet_TIVAL.json.';
const OPENED = 'Projet ouvert.';
const REFUSED = 'Ce fichier n’est pas un projet TIVAL : rien n’a été changé.';
const CONFIRM = 'Ouvrir ce projet ? Le projet en cours sera remplacé.';
const STORAGE_NOTICE = 'Le navigateur n’enregistre plus ce projet (stockage plein ou désactivé). Enregistre-le dans un fichier pour ne pas le perdre.';

const fullText = JSON.stringify(full);

const dir = mkdtempSync(join(tmpdir(), 'tival-project-files-'));
process.on('exit', () => rmSync(dir, { recursive: true, force: true }));
let written = 0;
// A file on disk holding `content` (text or bytes), for a file chooser.
function fileOf(content) {
  const path = join(dir, `file-${++written}.json`);
  writeFileSync(path, content);
  return path;
}
const projectFile = (project, fields = {}) => `${JSON.stringify({ format: 'tival-project', version: 1, savedAt: '2026-12-01T10:00:00.000Z', project, ...fields }, null, 2)}\n`;

const stored = (page) => page.evaluate((k) => localStorage.getItem(k), STORAGE_KEY);

// Downloads the project by `act` and gives the file's name, bytes and text.
async function saveFile(page, act = () => page.click('#saveProjectBtn')) {
  const [download] = await Promise.all([page.waitForEvent('download', WAIT), act()]);
  const path = await download.path();
  const bytes = await readFile(path);
  return { name: download.suggestedFilename(), path, bytes, text: bytes.toString('utf8') };
}

// Gives `path` to the file picker that `act` opens.
async function chooseFile(page, path, act = () => page.click('#openProjectBtn')) {
  // Awaiting the chooser asks the browser to hand it over, without waiting
  // for the answer: a round trip to the page before acting makes sure it
  // has been asked, else a busy machine can let the chooser open unseen.
  const chosen = page.waitForEvent('filechooser', WAIT);
  await page.evaluate(() => 0);
  await act();
  await (await chosen).setFiles(path);
}

// The messages of the confirmation boxes, each answered with `accept`.
function confirmations(page, accept) {
  const messages = [];
  page.on('dialog', (dialog) => {
    messages.push(dialog.message());
    return accept ? dialog.accept() : dialog.dismiss();
  });
  return messages;
}

// What the user sees of the screen: its markup and the fields' values.
const screen = (page) => page.evaluate(() => ({
  markup: document.querySelector('#main').innerHTML,
  values: [...document.querySelectorAll('#main textarea, #main input')].map((el) => el.value),
}));

test('the saved file: its name, its form and the record as stored', T, async (t) => {
  const page = await env.open(t, { stored: full });
  await page.waitForSelector('#promptArea', WAIT);
  const toasts = await watchToasts(page);
  const before = Date.now();
  const file = await saveFile(page);
  const after = Date.now();
  assert.equal(file.name, 'projet_TIVAL.json');
  assert.equal(await toasts.next(), SAVED);

  const parsed = JSON.parse(file.text);
  assert.equal(file.text, `${JSON.stringify(parsed, null, 2)}\n`, 'two-space indentation and a final line feed');
  assert.deepEqual(Object.keys(parsed), ['format', 'version', 'savedAt', 'project']);
  assert.equal(parsed.format, 'tival-project');
  assert.equal(parsed.version, 1);
  assert.match(parsed.savedAt, /^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z$/);
  const savedAt = Date.parse(parsed.savedAt);
  assert.ok(savedAt >= before - 1000 && savedAt <= after + 1000, `savedAt ${parsed.savedAt} is the time of saving`);
  assert.deepEqual(parsed.project, JSON.parse(await stored(page)), 'the project is the record as stored');
  assert.equal(JSON.stringify(parsed.project), fullText, 'field for field, in the stored order');
});

test('save, then open in a fresh page: the stored bytes come back identical', T, async (t) => {
  const first = await env.open(t, { stored: full });
  await first.waitForSelector('#promptArea', WAIT);
  const file = await saveFile(first);

  const fresh = await openPage(env.browser, env.url);
  t.after(() => fresh.context().close());
  await fresh.waitForSelector('#desc', WAIT);
  const asked = confirmations(fresh, true);
  const toasts = await watchToasts(fresh);
  await chooseFile(fresh, file.path);
  assert.equal(await toasts.next(), OPENED);
  assert.deepEqual(asked, [], 'a fresh project is replaced without a question');
  assert.equal(await stored(fresh), fullText);
  assert.equal(await fresh.locator('#promptArea').inputValue(), full.generatedText, 'the record\'s screen, with the edited prompt');
  assert.equal(await fresh.evaluate(() => document.activeElement.tagName), 'H1', 'the page is drawn afresh');
});

test('an opened project goes through the rules of a stored one', T, async (t) => {
  const page = await env.open(t);
  await page.waitForSelector('#desc', WAIT);
  const odd = {
    phase: 'quiz', description: 'Une boîte à thé', category: 'boite', forceCategory: 'oui',
    picks: { style: 'Minimaliste', shape: 3, notes: null }, index: -2, customDims: { x: 40, z: '15' },
    generatedText: 7, subjectEn: 12, unknown: 'rien', __proto__: null,
  };
  const toasts = await watchToasts(page);
  await chooseFile(page, fileOf(projectFile(odd, { extra: true })));
  assert.equal(await toasts.next(), OPENED);
  assert.equal(await stored(page), JSON.stringify(record({
    phase: 'quiz', description: 'Une boîte à thé', category: 'boite', picks: { style: 'Minimaliste' },
    customDims: { x: '40', y: '', z: '15' },
  })), 'defaults for what is missing or wrong, text-only answers, nothing unknown');
  assert.equal(await page.locator('.question-counter').count(), 1, 'the questionnaire is shown');
});

test('a file of an earlier version, without the English subject, opens with an empty one', T, async (t) => {
  const page = await env.open(t);
  await page.waitForSelector('#desc', WAIT);
  const project = { phase: 'result', description: 'Un vase', previouslyGenerated: true, generatedText: 'Mon prompt' };
  const toasts = await watchToasts(page);
  await chooseFile(page, fileOf(projectFile(earlierRecord(project))));
  assert.equal(await toasts.next(), OPENED);
  assert.equal(await stored(page), JSON.stringify(record(project)));
  assert.equal(await page.locator('#promptArea').inputValue(), 'Mon prompt');
});

test('a project in progress is replaced only once the user agrees', T, async (t) => {
  const file = fileOf(projectFile(full));
  const rows = [
    { name: 'an idea, declined', stored: record({ description: 'Un vase spirale' }), accept: false, asked: true },
    { name: 'an idea, accepted', stored: record({ description: 'Un vase spirale' }), accept: true, asked: true },
    { name: 'one answer and no idea, declined', stored: record({ picks: { style: 'Low-poly' } }), accept: false, asked: true },
    { name: 'an idea of spaces only and emptied notes: nothing to lose', stored: record({ description: '   ', picks: { notes: '' } }), accept: false, asked: false },
  ];
  for (const row of rows) {
    await t.test(row.name, async (t) => {
      const page = await env.open(t, { stored: row.stored });
      await page.waitForSelector('#desc', WAIT);
      const before = { text: await stored(page), screen: await screen(page) };
      const asked = confirmations(page, row.accept);
      const replaced = row.accept || !row.asked;
      const dialog = row.asked ? page.waitForEvent('dialog', WAIT) : null;
      const toasts = await watchToasts(page);
      await chooseFile(page, file);
      if (dialog) await dialog;
      if (replaced) assert.equal(await toasts.next(), OPENED);
      assert.deepEqual(asked, row.asked ? [CONFIRM] : []);
      if (replaced) {
        assert.equal(await stored(page), fullText);
        await page.waitForSelector('#promptArea', WAIT);
      } else {
        assert.equal(await stored(page), before.text, 'the stored record is untouched');
        assert.deepEqual(await screen(page), before.screen, 'the screen is untouched');
        assert.equal(await page.locator('#toast.show').count(), 0, 'no message');
      }
    });
  }
});

test('anything but a project file is refused and changes nothing', LIMIT, async (t) => {
  const good = JSON.parse(projectFile(full));
  const without = (field) => Object.fromEntries(Object.entries(good).filter(([k]) => k !== field));
  const tooBig = projectFile(full);
  const rows = [
    { name: 'an empty file', content: '' },
    { name: 'not JSON', content: '{"format": "tival-project", "version": 1,' },
    { name: 'an array', content: JSON.stringify([good]) },
    { name: 'JSON null', content: 'null' },
    { name: 'another format', content: JSON.stringify({ ...good, format: 'autre-outil' }) },
    { name: 'a later version', content: JSON.stringify({ ...good, version: 2 }) },
    { name: 'a version given as text', content: JSON.stringify({ ...good, version: '1' }) },
    { name: 'no project', content: JSON.stringify(without('project')) },
    { name: 'a project that is text', content: JSON.stringify({ ...good, project: fullText }) },
    { name: 'a project that is an array', content: JSON.stringify({ ...good, project: [full] }) },
    { name: 'a bare record', content: fullText },
    // Valid but for its size: the spaces that JSON allows carry it over the limit.
    { name: 'one byte over 5 MiB', content: tooBig.replace(/\n$/, ' '.repeat(5 * 1024 * 1024 + 1 - Buffer.byteLength(tooBig)) + '\n') },
    { name: 'a file that cannot be read', content: projectFile(full), unreadable: true },
  ];
  const current = record({ phase: 'quiz', description: 'Une boîte à thé', category: 'boite', forceCategory: true, picks: { style: 'Minimaliste' } });
  for (const row of rows) {
    await t.test(row.name, async (t) => {
      const page = await env.open(t, { stored: current });
      await page.waitForSelector('.options', WAIT);
      const before = { text: await stored(page), screen: await screen(page) };
      const asked = confirmations(page, true);
      const path = fileOf(row.content);
      const toasts = await watchToasts(page);
      if (row.unreadable) await dropGone(page, path);
      else await chooseFile(page, path);
      assert.equal(await toasts.next(), REFUSED);
      assert.deepEqual(asked, [], 'nothing is asked');
      assert.equal(await stored(page), before.text, 'the stored bytes are unchanged');
      assert.deepEqual(await screen(page), before.screen, 'the screen is unchanged');
    });
  }
});

// Drops a file of the disk that is gone by the time the page reads it, as a
// file on a removed drive would be.
async function dropGone(page, path) {
  const input = await page.evaluateHandle(() => {
    const el = document.createElement('input');
    el.type = 'file';
    el.hidden = true;
    return document.body.appendChild(el);
  });
  await input.asElement().setInputFiles(path);
  unlinkSync(path);
  await page.evaluate((el) => {
    const data = new DataTransfer();
    data.items.add(el.files[0]);
    el.remove();
    document.querySelector('#main').dispatchEvent(new DragEvent('drop', { dataTransfer: data, bubbles: true, cancelable: true }));
  }, input);
}

// Run in the page: a drag of `kind` ("file" or "text") over the main area, up
// to the drop when `drop`; whether the page took each event and whether it
// showed that it takes the drop.
function drag({ kind, text, drop }) {
  const data = new DataTransfer();
  if (kind === 'file') data.items.add(new File([text], 'projet_TIVAL.json', { type: 'application/json' }));
  else data.setData('text/plain', text);
  const target = document.querySelector('#main h1');
  const send = (type) => !target.dispatchEvent(new DragEvent(type, { dataTransfer: data, bubbles: true, cancelable: true }));
  const outline = () => getComputedStyle(document.querySelector('.app-wrap')).outlineStyle;
  const seen = { enterTaken: send('dragenter'), overTaken: send('dragover'), shownWhileOver: outline() };
  if (drop) seen.dropTaken = send('drop');
  else send('dragleave');
  seen.shownAfter = outline();
  return seen;
}

test('a file dropped on the page is opened; a dragged text is left to the browser', T, async (t) => {
  const page = await env.open(t);
  await page.waitForSelector('#desc', WAIT);
  const file = projectFile(full);

  assert.deepEqual(await page.evaluate(drag, { kind: 'file', text: file, drop: false }),
    { enterTaken: true, overTaken: true, shownWhileOver: 'dashed', shownAfter: 'none' }, 'a file dragged over and away');
  assert.deepEqual(await page.evaluate(drag, { kind: 'text', text: file, drop: true }),
    { enterTaken: false, overTaken: false, shownWhileOver: 'none', dropTaken: false, shownAfter: 'none' }, 'a text dragged and dropped');
  assert.equal(await stored(page), null, 'a dropped text opens nothing');

  const toasts = await watchToasts(page);
  assert.deepEqual(await page.evaluate(drag, { kind: 'file', text: file, drop: true }),
    { enterTaken: true, overTaken: true, shownWhileOver: 'dashed', dropTaken: true, shownAfter: 'none' }, 'a file dropped');
  assert.equal(await toasts.next(), OPENED);
  assert.equal(await stored(page), fullText);
});

// Run in the page before its script: keeps whether each Ctrl key press was
// taken from the browser, as the root element's `data-prevented`.
function watchKeys() {
  window.addEventListener('keydown', (event) => {
    if (event.ctrlKey) document.documentElement.dataset.prevented = String(event.defaultPrevented);
  });
}

test('Ctrl+S saves and Ctrl+O opens from anywhere, text fields included', T, async (t) => {
  const dog = { description: 'Un chien assis', category: 'figurine', forceCategory: true };
  const places = [
    { name: 'the idea field', stored: record(dog), focus: '#desc' },
    { name: 'an exact dimension', stored: record({ ...dog, phase: 'quiz', index: 5, picks: { size: 'Dimensions exactes' } }), focus: '[data-dim="x"]' },
    { name: 'the notes', stored: record({ ...dog, phase: 'quiz', index: 99 }), focus: '#notesArea' },
    { name: 'the prompt', stored: full, focus: '#promptArea' },
    { name: 'no field: the page itself', stored: record(dog), focus: null },
  ];
  const target = record({ description: 'Un vase spirale', category: 'deco', forceCategory: true });
  for (const place of places) {
    await t.test(place.name, async (t) => {
      const page = await openPage(env.browser, env.url, { stored: place.stored, initScript: watchKeys });
      t.after(() => page.context().close());
      await page.waitForSelector('#main [tabindex="-1"]', WAIT);
      if (place.focus) await page.focus(place.focus);
      const typedBefore = place.focus ? await page.inputValue(place.focus) : null;
      const file = await saveFile(page, () => page.keyboard.press('Control+s'));
      assert.equal(file.name, 'projet_TIVAL.json');
      assert.deepEqual(JSON.parse(file.text).project, JSON.parse(await stored(page)));
      assert.equal(await page.evaluate(() => document.documentElement.dataset.prevented), 'true', 'the browser does not save the page');
      if (place.focus) assert.equal(await page.inputValue(place.focus), typedBefore, 'nothing typed into the field');

      confirmations(page, true);
      // The toast of the save may still be up: only the next one counts.
      const toasts = await watchToasts(page);
      await chooseFile(page, fileOf(projectFile(target)), () => page.keyboard.press('Control+o'));
      assert.equal(await page.evaluate(() => document.documentElement.dataset.prevented), 'true', 'the browser does not open its own picker');
      assert.equal(await toasts.next(), OPENED);
      assert.equal(await stored(page), JSON.stringify(target));
    });
  }
});

test('the file input is out of the keyboard\'s way; the buttons are not', T, async (t) => {
  const page = await env.open(t, { stored: record() });
  await page.waitForSelector('#desc', WAIT);
  const reached = [];
  await page.evaluate(() => document.activeElement.blur());
  for (let i = 0; i < 12; i++) {
    await page.keyboard.press('Tab');
    reached.push(await page.evaluate(() => document.activeElement.id || document.activeElement.className));
  }
  assert.ok(reached.includes('saveProjectBtn') && reached.includes('openProjectBtn'), `reached ${reached.join(', ')}`);
  assert.ok(!reached.includes('projectFile'), 'the hidden file input is never reached');
  await page.focus('body');
  while (await page.evaluate(() => document.activeElement.id) !== 'saveProjectBtn') await page.keyboard.press('Tab');
  assert.equal(await page.evaluate(() => getComputedStyle(document.activeElement).outlineStyle), 'solid', 'a focus ring after a key');
  assert.deepEqual(await page.evaluate(() => ['#saveProjectBtn', '#openProjectBtn'].map((s) => document.querySelector(s).textContent)),
    ['↓Enregistrer le projet', '↑Ouvrir un projet…']);
  assert.equal(await page.getByRole('button', { name: 'Enregistrer le projet', exact: true }).count(), 1);
  assert.equal(await page.getByRole('button', { name: 'Ouvrir un projet…', exact: true }).count(), 1);
});

test('a storage that refuses to write: a lasting notice, a file to keep, and the notice gone once saving works', T, async (t) => {
  const kept = record({ description: 'Un chien assis', category: 'figurine', forceCategory: true });
  const page = await openPage(env.browser, env.url, { stored: kept, initScript: refuseStorage });
  t.after(() => page.context().close());
  await page.waitForSelector('#desc', WAIT);
  assert.equal(await page.locator('#storageNotice').count(), 0, 'no notice before a save is tried');

  await page.fill('#desc', 'Un chien assis sur un coussin brodé');
  const notice = page.locator('#storageNotice');
  await notice.waitFor(WAIT);
  assert.deepEqual(await notice.evaluate((el) => ({
    role: el.getAttribute('role'), text: el.querySelector('p').textContent, button: el.querySelector('button').textContent,
    aboveTheScreen: el.nextElementSibling.tagName === 'SECTION' && el === el.parentElement.firstElementChild,
  })), { role: 'alert', text: STORAGE_NOTICE, button: 'Enregistrer dans un fichier', aboveTheScreen: true });
  assert.equal(await stored(page), JSON.stringify(kept), 'the storage kept the last record it took');

  await page.click('#startBtn');
  await page.waitForSelector('.options', WAIT);
  assert.equal(await page.locator('#storageNotice').count(), 1, 'the page goes on, and the notice stays over the new screen');

  const toasts = await watchToasts(page);
  const file = await saveFile(page, () => page.getByRole('button', { name: 'Enregistrer dans un fichier', exact: true }).click());
  assert.equal(file.name, 'projet_TIVAL.json');
  assert.equal(await toasts.next(), SAVED);
  const project = JSON.parse(file.text).project;
  assert.deepEqual([project.description, project.phase], ['Un chien assis sur un coussin brodé', 'quiz'], 'the file holds what the storage refused');

  await page.evaluate(() => { document.documentElement.dataset.storage = 'open'; });
  await page.click('[data-option="1"]');
  await page.waitForFunction(() => !document.querySelector('#storageNotice'), null, WAIT);
  const now = JSON.parse(await stored(page));
  assert.deepEqual([now.description, Object.keys(now.picks)], [project.description, ['style']], 'the storage holds the live record again');
});
