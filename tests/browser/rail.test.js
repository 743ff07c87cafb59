// The step rail and the project inspector.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { useBrowser, record, reload, storedRecord, inspectorValue, counter, LIMIT } from './support.js';

const env = useBrowser();
const T = LIMIT;

// Each step as "number|classes|disabled".
const rail = (page) => page.locator('[data-nav]').evaluateAll((buttons) => buttons.map((b) =>
  [b.querySelector('.step-num').textContent, [...b.classList].filter((c) => c !== 'nav-step').join(' '), b.disabled ? 'off' : 'on'].join('|')));

test('the rail and the inspector status in each phase', T, async (t) => {
  const page = await env.open(t);
  const rows = [
    { name: 'fresh project', stored: record(), steps: ['01|active|on', '02||off', '03||off', '04||on'], word: 'Brouillon', message: 'Décris ton projet pour lancer un questionnaire personnalisé.' },
    { name: 'questionnaire', stored: record({ phase: 'quiz', description: 'Un vase', picks: { style: 'Low-poly', notes: 'x', size: '' } }), steps: ['✓|done|on', '02|active|on', '03||off', '04||on'], word: '1 choix', message: 'Le QCM s’adapte à ton objet et à tes réponses. 16 questions possibles pour ce projet.' },
    { name: 'questionnaire after a prompt', stored: record({ phase: 'quiz', description: 'Un vase', previouslyGenerated: true }), steps: ['✓|done|on', '02|active|on', '03||on', '04||on'], word: '0 choix' },
    { name: 'result', stored: record({ phase: 'result', description: 'Un vase', previouslyGenerated: true, generatedText: 'x' }), steps: ['✓|done|on', '✓|done|on', '03|active|on', '04||on'], word: 'Terminé', message: 'Le prompt est prêt. Tu peux encore le modifier avant de le copier.' },
    { name: 'an unknown stored phase draws the result screen', stored: record({ phase: 'ailleurs', description: 'Un vase', generatedText: 'x' }), steps: ['01||on', '02||on', '03||off', '04||on'], word: 'Terminé', screen: '#promptArea' },
    {
      name: 'the check, after a prompt', stored: record({ phase: 'check', description: 'Un vase', previouslyGenerated: true, generatedText: 'x' }),
      steps: ['✓|done|on', '✓|done|on', '✓|done|on', '04|active|on'], word: 'Vérification',
      message: 'Dépose le fichier reçu de ton IA : TIVAL le compare à ton cahier des charges.', screen: '#modelPick',
    },
    { name: 'the check without a project: no step done', stored: record({ phase: 'check' }), steps: ['01||on', '02||off', '03||off', '04|active|on'], word: 'Vérification', screen: '#modelPick' },
  ];
  for (const row of rows) {
    await t.test(row.name, async () => {
      await reload(page, row.stored);
      assert.deepEqual(await rail(page), row.steps);
      assert.equal(await page.locator('#inspector .muted-small').textContent(), row.word);
      if (row.message) assert.equal(await page.locator('.inspect-status div').textContent(), row.message);
      if (row.screen) assert.equal(await page.locator(row.screen).count(), 1);
    });
  }
});

test('the inspector of a fresh project', T, async (t) => {
  const page = await env.open(t);
  assert.equal(await page.locator('.inspect-title').textContent(), 'APERÇU DU PROJET');
  assert.deepEqual(await page.locator('.cube-holder .face').evaluateAll((f) => f.map((x) => x.className)),
    ['face face-front', 'face face-back', 'face face-left', 'face face-right', 'face face-top', 'face face-bottom']);
  assert.equal(await page.locator('.cube-holder').getAttribute('aria-hidden'), 'true');
  assert.equal(await page.locator('.preview-caption').textContent(), 'WIREFRAME / 3D');
  assert.equal(await page.locator('.inspect-title').evaluate((el) => el.tagName), 'H2');
  assert.equal(await page.locator('.inspect-meta h3').textContent(), 'Résumé en direct');
  assert.equal(await page.locator('.project-head').textContent(), 'Objet souhaité');
  const placeholder = page.locator('.project-text span');
  assert.equal(await placeholder.textContent(), 'Ton idée apparaîtra ici…');
  assert.equal(await placeholder.getAttribute('style'), 'color:#768b9e');
  assert.deepEqual(await page.locator('.property').evaluateAll((rows) => rows.map((r) => r.textContent)),
    ['CatégorieAutre projet 3D', 'StyleÀ choisir', 'TailleÀ choisir', 'ImprimanteÀ choisir', 'FormatÀ choisir']);
  assert.equal(await page.locator('.property .val.empty').count(), 4);
  assert.equal(await page.locator('.inspect-status span').textContent(), '✦');
});

test('the excerpt of the idea', T, async (t) => {
  const page = await env.open(t);
  const long = 'abcdefghij'.repeat(20);
  const rows = [
    ['the first 170 characters, no ellipsis', long, long.slice(0, 170)],
    ['spaces only give an empty excerpt', '   ', '   '],
    ['line breaks kept as text', 'un\nvase', 'un\nvase'],
  ];
  for (const [name, idea, excerpt] of rows) {
    await t.test(name, async () => {
      await page.fill('#desc', idea);
      assert.equal(await page.locator('.project-text').textContent(), excerpt);
      assert.equal(await page.locator('.project-text span').count(), 0);
    });
  }
});

test('typing does not enable the second step until the page is redrawn', T, async (t) => {
  const page = await env.open(t);
  await page.fill('#desc', 'x');
  assert.equal(await page.locator('[data-nav="quiz"]').isDisabled(), true);
  await page.click('[data-nav="intro"]');
  assert.equal(await page.locator('[data-nav="quiz"]').isDisabled(), false);
  await page.click('[data-nav="quiz"]');
  assert.deepEqual(await counter(page), [1, 15], 'a single character opens the questionnaire through the rail');
  await page.click('[data-nav="intro"]');
  await page.fill('#desc', '  ');
  await page.click('[data-nav="intro"]');
  assert.equal(await page.locator('[data-nav="quiz"]').isDisabled(), true);
});

test('the rail changes the phase only, and a disabled step does nothing', T, async (t) => {
  const stored = record({ phase: 'result', description: 'Un vase', previouslyGenerated: true, generatedText: 'édité', index: 3, picks: { style: 'Low-poly' } });
  const page = await env.open(t, { stored });
  await page.click('[data-nav="quiz"]');
  assert.deepEqual(await counter(page), [4, 16]);
  assert.deepEqual(await storedRecord(page), { ...stored, phase: 'quiz' });
  await page.click('[data-nav="result"]');
  assert.equal(await page.locator('#promptArea').inputValue(), 'édité');
  await reload(page, record({ description: 'Un vase' }));
  await page.locator('[data-nav="result"]').click({ force: true });
  assert.equal((await storedRecord(page)).phase, 'intro');
  assert.equal(await page.locator('#desc').count(), 1);
});

test('the inspector follows answers and counts them', T, async (t) => {
  const page = await env.open(t, { stored: record({ phase: 'quiz', description: 'Une boîte', category: 'boite', forceCategory: true, index: 4 }) });
  await page.click('[data-option="3"]');
  assert.equal(await inspectorValue(page, 'Taille'), 'Dimensions exactes');
  await page.locator('[data-dim="x"]').fill('40');
  assert.equal(await inspectorValue(page, 'Taille'), 'Dimensions exactes');
  assert.equal(await inspectorValue(page, 'Catégorie'), 'Boîte / rangement');
  assert.equal(await page.locator('#inspector .muted-small').textContent(), '1 choix');
});
