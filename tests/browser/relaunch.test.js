// The project outlives the launcher: quit it from the page, start it again,
// and the same browser finds the project where it was left.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { startLauncher, launchChromium, storedRecord, counter, LIMIT } from './support.js';

test('a project left in the questionnaire is there again after the launcher restarts', LIMIT, async (t) => {
  const browser = await launchChromium();
  t.after(() => browser.close());
  const page = await (await browser.newContext({ viewport: { width: 1440, height: 900 } })).newPage();

  const first = await startLauncher();
  t.after(() => first.stop());
  assert.equal(first.url, 'http://127.0.0.1:18473/');
  await page.goto(first.url);
  await page.fill('#desc', 'Une boîte à thé avec couvercle');
  await page.click('#startBtn');
  await page.click('[data-option="2"]');
  await page.click('#nextBtn');
  const left = { record: await storedRecord(page), position: await counter(page) };

  // The page's own quit control, as the user would end the session.
  page.once('dialog', (dialog) => dialog.accept());
  await page.click('#quitBtn');
  assert.equal(await first.exited, 0);

  const second = await startLauncher();
  t.after(() => second.stop());
  assert.equal(second.url, first.url, 'the same origin, hence the same storage');
  await page.goto(second.url);
  assert.deepEqual(await storedRecord(page), left.record);
  assert.deepEqual(await counter(page), left.position);
  assert.equal(await page.locator('[data-option]').count() > 0, true);
});
