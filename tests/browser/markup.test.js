// Markup or script typed into any text field, or left in a stored record,
// shows as text and never becomes markup.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { useBrowser, record, storedRecord, inspectorValue, LIMIT } from './support.js';

const env = useBrowser();
const T = LIMIT;

const EVIL = `\n<img src=x onerror="window.pwned=1">&amp; "quotes" 'apos' </textarea><b>gras</b>`;

// Nothing the user typed may have turned into elements or run.
async function noInjection(page) {
  assert.equal(await page.locator('img, #main b, #inspector b').count(), 0);
  assert.equal(await page.evaluate(() => window.pwned), undefined);
}

test('the idea, shown in the field, the excerpt, the subtitle and the prompt', T, async (t) => {
  const page = await env.open(t);
  await page.fill('#desc', EVIL);
  assert.equal(await page.locator('.project-text').textContent(), EVIL);
  await page.click('[data-nav="intro"]');
  assert.equal(await page.locator('#desc').inputValue(), EVIL, 'the field shows the idea as typed after a redraw, its first line break included');
  await page.click('#startBtn');
  assert.ok((await page.locator('.q-subheading').textContent()).includes('<img src=x onerror="window.pwned=1">&amp; "quotes"'));
  await page.click('[data-nav="intro"]');
  await noInjection(page);
});

test('notes and the prompt text', T, async (t) => {
  const page = await env.open(t, { stored: record({ phase: 'quiz', description: 'Un vase', index: 15 }) });
  await page.fill('#notesArea', EVIL);
  await page.click('#backBtn');
  await page.click('#nextBtn');
  assert.equal(await page.locator('#notesArea').inputValue(), EVIL);
  await page.click('#nextBtn');
  assert.ok((await page.locator('#promptArea').inputValue()).includes('<img src=x onerror="window.pwned=1">&amp; "quotes" \'apos\' </textarea><b>gras</b>'));
  assert.ok((await page.locator('#shortPrompt').inputValue()).includes('Note : <img src=x onerror="window.pwned=1">&amp; "quotes" \'apos\' </textarea><b>gras</b>.'));
  await page.fill('#promptArea', EVIL);
  await page.reload();
  assert.equal(await page.locator('#promptArea').inputValue(), EVIL);
  await noInjection(page);
});

test('stored answers, dimensions and category that hold markup', T, async (t) => {
  const evil = '"><img src=x onerror="window.pwned=1">';
  const page = await env.open(t, {
    stored: record({
      phase: 'quiz', description: 'Un vase', index: 2, category: evil, forceCategory: true,
      picks: { size: 'Dimensions exactes', style: evil, format: evil },
      customDims: { x: evil, y: '12', z: '' },
    }),
  });
  assert.equal(await inspectorValue(page, 'Style'), evil);
  assert.equal(await inspectorValue(page, 'Catégorie'), 'Autre projet 3D');
  assert.equal(await page.locator('[data-dim="y"]').inputValue(), '12');
  await noInjection(page);
  await page.click('[data-nav="intro"]');
  await page.click('#changeCategory');
  assert.equal(await page.locator('.category-choice.active').count(), 0);
  await page.click('[data-nav="quiz"]');
  await page.locator('[data-dim="z"]').fill('7');
  await page.click('[data-nav="intro"]');
  await page.click('[data-example="0"]');
  await page.click('#startBtn');
  for (let i = 0; i < 20 && await page.locator('#nextBtn').count(); i++) await page.keyboard.press('Enter');
  assert.ok((await page.locator('.result-metrics').textContent()).includes(evil));
  assert.ok((await page.locator('#promptArea').inputValue()).includes(`- Format de sortie souhaité : ${evil}.`));
  assert.equal((await storedRecord(page)).customDims.z, '7');
  await noInjection(page);
});

test('the English subject, in its field and the short version', T, async (t) => {
  // A text field keeps no line break.
  const evil = EVIL.trim();
  const page = await env.open(t, { stored: record({ phase: 'result', previouslyGenerated: true, description: 'Un vase' }) });
  await page.click('#shortLangEn');
  await page.fill('#subjectEn', evil);
  assert.ok((await page.locator('#shortPrompt').inputValue()).startsWith(`${evil}. Category:`));
  // Drawn again from the record: the field's value comes from the markup.
  await page.click('#shortLangFr');
  await page.click('#shortLangEn');
  assert.equal(await page.locator('#subjectEn').inputValue(), evil);
  await page.reload();
  assert.equal(await page.locator('#subjectEn').inputValue(), evil);
  await noInjection(page);
});
