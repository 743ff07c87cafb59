// Every screen as a screen-reader user meets it: axe-core's WCAG 2.2 A and AA
// rules and its best practices at a wide and a phone width, contrast in every
// state a pointer gives, a heading outline without gaps, and the accessibility
// tree of the rail and the questionnaire.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { useBrowser, record, openNoticesPage, axeSource, axeViolations, headingOutline, outlineFaults, chooseModelFile, WAIT, LIMIT } from './support.js';
import { binaryStl, boxTriangles } from '../modules/fixtures/model-files.js';

const env = useBrowser();

const idea = 'Un chien réaliste assis, imprimable en PLA';
const dog = { description: idea, category: 'figurine', forceCategory: true };
const quiz = (fields) => record({ ...dog, phase: 'quiz', ...fields });

// Every screen and state that the page can show, each ready to be read.
const screens = [
  { name: 'idea screen, empty', stored: record(), ready: '#desc' },
  { name: 'idea screen, filled', stored: record({ description: 'Un vase bleu à motifs géométriques' }), ready: '#changeCategory' },
  {
    name: 'idea screen, category picker open', stored: record(dog), ready: '#changeCategory',
    act: async (page) => { await page.click('#changeCategory'); await page.waitForSelector('.category-choice', WAIT); },
  },
  {
    name: 'idea screen, a start refused', stored: record({ description: 'Un pot' }), ready: '#startBtn',
    act: (page) => page.click('#startBtn'),
  },
  { name: 'questionnaire, first question', stored: quiz({ index: 0 }), ready: '.options' },
  {
    name: 'questionnaire, a card chosen', stored: quiz({ index: 0 }), ready: '.options',
    act: (page) => page.click('[data-option="2"]'),
  },
  { name: 'questionnaire, exact dimensions', stored: quiz({ index: 5, picks: { size: 'Dimensions exactes' } }), ready: '.dimension-grid input' },
  { name: 'questionnaire, notes', stored: quiz({ index: 99, picks: { notes: 'Un socle rond.' } }), ready: '#notesArea' },
  { name: 'result screen', stored: record({ ...dog, phase: 'result', previouslyGenerated: true }), ready: '#promptArea' },
  {
    name: 'result screen, the short version in English', stored: record({ ...dog, phase: 'result', previouslyGenerated: true }), ready: '#promptArea',
    act: async (page) => { await page.click('#shortLangEn'); await page.waitForSelector('#subjectEn', WAIT); },
  },
  {
    name: 'idea screen under the fallback and storage notices', ready: '#storageNotice button',
    // A context of its own: its storage refuses writes and it is served at a fallback address.
    open: (t, viewport) => openNoticesPage(env.browser, { viewport }).then((page) => {
      t.after(() => page.context().close());
      return page;
    }),
  },
  {
    name: 'help dialog', stored: record(dog), ready: '#helpBtn',
    act: async (page) => { await page.click('#helpBtn'); await page.waitForSelector('#helpDialog[open]', WAIT); },
  },
  { name: 'check screen, empty', stored: record({ ...dog, phase: 'check' }), ready: '#modelPick' },
  {
    name: 'check screen, a report and its correction prompt', stored: record({ ...dog, phase: 'check' }), ready: '#modelPick',
    act: async (page) => {
      await chooseModelFile(page, 'boîte.stl', binaryStl(boxTriangles([0, 0, 0], [30, 20, 10]).slice(2)));
      await page.waitForSelector('#fixPrompt', WAIT);
    },
  },
  {
    name: 'check screen, a file refused', stored: record({ ...dog, phase: 'check' }), ready: '#modelPick',
    act: async (page) => {
      await chooseModelFile(page, 'plan.step', new TextEncoder().encode('ISO-10303-21;\n'));
      await page.waitForFunction(() => document.querySelector('#checkError').textContent !== '', null, WAIT);
    },
  },
];

async function show(t, screen, width) {
  const viewport = { width, height: 900 };
  const page = screen.open ? await screen.open(t, viewport) : await env.open(t, { stored: screen.stored, viewport });
  await page.waitForSelector(screen.ready, WAIT);
  if (screen.act) await screen.act(page);
  return page;
}

test('no screen breaks a rule of the scan, wide or on a phone', LIMIT, async (t) => {
  for (const width of [1400, 390]) {
    for (const screen of screens) {
      await t.test(`${screen.name}, ${width}px`, async (t) => {
        const page = await show(t, screen, width);
        await page.evaluate(axeSource);
        assert.deepEqual(await page.evaluate(axeViolations), []);
      });
    }
  }
});

test('every text keeps its contrast under the pointer', LIMIT, async (t) => {
  // The screens whose controls change colour under the pointer.
  const hovered = ['idea screen, category picker open', 'questionnaire, a card chosen', 'result screen', 'result screen, the short version in English'];
  for (const screen of screens.filter((s) => hovered.includes(s.name))) {
    await t.test(screen.name, async (t) => {
      const page = await show(t, screen, 1400);
      await page.evaluate(axeSource);
      const controls = await page.$$eval('button:not(:disabled)', (buttons) => buttons
        .filter((b) => b.getClientRects().length > 0)
        .map((b) => (b.id ? `#${b.id}` : ['data-option', 'data-example', 'data-category', 'data-nav']
          .filter((a) => b.hasAttribute(a)).map((a) => `[${a}="${b.getAttribute(a)}"]`)[0])));
      const found = [];
      for (const control of controls) {
        await page.hover(control);
        found.push(...await page.evaluate(axeViolations, { include: control, rules: ['color-contrast'] }));
      }
      assert.deepEqual(found, []);
    });
  }
});

// Run in the page: the contrast of each field's placeholder on the field,
// which axe does not judge.
function placeholderContrast() {
  const luminance = (colour) => {
    const [r, g, b] = colour.match(/[\d.]+/g).slice(0, 3).map((v) => {
      const c = Number(v) / 255;
      return c <= 0.04045 ? c / 12.92 : ((c + 0.055) / 1.055) ** 2.4;
    });
    return 0.2126 * r + 0.7152 * g + 0.0722 * b;
  };
  return [...document.querySelectorAll('[placeholder]')].map((field) => {
    const [a, b] = [getComputedStyle(field, '::placeholder').color, getComputedStyle(field).backgroundColor].map(luminance);
    return { field: field.id || field.getAttribute('data-dim'), ratio: Math.floor((Math.max(a, b) + 0.05) / (Math.min(a, b) + 0.05) * 100) / 100 };
  });
}

test('every placeholder keeps its contrast', async (t) => {
  const rows = [
    { name: 'the idea', stored: record(), fields: ['desc'] },
    { name: 'the exact dimensions', stored: quiz({ index: 5, picks: { size: 'Dimensions exactes' } }), fields: ['x', 'y', 'z'] },
    { name: 'the notes', stored: quiz({ index: 99 }), fields: ['notesArea'] },
    {
      name: 'the English subject', stored: record({ ...dog, phase: 'result', previouslyGenerated: true }), fields: ['subjectEn'],
      act: (page) => page.click('#shortLangEn'),
    },
  ];
  for (const row of rows) {
    await t.test(row.name, async (t) => {
      const page = await env.open(t, { stored: row.stored });
      await page.waitForSelector('#main section', WAIT);
      if (row.act) await row.act(page);
      await page.waitForSelector('[placeholder]', WAIT);
      const found = await page.evaluate(placeholderContrast);
      assert.deepEqual(found.map((f) => f.field), row.fields);
      for (const { field, ratio } of found) assert.ok(ratio >= 4.5, `${field}: ${ratio}:1`);
    });
  }
});

test('every screen has one level-one heading, and no level is skipped', async (t) => {
  for (const width of [1400, 390]) {
    for (const screen of screens) {
      await t.test(`${screen.name}, ${width}px`, async (t) => {
        const page = await show(t, screen, width);
        const outline = await page.evaluate(headingOutline);
        assert.deepEqual(outlineFaults(outline), [], outline.join(' / '));
      });
    }
  }
});

// The rail and the questionnaire as the accessibility tree gives them to a
// screen reader: names without their signs, the current step, the done steps,
// the progress bar named by the counter, and the cards grouped by the question.
test('the accessibility tree of the rail and the questionnaire', async (t) => {
  const page = await env.open(t, { stored: quiz({ index: 1, previouslyGenerated: true, picks: { shape: 'Mélange des deux' } }) });
  await page.waitForSelector('.options', WAIT);
  assert.equal(await page.locator('#navSteps').ariaSnapshot(), [
    '- button "Ton idée (étape terminée) Décris ton objet"',
    '- button "02 Le QCM Affinons les détails"',
    '- button "03 Le prompt final Prêt pour ton IA"',
    '- button "04 La vérification Ton modèle reçu"',
  ].join('\n'));
  assert.deepEqual(await page.locator('[data-nav]').evaluateAll((steps) => steps.map((s) => s.getAttribute('aria-current'))),
    [null, 'step', null, null], 'only the current step is marked current');
  assert.equal(await page.locator('#main').ariaSnapshot(), [
    '- main:',
    '  - text: On affine ton projet',
    '  - progressbar "Question 2 / 17"',
    '  - heading "Quelle silhouette imagines-tu ?" [level=1]',
    '  - paragraph: Ce choix aidera l\'IA à interpréter les volumes et la géométrie.',
    '  - group "Quelle silhouette imagines-tu ?":',
    '    - button "A Formes arrondies Courbes douces et organiques"',
    '    - button "B Formes anguleuses Arêtes nettes, surfaces planes"',
    '    - button "C Mélange des deux Équilibre de courbes et de lignes" [pressed]',
    '    - button "D Reproduction fidèle Proche d’un objet ou d’une référence réelle"',
    '  - paragraph: Sélectionne la réponse qui se rapproche le plus de ce que tu veux.',
    '  - button "Précédent"',
    '  - button "Passer"',
    '  - button "Continuer"',
    '  - paragraph: "Astuce : utilise les touches 1–6 pour choisir, puis Entrée pour continuer."',
  ].join('\n'));
  const bar = await page.locator('[role="progressbar"]').evaluate((el) => ['aria-valuemin', 'aria-valuenow', 'aria-valuemax'].map((a) => el.getAttribute(a)));
  assert.deepEqual(bar, ['0', '2', '17'], 'the bar runs to the current total');
  assert.equal(await page.locator('.options').getAttribute('aria-describedby'), 'choiceHint', 'the hint tells that one answer is chosen');
});

// The names of the controls are their words, without the signs drawn beside them.
test('controls are named by their words alone', async (t) => {
  const rows = [
    { name: 'idea screen', stored: record(dog), names: ['Comment ça marche ?', 'Créer mon QCM'] },
    { name: 'first question', stored: quiz({ index: 0 }), names: ['Revenir à l’idée', 'Continuer'] },
    { name: 'last question', stored: quiz({ index: 99 }), names: ['Précédent', 'Générer mon prompt'] },
    {
      name: 'result screen', stored: record({ ...dog, phase: 'result', previouslyGenerated: true }),
      names: ['Copier le prompt', 'Exporter en .txt', 'Recréer à partir des réponses', 'Modifier le QCM', 'Créer un autre projet', 'Français', 'English', 'Copier la version courte', 'Copier le prompt d’image'],
    },
  ];
  for (const row of rows) {
    await t.test(row.name, async (t) => {
      const page = await env.open(t, { stored: row.stored });
      await page.waitForSelector('#main section', WAIT);
      for (const name of row.names) {
        assert.equal(await page.getByRole('button', { name, exact: true }).count(), 1, `a button named "${name}"`);
      }
    });
  }
  await t.test('the signs of the rail, the tip box, the inspector and the metrics are not read', async (t) => {
    const page = await env.open(t, { stored: record({ ...dog, phase: 'result', previouslyGenerated: true }) });
    await page.waitForSelector('#promptArea', WAIT);
    // the short version's card in English, with its hint
    await page.click('#shortLangEn');
    const tree = await page.locator('body').ariaSnapshot();
    for (const sign of ['✓', '✦', '✳', '↗', '→', '←', '↓', '↻', '＋', 'WIREFRAME']) assert.ok(!tree.includes(sign), `"${sign}" is not read`);
  });
});
