// The questionnaire screen: cards, keys, skip, back, exact dimensions, notes
// and finishing.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { useBrowser, record, reload, counter, storedRecord, inspectorValue, LIMIT } from './support.js';

const env = useBrowser();
const T = LIMIT;

// A box project: 16 questions, `size` at index 4, `printer` at 7, `notes` last.
function box(fields) {
  return record({ phase: 'quiz', description: 'Une boîte à thé', category: 'boite', forceCategory: true, ...fields });
}
const SIZE = 4;
const LAST = 15;

test('counter, bar and labels follow the position', T, async (t) => {
  const page = await env.open(t);
  const rows = [
    ['first question', 0, [1, 16], '6%', 'Revenir à l’idée', 'Continuer'],
    ['second question', 1, [2, 16], '13%', 'Précédent', 'Continuer'],
    ['last question', LAST, [16, 16], '100%', 'Précédent', 'Générer mon prompt'],
  ];
  for (const [name, index, count, width, back, next] of rows) {
    await t.test(name, async () => {
      await reload(page, box({ index }));
      assert.deepEqual(await counter(page), count);
      assert.equal(await page.locator('.question-counter strong').textContent(), String(count[0]));
      assert.equal(await page.locator('.track .bar').evaluate((el) => el.style.width), width);
      assert.equal(await page.locator('#backBtn').textContent(), `← ${back}`);
      assert.equal(await page.locator('#nextBtn').textContent(), `${next} →`);
      assert.equal(await page.locator('#skipBtn').textContent(), 'Passer');
      assert.equal(await page.locator('.keyboard-hint').textContent(), 'Astuce : utilise les touches 1–6 pour choisir, puis Entrée pour continuer.');
      assert.equal(await page.locator('.choice-hint').count(), index === LAST ? 0 : 1);
      assert.equal(await page.locator('.eyebrow').textContent(), 'On affine ton projet');
    });
  }
});

// The progress bar as assistive technology reads it: named by the counter,
// its value the question's number out of the current total; and a change of
// that total, after an answer, said once.
const progress = (page) => page.evaluate(() => {
  const bar = document.querySelector('[role="progressbar"]');
  const name = document.getElementById(bar.getAttribute('aria-labelledby')).textContent;
  return [name, ...['aria-valuemin', 'aria-valuenow', 'aria-valuemax'].map((a) => Number(bar.getAttribute(a)))];
});
const announced = (page) => page.locator('#announcer').textContent();

test('the progress bar and the news of a changed total', T, async (t) => {
  // `assembly` at 10 of a box: "Plusieurs pièces" adds the joining question.
  const rows = [
    { name: 'first question', stored: box({ index: 0 }), bar: ['Question 1 / 16', 0, 1, 16], news: '' },
    { name: 'an answer that keeps the total', stored: box({ index: 0 }), act: (p) => p.click('[data-option="1"]'), bar: ['Question 1 / 16', 0, 1, 16], news: '' },
    { name: 'an answer that adds a question', stored: box({ index: 10 }), act: (p) => p.click('[data-option="1"]'), bar: ['Question 11 / 17', 0, 11, 17], news: 'Le QCM compte maintenant 17 questions.' },
    { name: 'a digit that adds a question', stored: box({ index: 10 }), act: (p) => p.keyboard.press('2'), bar: ['Question 11 / 17', 0, 11, 17], news: 'Le QCM compte maintenant 17 questions.' },
    { name: 'an answer that removes two', stored: box({ index: 7 }), act: (p) => p.click('[data-option="2"]'), bar: ['Question 8 / 14', 0, 8, 14], news: 'Le QCM compte maintenant 14 questions.' },
    {
      name: 'the news goes with the next question', stored: box({ index: 10 }),
      act: async (p) => { await p.click('[data-option="1"]'); await p.click('#nextBtn'); },
      bar: ['Question 12 / 17', 0, 12, 17], news: '',
    },
  ];
  for (const row of rows) {
    await t.test(row.name, async (t) => {
      const page = await env.open(t, { stored: row.stored });
      await page.waitForSelector('.track');
      if (row.act) await row.act(page);
      assert.deepEqual(await progress(page), row.bar);
      assert.equal(await announced(page), row.news);
    });
  }
});

test('a click on a card chooses it and keeps the question', T, async (t) => {
  const page = await env.open(t, { stored: box({ index: 0 }) });
  await page.click('[data-option="2"]');
  await page.click('[data-option="2"]');
  assert.deepEqual(await page.locator('.option.selected .option-name').allTextContents(), ['Minimaliste']);
  assert.equal(await page.locator('[data-option="2"]').getAttribute('aria-pressed'), 'true');
  assert.equal(await page.locator('[data-option="0"]').getAttribute('aria-pressed'), 'false');
  assert.deepEqual(await counter(page), [1, 16]);
  assert.equal(await inspectorValue(page, 'Style'), 'Minimaliste');
  assert.equal(await page.locator('#inspector .muted-small').textContent(), '1 choix');
  assert.equal((await storedRecord(page)).picks.style, 'Minimaliste');
});

const press = (key) => (page) => page.keyboard.press(key);
// A key whose value the layout decides (keypad with Num Lock, digits under Shift).
const keydown = (init) => (page) => page.evaluate((init) => {
  document.body.dispatchEvent(new KeyboardEvent('keydown', { ...init, bubbles: true, cancelable: true }));
}, init);

test('keys on the questionnaire', T, async (t) => {
  const page = await env.open(t);
  // Each row: where it starts, what it does, then the expected position and answer of that question.
  const rows = [
    { name: 'a digit chooses its option', index: 0, act: press('3'), at: 1, answer: ['style', 'Minimaliste'] },
    { name: 'a keypad digit chooses', index: 0, act: keydown({ key: '6', code: 'Numpad6', location: 3 }), at: 1, answer: ['style', 'Technique / industriel'] },
    { name: 'Shift with a digit chooses', index: 0, act: keydown({ key: '2', code: 'Digit2', shiftKey: true }), at: 1, answer: ['style', 'Semi-réaliste'] },
    { name: '5 on four options does nothing', index: 1, act: press('5'), at: 2, answer: ['shape', undefined] },
    { name: 'Control with a digit does nothing', index: 0, act: press('Control+3'), at: 1, answer: ['style', undefined] },
    { name: 'Alt with a digit does nothing', index: 0, act: press('Alt+3'), at: 1, answer: ['style', undefined] },
    { name: 'Meta with a digit does nothing', index: 0, act: press('Meta+3'), at: 1, answer: ['style', undefined] },
    { name: 'Enter moves on without an answer', index: 1, act: press('Enter'), at: 3, answer: ['shape', undefined] },
    { name: 'Control with Enter does nothing', index: 1, act: press('Control+Enter'), at: 2 },
    { name: 'Alt with Enter does nothing', index: 1, act: press('Alt+Enter'), at: 2 },
    { name: 'the left arrow goes back', index: 3, act: press('ArrowLeft'), at: 3 },
    { name: 'the left arrow does nothing on the first question', index: 0, act: press('ArrowLeft'), at: 1 },
    { name: 'Control with the left arrow does nothing', index: 3, act: press('Control+ArrowLeft'), at: 4 },
    { name: 'Enter on a focused card moves on without choosing', index: 0, act: async (p) => { await p.focus('[data-option="1"]'); await p.keyboard.press('Enter'); }, at: 2, answer: ['style', undefined] },
    { name: 'Enter on the focused back button moves on', index: 2, act: async (p) => { await p.focus('#backBtn'); await p.keyboard.press('Enter'); }, at: 4 },
    { name: 'digits typed into a dimension field are text', index: SIZE, picks: { size: 'Dimensions exactes' }, act: async (p) => { await p.focus('[data-dim="x"]'); await p.keyboard.type('3'); }, at: SIZE + 1, answer: ['size', 'Dimensions exactes'], dims: { x: '3', y: '', z: '' } },
    { name: 'Enter in a dimension field does not move', index: SIZE, picks: { size: 'Dimensions exactes' }, act: async (p) => { await p.focus('[data-dim="y"]'); await p.keyboard.press('Enter'); }, at: SIZE + 1 },
    { name: 'digits do nothing on the notes question', index: LAST, act: press('1'), at: LAST + 1, answer: ['notes', undefined] },
    { name: 'digits typed into the notes are text', index: LAST, act: async (p) => { await p.focus('#notesArea'); await p.keyboard.type('12'); await p.keyboard.press('Enter'); await p.keyboard.press('ArrowLeft'); }, at: LAST + 1, answer: ['notes', '12\n'] },
  ];
  for (const row of rows) {
    await t.test(row.name, async () => {
      await reload(page, box({ index: row.index, picks: row.picks || {} }));
      await row.act(page);
      assert.equal((await counter(page))[0], row.at);
      const rec = await storedRecord(page);
      if (row.answer) assert.equal(rec.picks[row.answer[0]], row.answer[1]);
      if (row.dims) assert.deepEqual(rec.customDims, row.dims);
    });
  }
});

test('no key acts while the help dialog is open, and Escape closes it', T, async (t) => {
  const page = await env.open(t, { stored: box({ index: 0 }) });
  await page.click('#helpBtn');
  for (const key of ['2', 'Enter', 'ArrowLeft']) await page.keyboard.press(key);
  await page.keyboard.press('Escape');
  assert.equal(await page.locator('#helpDialog').evaluate((d) => d.open), false);
  assert.deepEqual(await counter(page), [1, 16]);
  assert.equal((await storedRecord(page)).picks.style, undefined);
  await page.keyboard.press('2');
  assert.equal((await storedRecord(page)).picks.style, 'Semi-réaliste');
});

test('Enter at the last question finishes, and no longer acts on the result screen', T, async (t) => {
  const page = await env.open(t, { stored: box({ index: LAST, generatedText: 'texte modifié', picks: { notes: 'Graver A' } }) });
  await page.locator('body').press('Enter');
  assert.ok((await page.locator('#promptArea').inputValue()).includes('\nGraver A\n'));
  await page.keyboard.press('Enter');
  const rec = await storedRecord(page);
  assert.equal(rec.phase, 'result');
  assert.equal(rec.previouslyGenerated, true);
  assert.ok(rec.generatedText.startsWith('# CAHIER DES CHARGES'), 'finishing replaces earlier edits');
});

test('skipping removes an answer, except the notes which it keeps', T, async (t) => {
  const page = await env.open(t, { stored: box({ index: 7, picks: { printer: 'Autre imprimante FDM', style: 'Low-poly' } }) });
  assert.equal(await inspectorValue(page, 'Imprimante'), 'Autre imprimante FDM');
  await page.click('#skipBtn');
  assert.deepEqual(await counter(page), [9, 16]);
  assert.equal(await inspectorValue(page, 'Imprimante'), 'À choisir');
  assert.equal(await page.locator('#inspector .property .val.empty').count(), 3);
  await page.click('#backBtn');
  assert.equal(await page.locator('.option.selected').count(), 0);
  await page.click('#nextBtn');
  assert.deepEqual(await counter(page), [9, 16], 'Continuer moves on from an unanswered question');
  await reload(page, box({ index: LAST, picks: { notes: 'Un trou de 6 mm' } }));
  assert.equal(await page.locator('#notesArea').inputValue(), 'Un trou de 6 mm');
  await page.click('#skipBtn');
  const rec = await storedRecord(page);
  assert.equal(rec.phase, 'result');
  assert.equal(rec.picks.notes, 'Un trou de 6 mm');
  assert.ok(rec.generatedText.includes('\nUn trou de 6 mm\n'));
});

test('back from the first question returns to the idea with the answers kept', T, async (t) => {
  const page = await env.open(t, { stored: box({ index: 0, picks: { style: 'Low-poly' } }) });
  await page.click('#backBtn');
  assert.equal(await page.locator('#desc').inputValue(), 'Une boîte à thé');
  const rec = await storedRecord(page);
  assert.equal(rec.phase, 'intro');
  assert.deepEqual(rec.picks, { style: 'Low-poly' });
});

test('exact dimensions show with their choice and keep their values', T, async (t) => {
  const page = await env.open(t, { stored: box({ index: SIZE }) });
  assert.equal(await page.locator('[data-dim]').count(), 0);
  await page.click('[data-option="3"]');
  assert.deepEqual(await page.locator('.dimension-grid label').allTextContents(), ['Largeur', 'Profondeur', 'Hauteur']);
  assert.equal(await page.locator('.select-extra > label').textContent(), 'Dimensions précises, en millimètres (mm)');
  assert.equal(await page.locator('.select-extra small').textContent(), 'Laisse vide une dimension que tu ne connais pas encore.');
  const x = page.locator('[data-dim="x"]');
  assert.deepEqual(await x.evaluate((el) => [el.type, el.min, el.max, el.step, el.inputMode, el.placeholder]), ['number', '1', '10000', '1', 'decimal', 'Ex. 80']);
  await x.fill('80');
  await page.locator('[data-dim="z"]').fill('12.50');
  assert.equal(await inspectorValue(page, 'Taille'), 'Dimensions exactes');
  assert.deepEqual((await storedRecord(page)).customDims, { x: '80', y: '', z: '12.50' });
  await page.click('[data-option="1"]');
  assert.equal(await page.locator('[data-dim]').count(), 0);
  await page.click('[data-option="3"]');
  assert.equal(await x.inputValue(), '80');
  assert.equal(await page.locator('[data-dim="z"]').inputValue(), '12.50');
  await page.locator('[data-dim="y"]').pressSequentially('1e');
  assert.equal((await storedRecord(page)).customDims.y, '', 'a field that holds no number stores empty text');
  await page.click('#nextBtn');
  await page.click('#backBtn');
  assert.equal(await x.inputValue(), '80');
});

test('a decimal comma goes into a dimension field as a point, typed or pasted', T, async (t) => {
  const page = await env.open(t, {
    stored: box({ index: SIZE, picks: { size: 'Dimensions exactes' } }),
    context: { permissions: ['clipboard-read', 'clipboard-write'] },
  });
  const x = page.locator('[data-dim="x"]');
  const rows = [
    ['typed', async () => x.pressSequentially('12,5'), '12.5'],
    ['pasted', async () => {
      await page.evaluate(() => navigator.clipboard.writeText('3,25'));
      await x.focus();
      await page.keyboard.press('ControlOrMeta+V');
    }, '3.25'],
    ['a comma after a point leaves the number', async () => x.pressSequentially('1.5,'), '1.5'],
  ];
  for (const [name, act, stored] of rows) {
    await t.test(name, async () => {
      await x.fill('');
      await act();
      assert.equal(await x.inputValue(), stored);
      assert.equal((await storedRecord(page)).customDims.x, stored);
    });
  }
});

test('notes are stored as typed, even emptied, and never count as a choice', T, async (t) => {
  const page = await env.open(t, { stored: box({ index: LAST }) });
  assert.equal(await page.locator('label[for="notesArea"]').textContent(), 'Mes précisions complémentaires');
  assert.equal(await page.locator('.select-extra small').textContent(), 'Tu peux laisser ce champ vide.');
  await page.fill('#notesArea', '  deux espaces\n');
  assert.equal((await storedRecord(page)).picks.notes, '  deux espaces\n');
  assert.equal(await page.locator('#inspector .muted-small').textContent(), '0 choix');
  await page.fill('#notesArea', '');
  assert.deepEqual((await storedRecord(page)).picks, { notes: '' });
});
