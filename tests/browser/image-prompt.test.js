// The prompt for a reference picture, to be turned into 3D by an image-to-3D
// service: its text for each kind of record, what random records give, and
// its card on the result screen.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { useBrowser, record, reload, storedRecord, random, optionLists, LIMIT, watchToasts } from './support.js';
import {
  wellFormed, dogIdea, DOG, answered, pieces, longNotes, notesText, longDogSubject, vase, spiral, unbroken, randomRecord,
} from './short-records.js';

const env = useBrowser();
const T = LIMIT;

const CLOSING = 'A single object shown whole and centered, three-quarter view from slightly above, on a plain light grey ' +
  'background, soft even studio lighting, no cast shadows, no text, nothing else in the picture.';

// The picture's prompt and its count, for a finished project holding `fields`.
async function imageOf(page, fields) {
  await reload(page, record({ phase: 'result', previouslyGenerated: true, ...fields }));
  return {
    text: await page.locator('#imagePrompt').inputValue(),
    count: await page.locator('#imageCount').textContent(),
  };
}

// After a vase without answers, 220 characters follow the subject, so a
// subject too long keeps at most 600 − 220 − 1 = 379 of its characters.
const VASE_REST = ' Category: Decoration. ' + CLOSING;
// Once everything else has gone, a dog's subject of 320 characters with its
// period overflows by the category's answers, and fits without them.
const dogSubject = longDogSubject.slice(0, 320);

test('the picture\'s prompt for each kind of record: the English short version without a scale, and its own closing', T, async (t) => {
  const alone = (piece) => 'A vase. Category: Decoration. ' + piece + ' ' + CLOSING;
  const bare = 'A vase. Category: Decoration. ' + CLOSING;
  const rows = [
    {
      name: 'every piece present but the size, in order, each answer in English',
      fields: answered(),
      expected: pieces(DOG.subject, DOG.category, DOG.style, DOG.shape, DOG.details, DOG.surface, DOG.colors, DOG.note, CLOSING),
    },
    {
      name: 'without an English subject: the idea as typed',
      fields: answered({}, { subjectEn: '' }),
      expected: pieces(dogIdea + '.', DOG.category, DOG.style, DOG.shape, DOG.details, DOG.surface, DOG.colors, DOG.note, CLOSING),
    },
    { name: 'no idea and no English subject', fields: { description: ' \n ', subjectEn: '' }, expected: '3D object. Category: Other 3D project. ' + CLOSING },
    ...[
      ['no answer at all: the subject, the category, the closing', {}, bare],
      ['the category\'s answers alone', { deco_place: 'Au mur', deco_finish: 'Texturé / sculpté' }, 'A vase. Category: Decoration (Textured / sculpted, Wall-mounted). ' + CLOSING],
      ['the style alone', { style: 'Cartoon / stylisé' }, alone('Style: Cartoon / stylized.')],
      ['a size alone: nothing of it', { size: 'Compact · ~5 cm' }, bare],
      ['the shape alone', { shape: 'Mélange des deux' }, alone('Shape: Rounded and angular forms.')],
      ['the detail level alone', { details: 'Maximum raisonnable' }, alone('Detail level: As detailed as practical.')],
      ['the surface alone', { surface: 'Aspect brut / sculpté' }, alone('Surface: Raw / sculpted look.')],
      ['the colours alone', { colors: 'À peindre après impression' }, alone('Colors: To be painted after printing.')],
      ['notes alone, on one line with a period', { notes: '  Graver REX\n\nsur le\tsocle  \n' }, alone('Note: Graver REX sur le socle.')],
      ['an answer the table does not hold: as stored', { style: 'Néo-gothique', size: 'Énorme' }, alone('Style: Néo-gothique.')],
      ['digital use only: the same closing', { printer: 'Usage numérique uniquement' }, bare],
    ].map(([name, picks, expected]) => ({ name, fields: { ...vase, subjectEn: 'A vase', picks }, expected })),
    {
      name: 'exact dimensions: nothing of them',
      fields: { ...vase, subjectEn: 'A vase', picks: { size: 'Dimensions exactes' }, customDims: { x: '80', y: '120.50', z: '1e3' } },
      expected: bare,
    },
    // Without the size and with a longer closing, the notes push the others
    // out sooner than in the short version.
    {
      name: 'notes of 12 sentences still fit with everything',
      fields: answered({ notes: longNotes(12) }),
      expected: pieces(DOG.subject, DOG.category, DOG.style, DOG.shape, DOG.details, DOG.surface, DOG.colors, notesText(12), CLOSING),
    },
    {
      name: 'long notes push out the colours first',
      fields: answered({ notes: longNotes(13) }),
      expected: pieces(DOG.subject, DOG.category, DOG.style, DOG.shape, DOG.details, DOG.surface, notesText(13), CLOSING),
    },
    {
      name: 'then the surface',
      fields: answered({ notes: longNotes(15) }),
      expected: pieces(DOG.subject, DOG.category, DOG.style, DOG.shape, DOG.details, notesText(15), CLOSING),
    },
    {
      name: 'then the details',
      fields: answered({ notes: longNotes(16) }),
      expected: pieces(DOG.subject, DOG.category, DOG.style, DOG.shape, notesText(16), CLOSING),
    },
    {
      name: 'then the shape',
      fields: answered({ notes: longNotes(18) }),
      expected: pieces(DOG.subject, DOG.category, DOG.style, notesText(18), CLOSING),
    },
    {
      name: 'then the notes',
      fields: answered({ notes: longNotes(20) }),
      expected: pieces(DOG.subject, DOG.category, DOG.style, CLOSING),
    },
    {
      name: 'the category\'s answers go last, before the subject is cut',
      fields: answered({ notes: longNotes(20) }, { subjectEn: dogSubject }),
      expected: pieces(dogSubject + '.', DOG.bare, DOG.style, CLOSING),
    },
    {
      name: 'a long English subject is cut at its last space among the last 30 characters kept',
      fields: { ...vase, subjectEn: spiral },
      expected: spiral.slice(0, 376) + '…' + VASE_REST,
    },
    {
      name: 'a subject without a space near the cut keeps all 379 characters',
      fields: { ...vase, subjectEn: unbroken },
      expected: unbroken.slice(0, 379) + '…' + VASE_REST,
    },
    {
      name: 'a subject of emoji: the cut at 379 would split a pair, 378 are kept',
      fields: { ...vase, subjectEn: '🐉'.repeat(400) },
      expected: '🐉'.repeat(189) + '…' + VASE_REST,
    },
    {
      name: 'a stored answer too long for every rule: the whole text is cut to 599 characters and "…"',
      fields: { ...vase, subjectEn: 'A vase', picks: { style: 'S'.repeat(700) } },
      expected: ('… Category: Decoration. Style: ' + 'S'.repeat(700)).slice(0, 599) + '…',
    },
  ];
  const page = await env.open(t);
  for (const row of rows) {
    await t.test(row.name, async () => {
      const { text, count } = await imageOf(page, row.fields);
      assert.equal(text, row.expected);
      assert.ok(text.length <= 600 && wellFormed(text), `${text.length} characters`);
      assert.equal(count, `${text.length} / 600 caractères`);
    });
  }
});

test('seeded random records: at most 600 characters, no scale, the subject whole or cut, the closing last', LIMIT, async (t) => {
  const page = await env.open(t);
  const offered = await optionLists(page);
  const next = random(27);
  for (let n = 0; n < 30; n++) {
    const fields = randomRecord(next, offered, n);
    const { subjectEn } = fields;
    await t.test(`record ${n}`, async () => {
      const { text, count } = await imageOf(page, fields);
      assert.ok(text.length <= 600 && wellFormed(text), `${text.length} characters`);
      assert.equal(count, `${text.length} / 600 caractères`);
      const collapse = (s) => s.replace(/\s+/g, ' ').trim();
      const subject = collapse(subjectEn) || collapse(fields.description) || '3D object';
      const head = text.slice(0, text.indexOf(' Category: '));
      assert.ok(head === subject || head === subject + '.' || (head.endsWith('…') && subject.startsWith(head.slice(0, -1))),
        `the subject whole or cut: ${head.slice(-40)}`);
      assert.ok(!/ (Size|Dimensions): /.test(text.slice(head.length)), 'no scale');
      assert.ok(text.endsWith(' ' + CLOSING), 'the closing ends it');
    });
  }
});

const finished = (fields) => record({
  phase: 'result', previouslyGenerated: true, description: 'Un chien assis', category: 'figurine', forceCategory: true,
  picks: { style: 'Low-poly', size: 'Moyen · ~10 cm', figurine_pose: 'Assis / posé' }, ...fields,
});
const IMAGE = 'Un chien assis. Category: Figurine / sculpture (Sitting / resting). Style: Low-poly. ' + CLOSING;
const withSubject = (subject) => subject + IMAGE.slice('Un chien assis'.length);

const card = (page) => page.evaluate(() => ({
  text: document.querySelector('#imagePrompt').value,
  count: document.querySelector('#imageCount').textContent,
}));

test('the picture\'s card: its texts, its place between the short version and "À savoir", and the same text in either language', T, async (t) => {
  const page = await env.open(t, { stored: finished() });
  // Named by its title, whose arrow is not read.
  const area = page.getByRole('textbox', { name: 'PROMPT D’IMAGE · IMAGE 3D', exact: true });
  assert.deepEqual(await area.evaluate((el) => {
    const cardOf = el.closest('.result-panel');
    const heading = cardOf.querySelector('h2');
    const order = (a, b) => !!(a.compareDocumentPosition(b) & Node.DOCUMENT_POSITION_FOLLOWING);
    return {
      id: el.id, readOnly: el.readOnly, lang: el.lang, heading: heading.textContent,
      line: cardOf.querySelector('p').textContent,
      described: el.getAttribute('aria-describedby').split(' ').map((id) => document.getElementById(id).textContent),
      button: cardOf.querySelector('button').textContent,
      afterTheShortCard: order(document.querySelector('#shortCard'), cardOf),
      beforeTheCallout: order(cardOf, document.querySelector('.callout')),
    };
  }), {
    id: 'imagePrompt', readOnly: true, lang: 'en', heading: 'PROMPT D’IMAGE · IMAGE → 3D',
    line: 'Pour créer d’abord une image de référence, puis la transformer en 3D : les services image → 3D la reconstruisent souvent mieux qu’un texte.',
    described: [
      'Pour créer d’abord une image de référence, puis la transformer en 3D : les services image → 3D la reconstruisent souvent mieux qu’un texte.',
      `${IMAGE.length} / 600 caractères`,
    ],
    button: 'Copier le prompt d’image', afterTheShortCard: true, beforeTheCallout: true,
  });
  assert.deepEqual(await card(page), { text: IMAGE, count: `${IMAGE.length} / 600 caractères` });
  assert.equal(await page.getByRole('heading', { level: 2, name: 'PROMPT D’IMAGE · IMAGE 3D', exact: true }).count(), 1);
  await area.focus();
  await page.keyboard.type('x');
  assert.equal(await area.inputValue(), IMAGE, 'typing changes nothing');
  for (const lang of ['#shortLangEn', '#shortLangFr']) {
    await page.click(lang);
    assert.deepEqual(await card(page), { text: IMAGE, count: `${IMAGE.length} / 600 caractères` }, lang);
  }
  assert.ok(!(await page.locator('#promptArea').inputValue()).includes(CLOSING), 'never in the full prompt');
});

test('the picture\'s text follows the English subject typed, the caret left in the field', T, async (t) => {
  const page = await env.open(t, { stored: finished() });
  await page.click('#shortLangEn');
  await page.evaluate(() => { document.querySelector('#imagePrompt').dataset.drawn = 'before'; });
  const field = page.locator('#subjectEn');
  await field.focus();
  for (const [n, subject] of ['A', 'A ', 'A d', 'A do', 'A dog'].entries()) {
    await page.keyboard.type('A dog'[n]);
    const expected = withSubject(subject.trim());
    assert.deepEqual(await card(page), { text: expected, count: `${expected.length} / 600 caractères` }, `after "${subject}"`);
  }
  assert.deepEqual(await field.evaluate((el) => [el.selectionStart, document.activeElement === el]), [5, true]);
  assert.equal(await page.locator('#imagePrompt').getAttribute('data-drawn'), 'before', 'the card not drawn again');
  const saved = await storedRecord(page);
  assert.equal(saved.subjectEn, 'A dog');
  assert.ok(!JSON.stringify(saved).includes('A single object'), 'the picture\'s text is never stored');
  await field.fill('');
  assert.equal((await card(page)).text, IMAGE, 'emptied: the idea as typed');
  await field.fill('A sitting dog');
  await page.reload();
  assert.equal((await card(page)).text, withSubject('A sitting dog'), 'the subject kept through a reload');
});

// The path is the prompt's own, whose every fallback has its test: here the
// clipboard, and the two ends of the fallback with the picture's prompt selected.
test('copying the picture\'s prompt, its message and the prompt\'s fallbacks', T, async (t) => {
  const copied = withSubject('A sitting dog');
  const rows = [
    { name: 'through the clipboard', context: { permissions: ['clipboard-read', 'clipboard-write'] }, toast: 'Prompt d’image copié dans le presse-papiers.', clipboard: true },
    { name: 'through the copy command when the clipboard refuses', initScript: () => { navigator.clipboard.writeText = () => Promise.reject(new Error('refused')); }, toast: 'Prompt copié.', selected: true },
    { name: 'by hand when both fail', initScript: () => { Object.defineProperty(Navigator.prototype, 'clipboard', { get: () => undefined }); document.execCommand = () => false; }, toast: 'Sélectionne le texte et utilise Ctrl + C.', selected: true },
  ];
  for (const row of rows) {
    await t.test(row.name, async (t) => {
      const page = await env.open(t, { stored: finished({ subjectEn: 'A sitting dog' }), context: row.context, initScript: row.initScript });
      const toasts = await watchToasts(page);
      await page.click('#copyImage');
      assert.equal(await toasts.next(), row.toast);
      if (row.clipboard) assert.equal(await page.evaluate(() => navigator.clipboard.readText()), copied);
      if (row.selected) {
        assert.deepEqual(await page.locator('#imagePrompt').evaluate((el) => [document.activeElement === el, el.selectionStart, el.selectionEnd]), [true, 0, copied.length]);
      }
    });
  }
});
