// The result screen: figures, editing, recompose, copy, export, back to the
// answers and a new project.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFile } from 'node:fs/promises';
import { useBrowser, record, reload, storedRecord, counter, watchToasts, LIMIT } from './support.js';

const env = useBrowser();
const T = LIMIT;

function done(fields) {
  return record({
    phase: 'result', previouslyGenerated: true, description: 'Un chien assis',
    picks: { style: 'Low-poly', format: '3MF', notes: 'Graver REX' }, ...fields,
  });
}

const metrics = (page) => page.locator('.result-metrics .metric').allTextContents();

test('the screen, its figures and the word count', T, async (t) => {
  const page = await env.open(t);
  const rows = [
    ['a stored text of three words', done({ generatedText: '  un   deux\ntrois ' }), ['✓ Figurine / sculpture', '✓ 3 mots', '✓ 3MF']],
    ['no format answer', done({ generatedText: 'un', picks: {} }), ['✓ Figurine / sculpture', '✓ 1 mots', '✓ Format adaptable']],
    ['a category chosen by hand', done({ generatedText: 'a b', category: 'deco', forceCategory: true }), ['✓ Décoration', '✓ 2 mots', '✓ 3MF']],
  ];
  for (const [name, stored, expected] of rows) {
    await t.test(name, async () => {
      await reload(page, stored);
      assert.deepEqual(await metrics(page), expected);
      assert.equal(await page.locator('#promptArea').inputValue(), stored.generatedText);
    });
  }
  await t.test('a composed prompt counts every run of non-space characters', async () => {
    await reload(page, done());
    const text = await page.locator('#promptArea').inputValue();
    const words = text.split(/[ \n]+/).filter(Boolean).length;
    assert.ok(text.startsWith('# CAHIER DES CHARGES'));
    assert.equal((await metrics(page))[1], `✓ ${words} mots`);
    assert.equal((await storedRecord(page)).generatedText, text, 'the composed prompt is stored');
  });
  await t.test('texts of the screen', async () => {
    assert.equal(await page.locator('.results .eyebrow').textContent(), 'Projet configuré · Étape 03 / 04');
    assert.equal(await page.locator('.results h1').textContent(), 'Ton prompt est prêt.');
    assert.equal(await page.locator('.result-toolbar h2').first().textContent(), 'PROMPT À ENVOYER À L’IA');
    assert.equal(await page.locator('#refreshPrompt').textContent(), '↻ Recréer à partir des réponses');
    assert.equal(await page.locator('#editAnswers').textContent(), '← Modifier le QCM');
    assert.equal(await page.locator('#saveTxt').textContent(), '↓ Exporter en .txt');
    assert.equal(await page.locator('#copyPrompt').textContent(), 'Copier le prompt ↗');
    assert.equal(await page.locator('#restart').textContent(), '＋ Créer un autre projet');
    assert.equal(await page.locator('#promptArea').getAttribute('spellcheck'), 'false');
    assert.ok((await page.locator('.callout').textContent()).startsWith('À savoir : TIVAL crée le prompt, pas directement le fichier 3D.'));
  });
});

// Few fonts have the fullwidth plus; the page brings its own, drawn a whole
// em wide, which the page's policy lets it load.
test('the fullwidth plus of "＋ Créer un autre projet" is drawn by the page\'s own font', T, async (t) => {
  const page = await env.open(t, { stored: done() });
  await page.waitForSelector('#restart');
  const drawn = await page.evaluate(async () => {
    await document.fonts.ready;
    const face = [...document.fonts].find((f) => f.family.replace(/"/g, '') === 'TIVAL Plus');
    const context = document.createElement('canvas').getContext('2d');
    context.font = `12px ${getComputedStyle(document.querySelector('#restart')).fontFamily}`;
    return { range: face.unicodeRange, status: face.status, width: Math.round(context.measureText('＋').width) };
  });
  assert.deepEqual(drawn, { range: 'U+FF0B', status: 'loaded', width: 12 });
});

test('edits are saved at every input, survive a reload, and recompose replaces them', T, async (t) => {
  const page = await env.open(t, { stored: done() });
  const composed = await page.locator('#promptArea').inputValue();
  const count = (await metrics(page))[1];
  await page.fill('#promptArea', 'Mon prompt\nà moi');
  assert.equal((await storedRecord(page)).generatedText, 'Mon prompt\nà moi');
  assert.equal((await metrics(page))[1], count, 'the count stays as drawn');
  await page.reload();
  assert.equal(await page.locator('#promptArea').inputValue(), 'Mon prompt\nà moi');
  assert.equal((await metrics(page))[1], '✓ 4 mots');
  const toasts = await watchToasts(page);
  await page.click('#refreshPrompt');
  assert.equal(await page.locator('#promptArea').inputValue(), composed);
  assert.equal((await metrics(page))[1], count);
  assert.equal(await toasts.next(), 'Prompt reconstruit avec tes choix.');
  assert.equal((await storedRecord(page)).generatedText, composed);
});

test('an emptied prompt is composed again at the next drawing', T, async (t) => {
  const page = await env.open(t, { stored: done() });
  const composed = await page.locator('#promptArea').inputValue();
  await page.fill('#promptArea', '');
  assert.equal((await storedRecord(page)).generatedText, '');
  await page.click('[data-nav="result"]');
  assert.equal(await page.locator('#promptArea').inputValue(), composed);
});

test('the stored prompt stays as it is when answers changed since', T, async (t) => {
  const page = await env.open(t, { stored: done({ generatedText: 'texte édité' }) });
  await page.click('#editAnswers');
  await page.click('#backBtn');
  await page.click('#backBtn');
  await page.click('[data-nav="result"]');
  assert.equal(await page.locator('#promptArea').inputValue(), 'texte édité');
});

test('copy takes the edited text', T, async (t) => {
  const edited = 'Texte édité — « copie » ✓';
  const rows = [
    { name: 'through the clipboard', context: { permissions: ['clipboard-read', 'clipboard-write'] }, toast: 'Prompt copié dans le presse-papiers.', clipboard: true },
    { name: 'through the copy command when the clipboard refuses', initScript: () => { navigator.clipboard.writeText = () => Promise.reject(new Error('refused')); }, toast: 'Prompt copié.', selected: true },
    { name: 'through the copy command without a clipboard', initScript: () => { Object.defineProperty(Navigator.prototype, 'clipboard', { get: () => undefined }); }, toast: 'Prompt copié.', selected: true },
    { name: 'by hand when both fail', initScript: () => { Object.defineProperty(Navigator.prototype, 'clipboard', { get: () => undefined }); document.execCommand = () => false; }, toast: 'Sélectionne le texte et utilise Ctrl + C.', selected: true },
  ];
  for (const row of rows) {
    await t.test(row.name, async (t) => {
      const page = await env.open(t, { stored: done(), context: row.context, initScript: row.initScript });
      await page.fill('#promptArea', edited);
      const toasts = await watchToasts(page);
      await page.click('#copyPrompt');
      assert.equal(await toasts.next(), row.toast);
      if (row.clipboard) assert.equal(await page.evaluate(() => navigator.clipboard.readText()), edited);
      if (row.selected) {
        assert.deepEqual(await page.locator('#promptArea').evaluate((el) => [document.activeElement === el, el.selectionStart, el.selectionEnd]), [true, 0, edited.length]);
      }
    });
  }
});

test('export downloads the edited text as prompt_3D_TIVAL.txt in UTF-8', T, async (t) => {
  const page = await env.open(t, { stored: done() });
  const rows = [
    ['an edited text', 'Édité à la main — 180 × 180 mm\nligne 2'],
    ['an empty text', ''],
  ];
  for (const [name, text] of rows) {
    await t.test(name, async () => {
      await page.fill('#promptArea', text);
      const toasts = await watchToasts(page);
      const [download] = await Promise.all([page.waitForEvent('download'), page.click('#saveTxt')]);
      assert.equal(download.suggestedFilename(), 'prompt_3D_TIVAL.txt');
      const bytes = await readFile(await download.path());
      assert.deepEqual(bytes, Buffer.from(text, 'utf8'));
      assert.equal(await toasts.next(), 'Fichier texte enregistré.');
    });
  }
});

test('"Modifier le QCM" opens the last question with the notes', T, async (t) => {
  const page = await env.open(t, { stored: done({ generatedText: 'gardé' }) });
  await page.click('#editAnswers');
  assert.deepEqual(await counter(page), [17, 17]);
  assert.equal(await page.locator('#notesArea').inputValue(), 'Graver REX');
  await page.click('#backBtn');
  assert.deepEqual(await counter(page), [16, 17]);
  const rec = await storedRecord(page);
  assert.deepEqual([rec.phase, rec.index, rec.generatedText], ['quiz', 15, 'gardé']);
});

test('a new project asks first, then starts from nothing', T, async (t) => {
  const page = await env.open(t, { stored: done({ customDims: { x: '80', y: '', z: '5' }, subjectEn: 'A sitting dog', extra: 'carried', picks: { size: 'Dimensions exactes', style: 'Low-poly' } }) });
  const messages = [];
  page.on('dialog', (dialog) => {
    messages.push(dialog.message());
    return messages.length === 1 ? dialog.dismiss() : dialog.accept();
  });
  await page.click('#restart');
  assert.equal((await storedRecord(page)).extra, 'carried', 'declining keeps everything');
  assert.equal(await page.locator('#promptArea').count(), 1);
  await page.click('#restart');
  assert.deepEqual(messages, Array(2).fill('Créer un autre projet ? Les réponses actuelles seront effacées.'));
  assert.equal(await page.locator('#desc').inputValue(), '');
  assert.deepEqual(await page.locator('[data-nav]').evaluateAll((b) => b.map((x) => x.disabled)), [false, true, true, false]);
  assert.deepEqual(await storedRecord(page), record());
  await page.fill('#desc', 'Une nouvelle idée de vase');
  await page.click('#startBtn');
  assert.equal(await page.locator('.option.selected').count(), 0);
  await page.keyboard.press('Enter');
  await page.keyboard.press('Enter');
  await page.keyboard.press('Enter');
  await page.keyboard.press('Enter');
  await page.click('[data-option="3"]');
  assert.deepEqual(await page.locator('[data-dim]').evaluateAll((f) => f.map((x) => x.value)), ['', '', '']);
});
