// The short version of the prompt for text-to-3D services: its text for
// each kind of record, as the result screen shows it, what random records
// give, and its card.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { useBrowser, record, reload, storedRecord, watchToasts, LIMIT, random, randomText, RANDOM_DIMS, CATEGORIES, optionLists } from './support.js';

const env = useBrowser();
const T = LIMIT;

const PRINTABLE = 'Un seul objet 3D, maillage propre et fermé, imprimable en 3D.';
const DIGITAL = 'Un seul objet 3D, maillage propre.';

// The short version and its count, for a finished project holding `fields`.
async function shortOf(page, fields) {
  await reload(page, record({ phase: 'result', previouslyGenerated: true, ...fields }));
  return {
    text: await page.locator('#shortPrompt').inputValue(),
    count: await page.locator('#shortCount').textContent(),
  };
}

// No surrogate pair of the text is split.
const wellFormed = (text) => !/[\uD800-\uDBFF](?![\uDC00-\uDFFF])|(?<![\uD800-\uDBFF])[\uDC00-\uDFFF]/.test(text);

// A dog figurine with every question answered, and the piece each answer gives.
const dogIdea = 'Un chien réaliste assis, imprimable en PLA';
const dog = { description: dogIdea, category: 'figurine', forceCategory: true };
const dogAnswers = {
  style: 'Très réaliste', shape: 'Formes arrondies', figurine_pose: 'Assis / posé', figurine_expression: 'Adorable / mignon',
  figurine_base: 'L’IA choisit', size: 'Moyen · ~10 cm', details: 'Détaillé', surface: 'À définir par l’IA',
  printer: 'Bambu Lab A1 Mini', material: 'PLA', supports: 'Supports autorisés', assembly: 'Une seule pièce',
  colors: 'Couleurs à définir par l’IA', fidelity: 'Photo de référence', format: 'STL', target: 'IA texte → modèle 3D',
  notes: 'Graver « REX »\nsur le socle.',
};
const DOG = {
  subject: 'Un chien réaliste assis, imprimable en PLA.',
  category: 'Catégorie : Figurine / sculpture (Assis / posé, Adorable / mignon, L’IA choisit).',
  bare: 'Catégorie : Figurine / sculpture.',
  style: 'Style : Très réaliste.',
  size: 'Taille : Moyen · ~10 cm.',
  shape: 'Silhouette : Formes arrondies.',
  details: 'Détails : Détaillé.',
  surface: 'Surface : À définir par l’IA.',
  colors: 'Couleurs : Couleurs à définir par l’IA.',
  note: 'Note : Graver « REX » sur le socle.',
};
const answered = (picks) => ({ ...dog, picks: { ...dogAnswers, ...picks } });
const pieces = (...list) => list.join(' ');

// Notes of n sentences of 19 characters: 12 still fit with everything else
// (591 characters), 13 push out the colours, 15 the surface too, 18 the
// details and the shape, and from 19 on the notes go as well.
const longNotes = (n) => 'Prévoir un aimant. '.repeat(n);
const notesText = (n) => 'Note : ' + longNotes(n).trim();

// After everything else has gone, an idea of 429 characters with its period
// still overflows by the category's answers (48 characters), and fits without them.
const longDogIdea = 'Un chien de berger assis, la queue enroulée autour des pattes, '.repeat(8).slice(0, 429).trim();

// A vase without answers: 86 characters follow the idea, so an idea too long
// keeps at most 600 − 86 − 1 = 513 of its characters, then "…".
const vase = { category: 'deco', forceCategory: true };
const VASE_REST = ' Catégorie : Décoration. ' + PRINTABLE;
const spiral = 'Un vase ' + 'torsadé en spirale, '.repeat(60);
const unbroken = 'Un vase ' + 'x'.repeat(2000);
// 51 240 characters
const fiftyKB = 'Un dragon de cristal '.repeat(2440);

test('the short version of each kind of record', T, async (t) => {
  const rows = [
    {
      name: 'every piece present, in order, answers character for character',
      fields: answered(),
      expected: pieces(DOG.subject, DOG.category, DOG.style, DOG.size, DOG.shape, DOG.details, DOG.surface, DOG.colors, DOG.note, PRINTABLE),
    },
    {
      name: 'no answer at all: the idea, the category, the closing',
      fields: { description: 'Un vase' },
      expected: 'Un vase. Catégorie : Décoration. ' + PRINTABLE,
    },
    {
      name: 'digital use only: a mesh, nothing printable',
      fields: { description: 'Un vase', picks: { printer: 'Usage numérique uniquement' } },
      expected: 'Un vase. Catégorie : Décoration. ' + DIGITAL,
    },
    {
      name: 'a printer not decided yet: printable',
      fields: { description: 'Un vase', picks: { printer: 'Pas encore décidé' } },
      expected: 'Un vase. Catégorie : Décoration. ' + PRINTABLE,
    },
    {
      name: 'exact dimensions, all three axes, read as the prompt reads them',
      fields: { description: 'Un vase', picks: { size: 'Dimensions exactes' }, customDims: { x: '80', y: '120.50', z: '1e3' } },
      expected: 'Un vase. Catégorie : Décoration. Dimensions : 80 × 120.5 × 1000 mm (largeur × profondeur × hauteur). ' + PRINTABLE,
    },
    {
      name: 'exact dimensions, one valid axis among an empty one and a decimal comma',
      fields: { description: 'Un vase', picks: { size: 'Dimensions exactes' }, customDims: { x: '', y: ' 12.50 ', z: '80,5' } },
      expected: 'Un vase. Catégorie : Décoration. Dimensions : ? × 12.5 × ? mm (largeur × profondeur × hauteur). ' + PRINTABLE,
    },
    {
      name: 'exact dimensions, no valid axis: no size at all',
      fields: { description: 'Un vase', picks: { size: 'Dimensions exactes' }, customDims: { x: '', y: '0', z: '-5' } },
      expected: 'Un vase. Catégorie : Décoration. ' + PRINTABLE,
    },
    {
      name: 'a preset size ignores the exact dimensions still stored',
      fields: { description: 'Un vase', picks: { size: 'Grand · ~15 cm' }, customDims: { x: '80', y: '90', z: '100' } },
      expected: 'Un vase. Catégorie : Décoration. Taille : Grand · ~15 cm. ' + PRINTABLE,
    },
    {
      name: 'notes on several lines with a final period: one line, no second period',
      fields: { description: 'Un vase', picks: { notes: '  Graver REX\n\nsur le\tsocle.  \n' } },
      expected: 'Un vase. Catégorie : Décoration. Note : Graver REX sur le socle. ' + PRINTABLE,
    },
    {
      name: 'notes without a final period get one',
      fields: { description: 'Un vase', picks: { notes: 'Un trou de 6 mm à l’arrière' } },
      expected: 'Un vase. Catégorie : Décoration. Note : Un trou de 6 mm à l’arrière. ' + PRINTABLE,
    },
    {
      name: 'notes of white space only: no note',
      fields: { description: 'Un vase', picks: { notes: ' \n\t ' } },
      expected: 'Un vase. Catégorie : Décoration. ' + PRINTABLE,
    },
    {
      name: 'an idea ending with "!" gets no period',
      fields: { description: 'Un dragon qui crache du feu !', picks: { style: 'Low-poly' } },
      expected: 'Un dragon qui crache du feu ! Catégorie : Figurine / sculpture. Style : Low-poly. ' + PRINTABLE,
    },
    {
      name: 'an idea on several lines ending with "…": one line, no period',
      fields: { description: '  Un vase\n   torsadé…\n' },
      expected: 'Un vase torsadé… Catégorie : Décoration. ' + PRINTABLE,
    },
    {
      name: 'an empty idea',
      fields: { description: '' },
      expected: 'Objet 3D. Catégorie : Autre projet 3D. ' + PRINTABLE,
    },
    {
      name: 'an idea of white space only',
      fields: { description: ' \n\t ', picks: { other_priority: 'Utilité pratique' } },
      expected: 'Objet 3D. Catégorie : Autre projet 3D (Utilité pratique). ' + PRINTABLE,
    },
    {
      name: 'the category\'s answers: in catalogue order, the unanswered and another category\'s left out',
      fields: { description: 'Un coffret', category: 'boite', forceCategory: true, picks: { box_inside: 'Plusieurs compartiments', figurine_pose: 'Debout', box_lid: '' } },
      expected: 'Un coffret. Catégorie : Boîte / rangement (Plusieurs compartiments). ' + PRINTABLE,
    },
    {
      name: 'a category key outside the table asks nothing of its own',
      fields: { description: 'Un vase', category: 'inconnue', forceCategory: true, picks: { other_priority: 'Utilité pratique' } },
      expected: 'Un vase. Catégorie : Autre projet 3D. ' + PRINTABLE,
    },
    {
      name: 'notes of 12 sentences still fit with everything',
      fields: answered({ notes: longNotes(12) }),
      expected: pieces(DOG.subject, DOG.category, DOG.style, DOG.size, DOG.shape, DOG.details, DOG.surface, DOG.colors, notesText(12), PRINTABLE),
    },
    {
      name: 'long notes push out the colours first',
      fields: answered({ notes: longNotes(13) }),
      expected: pieces(DOG.subject, DOG.category, DOG.style, DOG.size, DOG.shape, DOG.details, DOG.surface, notesText(13), PRINTABLE),
    },
    {
      name: 'longer notes push out the colours, the surface, the details and the shape',
      fields: answered({ notes: longNotes(18) }),
      expected: pieces(DOG.subject, DOG.category, DOG.style, DOG.size, notesText(18), PRINTABLE),
    },
    {
      name: 'notes too long to keep go too',
      fields: answered({ notes: longNotes(19) }),
      expected: pieces(DOG.subject, DOG.category, DOG.style, DOG.size, PRINTABLE),
    },
    {
      name: 'the category\'s answers go last, before the idea is cut',
      fields: answered({ notes: longNotes(19) }),
      description: longDogIdea,
      expected: pieces(longDogIdea + '.', DOG.bare, DOG.style, DOG.size, PRINTABLE),
    },
    {
      name: 'a long idea is cut at its last space among the last 30 characters kept',
      fields: { ...vase, description: spiral },
      expected: spiral.slice(0, 507) + '…' + VASE_REST,
    },
    {
      name: 'an idea without a space near the cut keeps all 513 characters',
      fields: { ...vase, description: unbroken },
      expected: unbroken.slice(0, 513) + '…' + VASE_REST,
    },
    {
      name: 'an idea of emoji: the cut at 513 would split a pair, 512 are kept',
      fields: { ...vase, description: '🐉'.repeat(400) },
      expected: '🐉'.repeat(256) + '…' + VASE_REST,
    },
    {
      name: 'an idea of emoji after one letter: the cut at 513 falls between pairs',
      fields: { ...vase, description: 'a' + '🐉'.repeat(400) },
      expected: 'a' + '🐉'.repeat(256) + '…' + VASE_REST,
    },
    {
      name: 'an idea of 50 KB',
      fields: { ...vase, description: fiftyKB },
      expected: fiftyKB.slice(0, 506) + '…' + VASE_REST,
    },
    {
      name: 'a stored answer too long for every rule: the whole text is cut to 599 characters and "…"',
      fields: { ...vase, description: 'Un vase', picks: { style: 'S'.repeat(700) } },
      expected: ('… Catégorie : Décoration. Style : ' + 'S'.repeat(700)).slice(0, 599) + '…',
    },
    {
      name: 'the same with an answer of emoji: no pair split',
      fields: { ...vase, description: 'Un vase', picks: { style: '🐉'.repeat(400) } },
      expected: '… Catégorie : Décoration. Style : ' + '🐉'.repeat(282) + '…',
    },
  ];
  const page = await env.open(t);
  for (const row of rows) {
    await t.test(row.name, async () => {
      const fields = row.description ? { ...row.fields, description: row.description } : row.fields;
      const { text, count } = await shortOf(page, fields);
      assert.equal(text, row.expected);
      assert.ok(text.length <= 600 && wellFormed(text), `${text.length} characters`);
      assert.equal(count, `${text.length} / 600 caractères`);
    });
  }
});

test('seeded random records: at most 600 characters, the idea whole or cut with "…", the same text at every drawing', LIMIT, async (t) => {
  const page = await env.open(t);
  const lists = await optionLists(page);
  assert.equal(Object.keys(lists).length, 29, `options read for ${Object.keys(lists).join(', ')}`);
  const next = random(20);
  const one = (list) => list[Math.floor(next() * list.length)];
  for (let n = 0; n < 40; n++) {
    const picks = {};
    for (const [id, values] of Object.entries(lists)) if (next() < 0.7) picks[id] = one(values);
    picks.notes = randomText(next, 1500);
    const fields = {
      description: randomText(next, n % 10 === 0 ? 60000 : 2500),
      category: one(CATEGORIES), forceCategory: true, picks,
      customDims: { x: one(RANDOM_DIMS), y: one(RANDOM_DIMS), z: one(RANDOM_DIMS) },
    };
    await t.test(`record ${n}`, async () => {
      const { text: shown, count } = await shortOf(page, fields);
      assert.ok(shown.length <= 600, `${shown.length} characters`);
      assert.ok(wellFormed(shown), 'no split pair');
      assert.equal(count, `${shown.length} / 600 caractères`);
      const idea = fields.description.replace(/\s+/g, ' ').trim() || 'Objet 3D';
      const head = shown.slice(0, shown.indexOf(' Catégorie : '));
      const whole = head === idea || head === idea + '.';
      assert.ok(whole || (head.endsWith('…') && idea.startsWith(head.slice(0, -1))), `the idea whole or cut: ${head.slice(-40)}`);
      assert.ok(shown.endsWith(PRINTABLE) || shown.endsWith(DIGITAL), 'the closing ends it');
      await page.click('#refreshPrompt');
      assert.equal(await page.locator('#shortPrompt').inputValue(), shown, 'drawn again');
    });
  }
});

const finished = (fields) => record({
  phase: 'result', previouslyGenerated: true, description: 'Un chien assis', category: 'figurine', forceCategory: true,
  picks: { style: 'Low-poly', figurine_pose: 'Assis / posé', notes: 'Graver REX' }, ...fields,
});
const FINISHED_SHORT = 'Un chien assis. Catégorie : Figurine / sculpture (Assis / posé). Style : Low-poly. Note : Graver REX. ' + PRINTABLE;

test('the card: its texts, read-only, its place and what it is tied to', T, async (t) => {
  const page = await env.open(t, { stored: finished() });
  const card = page.locator('.short-panel');
  assert.equal(await card.locator('h2').textContent(), 'VERSION COURTE · SERVICE TEXTE → 3D');
  assert.equal(await card.locator('#shortNote').textContent(), 'Pour les services texte → 3D qui limitent la longueur du prompt : 600 caractères au plus.');
  assert.equal(await page.locator('#shortPrompt').inputValue(), FINISHED_SHORT);
  assert.equal(await page.locator('#shortCount').textContent(), `${FINISHED_SHORT.length} / 600 caractères`);
  assert.equal(await page.locator('#copyShort').textContent(), 'Copier la version courte');
  const area = await page.locator('#shortPrompt').evaluate((el) => ({
    readOnly: el.readOnly, spellcheck: el.getAttribute('spellcheck'),
    label: el.getAttribute('aria-labelledby'), described: el.getAttribute('aria-describedby').split(' '),
  }));
  assert.deepEqual(area, { readOnly: true, spellcheck: 'false', label: 'shortTitle', described: ['shortNote', 'shortCount'] });
  assert.equal(await page.locator('#shortTitle').textContent(), 'VERSION COURTE · SERVICE TEXTE → 3D');
  // between the prompt's panel and the callout; its title a level below the screen's heading
  const order = await page.evaluate(() => [...document.querySelectorAll('.results > *')].map((el) => el.className || el.tagName));
  assert.deepEqual(order.slice(order.indexOf('result-panel')), ['result-panel', 'result-panel short-panel', 'result-panel image-panel', 'callout', 'check-link', 'DIV']);
  const headings = await page.evaluate(() => [...document.querySelectorAll('#main h1, #main h2')].map((h) => h.tagName));
  assert.equal(headings[0], 'H1');
  assert.equal(headings.at(-1), 'H2');
  await page.locator('#shortPrompt').press('x');
  assert.equal(await page.locator('#shortPrompt').inputValue(), FINISHED_SHORT, 'typing changes nothing');
});

test('the card follows the answers, not the prompt\'s edits, and is never stored', T, async (t) => {
  const page = await env.open(t, { stored: finished() });
  await page.fill('#promptArea', 'Mon prompt à moi');
  assert.equal(await page.locator('#shortPrompt').inputValue(), FINISHED_SHORT, 'editing the prompt leaves it');
  await page.click('#refreshPrompt');
  assert.equal(await page.locator('#shortPrompt').inputValue(), FINISHED_SHORT, 'recomposing draws it again');
  assert.equal(await page.locator('#shortCount').textContent(), `${FINISHED_SHORT.length} / 600 caractères`);
  await page.fill('#promptArea', 'Mon prompt à moi');
  await page.click('#editAnswers');
  await page.fill('#notesArea', 'Graver MAX');
  await page.click('[data-nav="result"]');
  assert.equal(await page.locator('#promptArea').inputValue(), 'Mon prompt à moi', 'the stored prompt stays');
  assert.equal(await page.locator('#shortPrompt').inputValue(), FINISHED_SHORT.replace('REX', 'MAX'), 'the short version takes the new notes');
  const stored = JSON.stringify(await storedRecord(page));
  assert.ok(!stored.includes('Catégorie :'), 'nothing of it in the record');
});

// The path is the prompt's own, whose every fallback has its test: here the
// clipboard, and the two ends of the fallback with the short version selected.
test('copy takes the short version, with the prompt\'s fallbacks', T, async (t) => {
  const rows = [
    { name: 'through the clipboard', context: { permissions: ['clipboard-read', 'clipboard-write'] }, toast: 'Version courte copiée dans le presse-papiers.', clipboard: true },
    { name: 'through the copy command when the clipboard refuses', initScript: () => { navigator.clipboard.writeText = () => Promise.reject(new Error('refused')); }, toast: 'Prompt copié.', selected: true },
    { name: 'by hand when both fail', initScript: () => { Object.defineProperty(Navigator.prototype, 'clipboard', { get: () => undefined }); document.execCommand = () => false; }, toast: 'Sélectionne le texte et utilise Ctrl + C.', selected: true },
  ];
  for (const row of rows) {
    await t.test(row.name, async (t) => {
      const page = await env.open(t, { stored: finished(), context: row.context, initScript: row.initScript });
      await page.fill('#promptArea', 'Texte édité');
      const toasts = await watchToasts(page);
      await page.click('#copyShort');
      assert.equal(await toasts.next(), row.toast);
      if (row.clipboard) assert.equal(await page.evaluate(() => navigator.clipboard.readText()), FINISHED_SHORT);
      if (row.selected) {
        assert.deepEqual(await page.locator('#shortPrompt').evaluate((el) => [document.activeElement === el, el.selectionStart, el.selectionEnd]), [true, 0, FINISHED_SHORT.length]);
      }
    });
  }
});
