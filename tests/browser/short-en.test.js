// The short version in English, for the text-to-3D services that read
// English best: its text for each kind of record, every answer's English
// words, what random records give, the language switch and the English
// subject typed on the card.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  useBrowser, record, reload, storedRecord, random, CATEGORIES, optionLists, STORAGE_KEY, LIMIT, watchToasts,
} from './support.js';
import {
  wellFormed, dogIdea, DOG, answered, pieces, longNotes, notesText, longDogSubject, vase, spiral, unbroken, randomRecord,
} from './short-records.js';

const env = useBrowser();
const T = LIMIT;

const LANG_KEY = 'tival_short_lang';
const PRINTABLE = 'One single 3D object, clean watertight mesh, 3D-printable.';
const DIGITAL = 'One single 3D object, clean mesh.';
const FRENCH_PRINTABLE = 'Un seul objet 3D, maillage propre et fermé, imprimable en 3D.';

// The language chosen as a user of this browser chose it before.
const preferEnglish = (page) => page.evaluate((k) => localStorage.setItem(k, 'en'), LANG_KEY);

// The short version and its count, for a finished project holding `fields`.
async function shortOf(page, fields) {
  await reload(page, record({ phase: 'result', previouslyGenerated: true, ...fields }));
  return {
    text: await page.locator('#shortPrompt').inputValue(),
    count: await page.locator('#shortCount').textContent(),
  };
}

// The English names of the categories and of the answers, as the short
// version writes them.
const CATEGORY_NAMES = {
  figurine: 'Figurine / sculpture', pratique: 'Practical object', boite: 'Box / storage', deco: 'Decoration',
  mecanique: 'Mechanical part', vehicule: 'Vehicle / scale model', architecture: 'Architecture / scenery', autre: 'Other 3D project',
};
const ANSWERS = {
  style: { 'Très réaliste': 'Highly realistic', 'Semi-réaliste': 'Semi-realistic', 'Minimaliste': 'Minimalist', 'Cartoon / stylisé': 'Cartoon / stylized', 'Low-poly': 'Low-poly', 'Technique / industriel': 'Technical / industrial' },
  shape: { 'Formes arrondies': 'Rounded forms', 'Formes anguleuses': 'Angular forms', 'Mélange des deux': 'Rounded and angular forms', 'Reproduction fidèle': 'Faithful reproduction' },
  figurine_pose: { 'Debout': 'Standing', 'Assis / posé': 'Sitting / resting', 'En mouvement': 'In motion', 'Pose naturelle': 'Natural pose', 'Selon ma description': 'Pose as described' },
  figurine_expression: { 'Neutre et naturel': 'Neutral and natural', 'Souriant / joyeux': 'Smiling / joyful', 'Sérieux / impressionnant': 'Serious / imposing', 'Adorable / mignon': 'Adorable / cute', 'Conforme à une photo': 'True to a photo' },
  figurine_base: { 'Sans socle': 'No base', 'Socle discret': 'Simple base', 'Socle décoré': 'Decorated base', 'L’IA choisit': 'Any base' },
  box_lid: { 'Boîte ouverte': 'Open box', 'Couvercle indépendant': 'Separate lid', 'Couvercle emboîtable': 'Snap-fit lid', 'Couvercle articulé': 'Hinged lid' },
  box_inside: { 'Un seul espace': 'Single compartment', 'Plusieurs compartiments': 'Several compartments', 'Compartiments personnalisables': 'Customizable compartments', 'Intérieur suivant ma description': 'Interior as described' },
  usage_mount: { 'Simplement posé': 'Free-standing', 'Fixé avec des vis': 'Screw-mounted', 'Clipsé / emboîté': 'Clip-on / snap-fit', 'Suspendu / accroché': 'Hanging', 'À tenir en main': 'Handheld' },
  usage_strength: { 'Décoratif, très léger': 'Decorative, very light use', 'Usage occasionnel': 'Occasional use', 'Usage régulier': 'Regular use', 'Sollicitation importante': 'Heavy load' },
  deco_finish: { 'Lisse et moderne': 'Smooth and modern', 'Texturé / sculpté': 'Textured / sculpted', 'Motifs géométriques': 'Geometric patterns', 'Motifs organiques / naturels': 'Organic / natural patterns', 'Classique / artisanal': 'Classic / handcrafted' },
  deco_place: { 'Sur une étagère': 'For a shelf', 'Sur un bureau / une table': 'For a desk / table', 'Au mur': 'Wall-mounted', 'Suspendue': 'Hanging', 'Dans un décor miniature': 'For a miniature scene' },
  mech_motion: { 'Pièce fixe': 'Fixed part', 'Pièce qui pivote / tourne': 'Pivoting / rotating part', 'Pièce coulissante': 'Sliding part', 'Clip / emboîtement': 'Clip / snap-fit', 'Mécanisme à plusieurs éléments': 'Multi-part mechanism' },
  mech_precision: { 'Dimensions indicatives': 'Approximate dimensions', 'Assemblage courant': 'Standard fit', 'Ajustement précis': 'Precise fit', 'Mesures à reprendre d’une pièce existante': 'Measurements taken from an existing part' },
  vehicle_scale: { 'Miniature décorative': 'Decorative miniature', 'Maquette proportionnelle': 'Scale model', 'Jouet robuste': 'Sturdy toy', 'Modèle très détaillé': 'Highly detailed model' },
  vehicle_parts: { 'Aucune, modèle fixe': 'No moving parts', 'Roues indépendantes': 'Separate wheels', 'Pièces mobiles simples': 'Simple moving parts', 'Plusieurs éléments démontables': 'Several removable parts' },
  arch_style: { 'Architecture réaliste': 'Realistic architecture', 'Diorama stylisé': 'Stylized diorama', 'Façade et extérieur uniquement': 'Facade and exterior only', 'Architecture avec intérieur': 'Architecture with interior', 'Maquette simplifiée': 'Simplified model' },
  arch_detail: { 'Toits, murs et volumes': 'Roofs, walls and volumes', 'Fenêtres, portes et détails': 'Windows, doors and details', 'Environnement et sol': 'Surroundings and ground', 'Équilibre des trois': 'Balance of all three' },
  other_priority: { 'Ressemblance visuelle': 'Visual likeness', 'Utilité pratique': 'Practical use', 'Originalité artistique': 'Artistic originality', 'Solidité et simplicité': 'Sturdiness and simplicity', 'Reproduction fidèle': 'Faithful reproduction' },
  size: { 'Compact · ~5 cm': 'Compact, about 5 cm', 'Moyen · ~10 cm': 'Medium, about 10 cm', 'Grand · ~15 cm': 'Large, about 15 cm' },
  details: { 'Simple': 'Simple', 'Détaillé': 'Detailed', 'Très détaillé': 'Highly detailed', 'Maximum raisonnable': 'As detailed as practical' },
  surface: { 'Lisse': 'Smooth', 'Reliefs et textures': 'Reliefs and textures', 'Aspect brut / sculpté': 'Raw / sculpted look', 'Textures discrètes': 'Subtle textures', 'À définir par l’IA': 'Any finish' },
  colors: { 'Une seule couleur': 'Single color', 'Plusieurs couleurs / pièces': 'Several colors / parts', 'À peindre après impression': 'To be painted after printing', 'Couleurs à définir par l’IA': 'Any colors' },
};
// The questions each category adds, in the questionnaire's order.
const CATEGORY_QUESTIONS = {
  figurine: ['figurine_pose', 'figurine_expression', 'figurine_base'], pratique: ['usage_mount', 'usage_strength'],
  boite: ['box_lid', 'box_inside'], deco: ['deco_finish', 'deco_place'], mecanique: ['mech_motion', 'mech_precision'],
  vehicule: ['vehicle_scale', 'vehicle_parts'], architecture: ['arch_style', 'arch_detail'], autre: ['other_priority'],
};
// The pieces after the category, in their order, with the words that lead them.
const LABELS = [['style', 'Style'], ['size', 'Size'], ['shape', 'Shape'], ['details', 'Detail level'], ['surface', 'Surface'], ['colors', 'Colors']];

// The option values read off the questionnaire, once for the whole file.
let lists;
const options = async (page) => (lists ||= await optionLists(page));

// After a vase without answers, 81 characters follow the subject, so a
// subject too long keeps at most 600 − 81 − 1 = 518 of its characters, then "…".
const VASE_REST = ' Category: Decoration. ' + PRINTABLE;
// 51 340 characters
const fiftyKB = 'A crystal dragon '.repeat(3020);

test('the English short version of each kind of record', T, async (t) => {
  const alone = (piece) => 'A vase. Category: Decoration. ' + piece + ' ' + PRINTABLE;
  const rows = [
    {
      name: 'every piece present, in order, each answer in English',
      fields: answered(),
      expected: pieces(DOG.subject, DOG.category, DOG.style, DOG.size, DOG.shape, DOG.details, DOG.surface, DOG.colors, DOG.note, PRINTABLE),
    },
    {
      name: 'every piece, without an English subject: the idea as typed',
      fields: answered({}, { subjectEn: '' }),
      expected: pieces(dogIdea + '.', DOG.category, DOG.style, DOG.size, DOG.shape, DOG.details, DOG.surface, DOG.colors, DOG.note, PRINTABLE),
    },
    {
      name: 'an English subject of white space only: the idea as typed',
      fields: { ...vase, subjectEn: ' \n\t ' },
      expected: 'Un vase. Category: Decoration. ' + PRINTABLE,
    },
    {
      name: 'an English subject on several lines ending with "!": one line, no period',
      fields: { ...vase, subjectEn: '  A twisted\n  vase!\n' },
      expected: 'A twisted vase! Category: Decoration. ' + PRINTABLE,
    },
    {
      name: 'an English subject ending with "…" gets no period',
      fields: { ...vase, subjectEn: 'A vase…' },
      expected: 'A vase… Category: Decoration. ' + PRINTABLE,
    },
    {
      name: 'no idea and no English subject',
      fields: { description: ' \n ', subjectEn: '' },
      expected: '3D object. Category: Other 3D project. ' + PRINTABLE,
    },
    {
      name: 'an English subject without an idea',
      fields: { description: '', subjectEn: 'A dog' },
      expected: 'A dog. Category: Other 3D project. ' + PRINTABLE,
    },
    {
      name: 'the category is still found in the idea, not in the English subject',
      fields: { description: 'Un vase bleu', subjectEn: 'A blue dog' },
      expected: 'A blue dog. Category: Decoration. ' + PRINTABLE,
    },
    {
      name: 'a category key outside the table: another 3D project, without answers of its own',
      fields: { ...vase, category: 'inconnue', subjectEn: 'A vase', picks: { other_priority: 'Utilité pratique' } },
      expected: 'A vase. Category: Other 3D project. ' + PRINTABLE,
    },
    {
      name: 'no answer at all: the subject, the category, the closing',
      fields: { ...vase, subjectEn: 'A vase' },
      expected: 'A vase. Category: Decoration. ' + PRINTABLE,
    },
    ...[
      ['the category\'s answers alone', { deco_place: 'Au mur', deco_finish: 'Texturé / sculpté' }, 'A vase. Category: Decoration (Textured / sculpted, Wall-mounted). ' + PRINTABLE],
      ['the style alone', { style: 'Cartoon / stylisé' }, alone('Style: Cartoon / stylized.')],
      ['the size alone', { size: 'Compact · ~5 cm' }, alone('Size: Compact, about 5 cm.')],
      ['the shape alone', { shape: 'Mélange des deux' }, alone('Shape: Rounded and angular forms.')],
      ['the detail level alone', { details: 'Maximum raisonnable' }, alone('Detail level: As detailed as practical.')],
      ['the surface alone', { surface: 'Aspect brut / sculpté' }, alone('Surface: Raw / sculpted look.')],
      ['the colours alone', { colors: 'À peindre après impression' }, alone('Colors: To be painted after printing.')],
      ['notes alone, as typed, on one line with a period', { notes: '  Graver REX\n\nsur le\tsocle  \n' }, alone('Note: Graver REX sur le socle.')],
      ['notes ending with "?" get no period', { notes: 'Hollow inside?' }, alone('Note: Hollow inside?')],
      ['notes of white space only: no note', { notes: ' \n\t ' }, 'A vase. Category: Decoration. ' + PRINTABLE],
      ['answers the table does not hold, from a record edited by hand: as stored',
        { style: 'Néo-gothique', size: 'Énorme', deco_finish: 'Doré à la feuille', colors: 'Couleurs à définir par l\'IA' },
        'A vase. Category: Decoration (Doré à la feuille). Style: Néo-gothique. Size: Énorme. Colors: Couleurs à définir par l\'IA. ' + PRINTABLE],
      ['digital use only: a mesh, nothing printable', { printer: 'Usage numérique uniquement' }, 'A vase. Category: Decoration. ' + DIGITAL],
      ['a printer not decided yet: printable', { printer: 'Pas encore décidé' }, 'A vase. Category: Decoration. ' + PRINTABLE],
    ].map(([name, picks, expected]) => ({ name, fields: { ...vase, subjectEn: 'A vase', picks }, expected })),
    {
      name: 'exact dimensions, all three axes, read as the prompt reads them',
      fields: { ...vase, subjectEn: 'A vase', picks: { size: 'Dimensions exactes' }, customDims: { x: '80', y: '120.50', z: '1e3' } },
      expected: 'A vase. Category: Decoration. Dimensions: 80 × 120.5 × 1000 mm (width × depth × height). ' + PRINTABLE,
    },
    {
      name: 'exact dimensions, one valid axis among an empty one and a decimal comma',
      fields: { ...vase, subjectEn: 'A vase', picks: { size: 'Dimensions exactes' }, customDims: { x: '', y: ' 12.50 ', z: '80,5' } },
      expected: 'A vase. Category: Decoration. Dimensions: ? × 12.5 × ? mm (width × depth × height). ' + PRINTABLE,
    },
    {
      name: 'exact dimensions, no valid axis: no size at all',
      fields: { ...vase, subjectEn: 'A vase', picks: { size: 'Dimensions exactes' }, customDims: { x: '', y: '0', z: '-5' } },
      expected: 'A vase. Category: Decoration. ' + PRINTABLE,
    },
    {
      name: 'a preset size ignores the exact dimensions still stored',
      fields: { ...vase, subjectEn: 'A vase', picks: { size: 'Grand · ~15 cm' }, customDims: { x: '80', y: '90', z: '100' } },
      expected: 'A vase. Category: Decoration. Size: Large, about 15 cm. ' + PRINTABLE,
    },
    {
      name: 'notes of 20 sentences still fit with everything',
      fields: answered({ notes: longNotes(20) }),
      expected: pieces(DOG.subject, DOG.category, DOG.style, DOG.size, DOG.shape, DOG.details, DOG.surface, DOG.colors, notesText(20), PRINTABLE),
    },
    {
      name: 'long notes push out the colours first',
      fields: answered({ notes: longNotes(21) }),
      expected: pieces(DOG.subject, DOG.category, DOG.style, DOG.size, DOG.shape, DOG.details, DOG.surface, notesText(21), PRINTABLE),
    },
    {
      name: 'longer notes push out the surface next',
      fields: answered({ notes: longNotes(23) }),
      expected: pieces(DOG.subject, DOG.category, DOG.style, DOG.size, DOG.shape, DOG.details, notesText(23), PRINTABLE),
    },
    {
      name: 'longer notes still push out the details and the shape',
      fields: answered({ notes: longNotes(27) }),
      expected: pieces(DOG.subject, DOG.category, DOG.style, DOG.size, notesText(27), PRINTABLE),
    },
    {
      name: 'notes too long to keep go too',
      fields: answered({ notes: longNotes(28) }),
      expected: pieces(DOG.subject, DOG.category, DOG.style, DOG.size, PRINTABLE),
    },
    {
      name: 'the category\'s answers go last, before the subject is cut',
      fields: answered({ notes: longNotes(28) }, { subjectEn: longDogSubject }),
      expected: pieces(longDogSubject + '.', DOG.bare, DOG.style, DOG.size, PRINTABLE),
    },
    {
      name: 'a long English subject is cut at its last space among the last 30 characters kept; the idea plays no part',
      fields: { ...vase, subjectEn: spiral },
      expected: spiral.slice(0, 510) + '…' + VASE_REST,
    },
    {
      name: 'a long idea without an English subject is cut the same way',
      fields: { ...vase, description: spiral },
      expected: spiral.slice(0, 510) + '…' + VASE_REST,
    },
    {
      name: 'a subject without a space near the cut keeps all 518 characters',
      fields: { ...vase, subjectEn: unbroken },
      expected: unbroken.slice(0, 518) + '…' + VASE_REST,
    },
    {
      name: 'a subject of emoji: the cut at 518 falls between pairs',
      fields: { ...vase, subjectEn: '🐉'.repeat(400) },
      expected: '🐉'.repeat(259) + '…' + VASE_REST,
    },
    {
      name: 'a subject of emoji after one letter: the cut at 518 would split a pair, 517 are kept',
      fields: { ...vase, subjectEn: 'a' + '🐉'.repeat(400) },
      expected: 'a' + '🐉'.repeat(258) + '…' + VASE_REST,
    },
    {
      name: 'a subject of 50 KB',
      fields: { ...vase, subjectEn: fiftyKB },
      expected: fiftyKB.slice(0, 511) + '…' + VASE_REST,
    },
    {
      name: 'a stored answer too long for every rule: the whole text is cut to 599 characters and "…"',
      fields: { ...vase, subjectEn: 'A vase', picks: { style: 'S'.repeat(700) } },
      expected: ('… Category: Decoration. Style: ' + 'S'.repeat(700)).slice(0, 599) + '…',
    },
    {
      name: 'the same with an answer of emoji after one letter: no pair split',
      fields: { ...vase, subjectEn: 'A vase', picks: { style: 'x' + '🐉'.repeat(400) } },
      expected: '… Category: Decoration. Style: x' + '🐉'.repeat(283) + '…',
    },
  ];
  const page = await env.open(t);
  await preferEnglish(page);
  for (const row of rows) {
    await t.test(row.name, async () => {
      const { text, count } = await shortOf(page, row.fields);
      assert.equal(text, row.expected);
      assert.ok(text.length <= 600 && wellFormed(text), `${text.length} characters`);
      assert.equal(count, `${text.length} / 600 caractères`);
    });
  }
});

test('every answer of the questionnaire, and every category, in English', LIMIT, async (t) => {
  const page = await env.open(t);
  const offered = await options(page);
  await t.test('the questions of the short version: their options, and nothing else, have English words', () => {
    for (const [id, english] of Object.entries(ANSWERS)) {
      assert.deepEqual(offered[id].filter((v) => v !== 'Dimensions exactes'), Object.keys(english), id);
    }
  });
  await preferEnglish(page);
  for (const category of CATEGORIES) {
    await t.test(CATEGORY_NAMES[category], async () => {
      const own = CATEGORY_QUESTIONS[category];
      const ids = ['style', 'shape', ...own, 'size', 'details', 'surface', 'colors'];
      const longest = Math.max(...ids.map((id) => Object.keys(ANSWERS[id]).length));
      // The n-th option of every question at once, while one has an n-th.
      for (let n = 0; n < longest; n++) {
        const picks = {};
        for (const id of ids) {
          const value = Object.keys(ANSWERS[id])[n];
          if (value) picks[id] = value;
        }
        const english = (id) => ANSWERS[id][picks[id]];
        const chosen = own.filter((id) => picks[id]);
        const expected = ['A thing.', `Category: ${CATEGORY_NAMES[category]}${chosen.length ? ` (${chosen.map(english).join(', ')})` : ''}.`,
          ...LABELS.filter(([id]) => picks[id]).map(([id, label]) => `${label}: ${english(id)}.`), PRINTABLE].join(' ');
        const { text } = await shortOf(page, { description: 'Une chose', subjectEn: 'A thing', category, forceCategory: true, picks });
        assert.equal(text, expected, `option ${n + 1}`);
      }
    });
  }
});

test('seeded random records in English: at most 600 characters, the subject whole or cut with "…"', LIMIT, async (t) => {
  const page = await env.open(t);
  const offered = await options(page);
  await preferEnglish(page);
  const next = random(26);
  for (let n = 0; n < 40; n++) {
    const fields = randomRecord(next, offered, n);
    const { subjectEn } = fields;
    await t.test(`record ${n}`, async () => {
      const { text: shown, count } = await shortOf(page, fields);
      assert.ok(shown.length <= 600, `${shown.length} characters`);
      assert.ok(wellFormed(shown), 'no split pair');
      assert.equal(count, `${shown.length} / 600 caractères`);
      const collapse = (s) => s.replace(/\s+/g, ' ').trim();
      const subject = collapse(subjectEn) || collapse(fields.description) || '3D object';
      const head = shown.slice(0, shown.indexOf(' Category: '));
      const whole = head === subject || head === subject + '.';
      assert.ok(whole || (head.endsWith('…') && subject.startsWith(head.slice(0, -1))), `the subject whole or cut: ${head.slice(-40)}`);
      assert.ok(shown.endsWith(PRINTABLE) || shown.endsWith(DIGITAL), 'the closing ends it');
    });
  }
});

const finished = (fields) => record({
  phase: 'result', previouslyGenerated: true, description: 'Un chien assis', category: 'figurine', forceCategory: true,
  picks: { style: 'Low-poly', figurine_pose: 'Assis / posé', notes: 'Graver REX' }, ...fields,
});
const FRENCH = 'Un chien assis. Catégorie : Figurine / sculpture (Assis / posé). Style : Low-poly. Note : Graver REX. ' + FRENCH_PRINTABLE;
const ENGLISH = 'Un chien assis. Category: Figurine / sculpture (Sitting / resting). Style: Low-poly. Note: Graver REX. ' + PRINTABLE;
const HINT = 'Les services texte → 3D comprennent mieux l’anglais. Sans sujet en anglais, ton idée y figure en français.';

// The card as a user sees it, and the preference the browser keeps.
const card = (page) => page.evaluate((k) => {
  const field = document.querySelector('#subjectEn');
  return {
    pressed: ['#shortLangFr', '#shortLangEn'].map((s) => document.querySelector(s).getAttribute('aria-pressed')),
    text: document.querySelector('#shortPrompt').value,
    count: document.querySelector('#shortCount').textContent,
    subject: field && field.value,
    kept: localStorage.getItem(k),
  };
}, LANG_KEY);
const storedText = (page) => page.evaluate((k) => localStorage.getItem(k), STORAGE_KEY);

test('the language switch: its group and buttons, the English subject\'s field, and the other texts unchanged', T, async (t) => {
  const page = await env.open(t, { stored: finished({ subjectEn: 'A "dog" & a <cushion>' }) });
  const group = page.getByRole('group', { name: 'Langue de la version courte', exact: true });
  assert.deepEqual(await group.getByRole('button').allTextContents(), ['Français', 'English']);
  assert.equal(await page.locator('#shortLangEn').getAttribute('lang'), 'en', 'read as an English word');
  assert.equal(await page.locator('#subjectEn').count(), 0, 'no English subject in French');
  assert.equal(await page.locator('.short-panel').getByText('Sujet en anglais').count(), 0);
  await page.click('#shortLangEn');
  const field = page.getByRole('textbox', { name: 'Sujet en anglais (facultatif)', exact: true });
  assert.deepEqual(await field.evaluate((el) => ({
    id: el.id, placeholder: el.placeholder, lang: el.lang, value: el.value,
    hint: document.getElementById(el.getAttribute('aria-describedby')).textContent,
    above: !!(el.compareDocumentPosition(document.querySelector('#shortPrompt')) & Node.DOCUMENT_POSITION_FOLLOWING),
    belowTheSwitch: !!(document.querySelector('.short-lang').compareDocumentPosition(el) & Node.DOCUMENT_POSITION_FOLLOWING),
  })), {
    id: 'subjectEn', placeholder: 'a small dog sitting on a cushion', lang: 'en', value: 'A "dog" & a <cushion>',
    hint: HINT, above: true, belowTheSwitch: true,
  });
  assert.equal(await page.locator('#shortPrompt').getAttribute('lang'), 'en');
  assert.equal(await page.locator('#shortTitle').textContent(), 'VERSION COURTE · SERVICE TEXTE → 3D');
  assert.equal(await page.locator('#shortNote').textContent(), 'Pour les services texte → 3D qui limitent la longueur du prompt : 600 caractères au plus.');
  assert.equal(await page.locator('#copyShort').textContent(), 'Copier la version courte');
  assert.ok(!(await page.locator('#promptArea').inputValue()).includes('dog'), 'never in the full prompt');
  assert.ok(!(await page.locator('#inspector').textContent()).includes('dog'), 'nor in the inspector');
});

test('the language switch: French by default, a stored preference, and only the card redrawn', T, async (t) => {
  await t.test('a preference other than "en", or none, means French', async (t) => {
    const page = await env.open(t, { stored: finished() });
    for (const kept of [null, 'fr', 'de', 'EN', 'en ', '']) {
      await page.evaluate(([k, v]) => (v === null ? localStorage.removeItem(k) : localStorage.setItem(k, v)), [LANG_KEY, kept]);
      await page.reload();
      assert.deepEqual(await card(page), { pressed: ['true', 'false'], text: FRENCH, count: `${FRENCH.length} / 600 caractères`, subject: null, kept }, String(kept));
    }
  });

  await t.test('switching and switching back, with a reload between', async (t) => {
    const page = await env.open(t, { stored: finished({ subjectEn: 'A sitting dog' }) });
    await page.fill('#promptArea', 'Mon prompt retouché');
    const bytes = await storedText(page);
    // What a full redraw would replace or move: the prompt's field, the
    // window's scroll and the focus.
    await page.evaluate(() => { document.querySelector('#promptArea').dataset.drawn = 'before'; });
    await page.locator('#shortLangEn').scrollIntoViewIfNeeded();
    const scrolled = await page.evaluate(() => window.scrollY);
    assert.ok(scrolled > 0, 'the card is below the fold');
    await page.locator('#shortLangEn').focus();
    await page.keyboard.press('Enter');
    const english = 'A sitting dog.' + ENGLISH.slice('Un chien assis.'.length);
    assert.deepEqual(await card(page), { pressed: ['false', 'true'], text: english, count: `${english.length} / 600 caractères`, subject: 'A sitting dog', kept: 'en' });
    assert.deepEqual(await page.evaluate(() => [document.querySelector('#promptArea').dataset.drawn, document.querySelector('#promptArea').value, window.scrollY, document.activeElement.id]),
      ['before', 'Mon prompt retouché', scrolled, 'shortLangEn'], 'the rest of the screen as it was, the focus on the button');
    assert.equal(await storedText(page), bytes, 'the record untouched');

    await page.reload();
    assert.deepEqual((await card(page)).pressed, ['false', 'true'], 'English after a reload');
    await page.locator('#shortLangFr').click();
    assert.deepEqual(await card(page), { pressed: ['true', 'false'], text: FRENCH, count: `${FRENCH.length} / 600 caractères`, subject: null, kept: 'fr' });
    assert.equal(await page.evaluate(() => document.activeElement.id), 'shortLangFr');
    assert.equal(await storedText(page), bytes, 'the record untouched');
  });

  await t.test('the preference belongs to the browser: another project opens in English too', async (t) => {
    const page = await env.open(t, { stored: finished() });
    await page.click('#shortLangEn');
    page.on('dialog', (dialog) => dialog.accept());
    await page.click('#restart');
    await page.fill('#desc', 'Un chien assis');
    await page.click('#startBtn');
    for (let i = 0; i < 25 && await page.locator('#nextBtn').count(); i++) await page.keyboard.press('Enter');
    assert.deepEqual((await card(page)).pressed, ['false', 'true']);
    assert.equal((await card(page)).subject, '', 'the new project\'s English subject is empty');
  });
});

test('a preference the browser refuses to keep holds for the page only, unannounced', T, async (t) => {
  const errors = [];
  const page = await env.open(t, {
    stored: finished(),
    initScript: () => {
      const setItem = Storage.prototype.setItem;
      Storage.prototype.setItem = function (key, value) {
        if (key === 'tival_short_lang') throw new DOMException('The quota has been exceeded.', 'QuotaExceededError');
        return setItem.call(this, key, value);
      };
    },
  });
  page.on('pageerror', (e) => errors.push(String(e)));
  await page.click('#shortLangEn');
  assert.deepEqual(await card(page), { pressed: ['false', 'true'], text: ENGLISH, count: `${ENGLISH.length} / 600 caractères`, subject: '', kept: null });
  assert.deepEqual([errors, await page.locator('#storageNotice, #toast.show').count()], [[], 0]);
  await page.reload();
  assert.deepEqual((await card(page)).pressed, ['true', 'false'], 'French again at the next load');
});

test('the English subject typed: stored and shown at each key, the caret left in the field', T, async (t) => {
  const page = await env.open(t, { stored: finished() });
  await page.click('#shortLangEn');
  // Marks on what must not be drawn again while typing.
  await page.evaluate(() => { for (const s of ['#promptArea', '#shortPrompt', '#subjectEn', '#shortLangEn']) document.querySelector(s).dataset.drawn = 'before'; });
  const field = page.locator('#subjectEn');
  await field.focus();
  const typed = 'A dog';
  for (let n = 1; n <= typed.length; n++) {
    await page.keyboard.type(typed[n - 1]);
    const subject = typed.slice(0, n);
    const expected = `${subject.trim()}. ${ENGLISH.slice('Un chien assis. '.length)}`;
    assert.deepEqual([(await storedRecord(page)).subjectEn, (await card(page)).text, (await card(page)).count],
      [subject, expected, `${expected.length} / 600 caractères`], `after "${subject}"`);
  }
  // A word put in the middle: the caret stays where the user types.
  await page.keyboard.press('Home');
  await page.keyboard.press('ArrowRight');
  await page.keyboard.press('ArrowRight');
  await page.keyboard.type('sitting ');
  assert.deepEqual(await field.evaluate((el) => [el.value, el.selectionStart, el.selectionEnd, document.activeElement === el]),
    ['A sitting dog', 10, 10, true]);
  assert.deepEqual(await page.evaluate(() => ['#promptArea', '#shortPrompt', '#subjectEn', '#shortLangEn'].map((s) => document.querySelector(s).dataset.drawn)),
    ['before', 'before', 'before', 'before'], 'nothing drawn again');
  assert.ok((await card(page)).text.startsWith('A sitting dog. Category: '));

  await t.test('emptied again: the idea as typed', async () => {
    await field.fill('');
    assert.equal((await card(page)).text, ENGLISH);
    assert.equal((await storedRecord(page)).subjectEn, '');
  });
  await t.test('kept through a reload', async () => {
    await field.fill('A sitting dog');
    await page.reload();
    assert.equal(await field.inputValue(), 'A sitting dog');
    assert.ok((await card(page)).text.startsWith('A sitting dog. Category: '));
  });
  await t.test('the French version leaves it out', async () => {
    await page.click('#shortLangFr');
    assert.equal((await card(page)).text, FRENCH);
    assert.equal((await storedRecord(page)).subjectEn, 'A sitting dog', 'still in the record');
  });
});

test('copy takes the English text, with the same message', T, async (t) => {
  const page = await env.open(t, { stored: finished({ subjectEn: 'A sitting dog' }), context: { permissions: ['clipboard-read', 'clipboard-write'] } });
  await page.click('#shortLangEn');
  const toasts = await watchToasts(page);
  await page.click('#copyShort');
  assert.equal(await toasts.next(), 'Version courte copiée dans le presse-papiers.');
  assert.equal(await page.evaluate(() => navigator.clipboard.readText()), 'A sitting dog.' + ENGLISH.slice('Un chien assis.'.length));
});
