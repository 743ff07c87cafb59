// The project record in local storage: what a load makes of stored values,
// resuming, a storage that fails, and two tabs.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { useBrowser, record, earlierRecord, reload, storedRecord, counter, STORAGE_KEY, LIMIT } from './support.js';

const env = useBrowser();
const T = LIMIT;

test('a stored value that is no record gives a fresh project', T, async (t) => {
  const page = await env.open(t);
  const rows = [
    ['JSON null', 'null'], ['a number', '42'], ['a quoted text', '"texte"'], ['true', 'true'], ['false', 'false'],
    ['not JSON', '{phase: quiz'], ['an array', '["quiz"]'], ['empty text', ''],
  ];
  for (const [name, stored] of rows) {
    await t.test(name, async () => {
      await reload(page, stored);
      assert.equal(await page.locator('#desc').inputValue(), '');
      assert.equal(await page.locator('#inspector .muted-small').textContent(), 'Brouillon');
      assert.equal(await page.evaluate((k) => localStorage.getItem(k), STORAGE_KEY), stored, 'loading writes nothing');
      await page.fill('#desc', 'Un vase');
      assert.deepEqual(await storedRecord(page), record({ description: 'Un vase', category: 'deco' }));
    });
  }
});

test('a partly wrong record keeps what is sound', T, async (t) => {
  const page = await env.open(t);
  const quiz = { phase: 'quiz', description: 'Un vase bleu', index: 4 };
  const rows = [
    { name: 'answers null', stored: { ...quiz, picks: null }, picks: {}, dims: { x: '', y: '', z: '' } },
    { name: 'answers as text', stored: { ...quiz, picks: 'Low-poly' }, picks: {} },
    { name: 'answers as a list', stored: { ...quiz, picks: ['Low-poly'] }, picks: {} },
    { name: 'answers that are not text', stored: { ...quiz, picks: { style: 3, shape: 'Formes anguleuses', size: null } }, picks: { shape: 'Formes anguleuses' } },
    { name: 'dimensions without y', stored: { ...quiz, customDims: { x: '80', z: '5' } }, dims: { x: '80', y: '', z: '5' } },
    { name: 'no dimensions', stored: { ...quiz }, dims: { x: '', y: '', z: '' } },
    { name: 'a position that is not a whole number', stored: { ...quiz, index: 'deux' }, at: 1 },
    { name: 'a negative position', stored: { ...quiz, index: -3 }, at: 1 },
    { name: 'an idea that is not text', stored: { phase: 'quiz', description: 12 }, at: 1, description: '' },
    { name: 'a forced flag without a category', stored: { ...quiz, forceCategory: true, category: '' }, total: 16 },
    { name: 'fields unknown to the page are kept', stored: { ...quiz, later: { a: 1 } }, kept: { later: { a: 1 } } },
    { name: 'an English subject is kept', stored: { ...quiz, subjectEn: ' A blue vase\n' }, kept: { subjectEn: ' A blue vase\n' } },
    { name: 'an English subject that is not text', stored: { ...quiz, subjectEn: ['A blue vase'] }, kept: { subjectEn: '' } },
    { name: 'an English subject of null', stored: { ...quiz, subjectEn: null }, kept: { subjectEn: '' } },
  ];
  for (const row of rows) {
    await t.test(row.name, async () => {
      await reload(page, row.stored);
      const position = row.at || 5;
      assert.equal((await counter(page))[0], position);
      if (row.total) assert.equal((await counter(page))[1], row.total);
      // Moving on saves the whole record as the page holds it.
      await page.click('#nextBtn');
      const rec = await storedRecord(page);
      assert.equal(rec.index, position);
      if (row.picks) assert.deepEqual(rec.picks, row.picks);
      if (row.dims) assert.deepEqual(rec.customDims, row.dims);
      if (row.description !== undefined) assert.equal(rec.description, row.description);
      if (row.kept) for (const [k, v] of Object.entries(row.kept)) assert.deepEqual(rec[k], v);
    });
  }
});

test('a record of the nine fields of an earlier version loads as before, its English subject empty', T, async (t) => {
  const earlier = earlierRecord({ phase: 'quiz', description: 'Un vase bleu', index: 4, picks: { style: 'Low-poly' }, later: 'gardé' });
  const page = await env.open(t, { stored: earlier });
  assert.deepEqual(await counter(page), [5, 16]);
  assert.equal(await page.evaluate((k) => localStorage.getItem(k), STORAGE_KEY), JSON.stringify(earlier), 'loading writes nothing');
  await page.click('#nextBtn');
  // The field takes its place after the nine, before the fields the page does not know.
  assert.equal(await page.evaluate((k) => localStorage.getItem(k), STORAGE_KEY),
    JSON.stringify({ ...record({ phase: 'quiz', description: 'Un vase bleu', index: 5, picks: { style: 'Low-poly' } }), later: 'gardé' }));
});

test('a stored project resumes where it was left', T, async (t) => {
  const page = await env.open(t, { stored: record({ phase: 'quiz', description: 'Un robot', index: 6, picks: { style: 'Low-poly' } }) });
  await page.click('[data-option="1"]');
  await page.click('#nextBtn');
  await page.reload();
  assert.deepEqual(await counter(page), [8, 15]);
  await page.click('#backBtn');
  assert.equal(await page.locator('.option.selected .option-name').textContent(), 'Autre imprimante FDM');
});

test('a storage that fails on write: the page works on, and says so only in its notice', T, async (t) => {
  const errors = [];
  const stored = record({ description: 'Le projet stocké', category: 'autre' });
  const page = await env.open(t, {
    stored,
    initScript: () => { Storage.prototype.setItem = () => { throw new DOMException('plein', 'QuotaExceededError'); }; },
  });
  page.on('pageerror', (e) => errors.push(String(e)));
  await page.fill('#desc', 'Un chien en bois');
  await page.click('#startBtn');
  for (let i = 0; i < 20 && await page.locator('#nextBtn').count(); i++) await page.keyboard.press('Enter');
  assert.ok((await page.locator('#promptArea').inputValue()).includes('\nUn chien en bois\n'));
  assert.equal(await page.locator('#toast.show').count(), 0);
  assert.equal(await page.locator('#storageNotice').count(), 1);
  assert.deepEqual(errors, []);
  await page.reload();
  assert.equal(await page.locator('#desc').inputValue(), 'Le projet stocké', 'the last stored state returns');
});

test('a storage that fails on read gives a fresh project', T, async (t) => {
  const page = await env.open(t, {
    stored: record({ description: 'caché' }),
    initScript: () => { Storage.prototype.getItem = () => { throw new DOMException('refusé', 'SecurityError'); }; },
  });
  assert.equal(await page.locator('#desc').inputValue(), '');
  assert.equal(await page.locator('#startBtn').count(), 1);
});

test('two tabs: the last save wins', T, async (t) => {
  const first = await env.open(t);
  const second = await first.context().newPage();
  await second.goto(env.url);
  await first.fill('#desc', 'Idée du premier onglet');
  await second.fill('#desc', 'Idée du second onglet');
  await first.reload();
  assert.equal(await first.locator('#desc').inputValue(), 'Idée du second onglet');
});
