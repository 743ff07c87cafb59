// The idea screen: suggestion line, sample chips, category picker and start.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { useBrowser, storedRecord, record, inspectorValue, counter, LIMIT } from './support.js';

const env = useBrowser();
const T = LIMIT;
const HINT = '✦ TIVAL détecte automatiquement le type de création.';
const REFUSAL = 'Décris ton idée en au moins quelques mots pour commencer.';

test('the suggestion line shows the category past three characters', T, async (t) => {
  const page = await env.open(t);
  const rows = [
    ['empty', '', false],
    ['three characters', 'vas', false],
    ['three characters within spaces and line breaks', '  \nvas \n\t', false],
    ['four characters', 'vase', true],
    ['four characters after spaces', '   vase', true],
  ];
  for (const [name, text, shown] of rows) {
    await t.test(name, async () => {
      await page.fill('#desc', text);
      const line = page.locator('#detected');
      if (shown) {
        assert.equal(await line.locator('span').first().innerText(), 'Catégorie suggérée :');
        assert.equal(await line.locator('.detect-pill').innerText(), 'Décoration');
        assert.equal(await page.locator('#changeCategory').innerText(), 'Changer');
      } else {
        assert.equal(await line.innerText(), HINT);
        assert.equal(await page.locator('#changeCategory').count(), 0);
      }
    });
  }
});

test('start is refused under eight characters and accepted from eight', T, async (t) => {
  const page = await env.open(t);
  const rows = [
    ['seven characters', 'abcdefg', false],
    ['a short word within spaces', '   chat    \n\n   ', false],
    ['eight characters', 'abcdefgh', true],
  ];
  for (const [name, text, starts] of rows) {
    await t.test(name, async () => {
      await page.fill('#desc', text);
      await page.click('#startBtn');
      if (!starts) {
        assert.equal(await page.locator('#introError').innerText(), REFUSAL);
        assert.ok(await page.locator('#desc').evaluate((el) => el === document.activeElement));
        assert.equal((await storedRecord(page)).phase, 'intro');
      } else {
        assert.deepEqual(await counter(page), [1, 15]);
        const rec = await storedRecord(page);
        assert.equal(rec.phase, 'quiz');
        assert.equal(rec.category, 'autre');
      }
    });
  }
});

test('typing keeps a shown error, a chip empties it', T, async (t) => {
  const page = await env.open(t);
  await page.click('#startBtn');
  assert.equal(await page.locator('#introError').innerText(), REFUSAL);
  await page.fill('#desc', 'une idée plus longue');
  assert.equal(await page.locator('#introError').innerText(), REFUSAL);
  await page.click('[data-example="2"]');
  assert.equal(await page.locator('#introError').innerText(), '');
});

// How the refusal reaches a screen reader: an alert, tied to the field it
// is about for as long as it is shown.
const errorState = (page) => page.evaluate(() => {
  const field = document.querySelector('#desc');
  const error = document.querySelector('#introError');
  return { role: error.getAttribute('role'), text: error.textContent, invalid: field.getAttribute('aria-invalid'), describedBy: field.getAttribute('aria-describedby') };
});

test('a refusal is announced and named by the field until a chip clears it', T, async (t) => {
  const page = await env.open(t);
  assert.deepEqual(await errorState(page), { role: 'alert', text: '', invalid: null, describedBy: null });
  await page.click('#startBtn');
  const shown = { role: 'alert', text: REFUSAL, invalid: 'true', describedBy: 'introError' };
  assert.deepEqual(await errorState(page), shown);
  await page.fill('#desc', 'une idée plus longue');
  assert.deepEqual(await errorState(page), shown, 'typing keeps the error, as it keeps its text');
  await page.click('[data-example="1"]');
  assert.deepEqual(await errorState(page), { role: 'alert', text: '', invalid: null, describedBy: null });
});

// The suggestion line is a polite live region: each change of its text is
// read, so it changes only when its text does, not at each keystroke.
test('the suggestion line is rewritten only when its text changes', T, async (t) => {
  const page = await env.open(t);
  assert.equal(await page.locator('#detected').getAttribute('aria-live'), 'polite');
  await page.evaluate(() => {
    window.rewrites = [];
    new MutationObserver(() => window.rewrites.push(document.querySelector('#detected').textContent))
      .observe(document.querySelector('#detected'), { childList: true, subtree: true, characterData: true });
  });
  await page.locator('#desc').pressSequentially('Un beau chien');
  assert.deepEqual(await page.evaluate(() => window.rewrites), [
    'Catégorie suggérée :Autre projet 3DChanger',
    'Catégorie suggérée :Figurine / sculptureChanger',
  ]);
});

test('a sample chip replaces the idea and forces its category', T, async (t) => {
  const page = await env.open(t);
  const chips = await page.locator('.chips .chip').allInnerTexts();
  assert.deepEqual(chips, [
    'Un chien réaliste assis, imprimable en PLA', 'Un support de téléphone de bureau',
    'Une boîte avec couvercle pour des cartes', 'Un petit vase décoratif géométrique',
    'Une voiture de course miniature', 'Une maison médiévale pour un diorama',
  ]);
  await page.fill('#desc', 'un texte tapé à la main');
  await page.click('[data-example="4"]');
  assert.equal(await page.locator('#desc').inputValue(), 'Une voiture de course miniature');
  assert.equal(await page.locator('.detect-pill').innerText(), 'Véhicule / maquette');
  assert.equal(await inspectorValue(page, 'Catégorie'), 'Véhicule / maquette');
  await page.fill('#desc', 'Un dragon qui crache du feu');
  assert.equal(await page.locator('.detect-pill').innerText(), 'Véhicule / maquette');
  let rec = await storedRecord(page);
  assert.deepEqual([rec.description, rec.category, rec.forceCategory], ['Un dragon qui crache du feu', 'vehicule', true]);
  await page.click('[data-example="0"]');
  await page.click('#startBtn');
  assert.deepEqual(await counter(page), [1, 17]);
  rec = await storedRecord(page);
  assert.deepEqual([rec.phase, rec.category], ['quiz', 'figurine']);
});

test('the category picker opens, marks the active choice, chooses and closes', T, async (t) => {
  const page = await env.open(t);
  await page.fill('#desc', 'une boîte à bijoux');
  await page.click('#changeCategory');
  const picker = page.locator('#categoryPicker');
  assert.equal(await picker.locator('.example-label').innerText(), 'CHANGER LA CATÉGORIE');
  assert.deepEqual(await picker.locator('.category-choice').allInnerTexts(), [
    'Figurine / sculpture', 'Objet pratique', 'Boîte / rangement', 'Décoration',
    'Pièce mécanique', 'Véhicule / maquette', 'Architecture / décor', 'Autre projet 3D',
  ]);
  assert.deepEqual(await picker.locator('.category-choice.active').allInnerTexts(), ['Boîte / rangement']);
  await page.click('#changeCategory');
  assert.equal(await picker.innerHTML(), '', 'Changer closes an open picker');
  await page.click('#changeCategory');
  await page.click('[data-category="mecanique"]');
  assert.equal(await picker.innerHTML(), '');
  assert.equal(await page.locator('.detect-pill').innerText(), 'Pièce mécanique');
  assert.equal(await inspectorValue(page, 'Catégorie'), 'Pièce mécanique');
  await page.click('#changeCategory');
  assert.deepEqual(await picker.locator('.category-choice.active').allInnerTexts(), ['Pièce mécanique']);
  await page.locator('#desc').press('End');
  await page.keyboard.type('s');
  assert.equal(await picker.innerHTML(), '', 'typing closes the picker');
  assert.equal(await page.locator('.detect-pill').innerText(), 'Pièce mécanique');
  const rec = await storedRecord(page);
  assert.deepEqual([rec.category, rec.forceCategory], ['mecanique', true]);
});

test('starting again keeps earlier answers, drops the prompt and disables the third step', T, async (t) => {
  const page = await env.open(t, {
    stored: record({
      phase: 'quiz', description: 'Un vase bleu', index: 3, picks: { style: 'Low-poly' },
      generatedText: 'ancien prompt', previouslyGenerated: true,
    }),
  });
  assert.equal(await page.locator('[data-nav="result"]').isDisabled(), false);
  await page.click('[data-nav="intro"]');
  await page.click('#startBtn');
  assert.deepEqual(await counter(page), [1, 16]);
  assert.equal(await page.locator('.option.selected .option-name').innerText(), 'Low-poly');
  assert.equal(await page.locator('[data-nav="result"]').isDisabled(), true);
  const rec = await storedRecord(page);
  assert.deepEqual([rec.index, rec.generatedText, rec.previouslyGenerated, rec.category], [0, '', false, 'deco']);
  assert.deepEqual(rec.picks, { style: 'Low-poly' });
});
