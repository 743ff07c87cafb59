// The page's own policy, sent with its files: nothing the page does in its
// main flows breaks it, and no other page can frame it.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { useBrowser, startForeignServer, LIMIT } from './support.js';

const env = useBrowser();
const T = LIMIT;

// Every policy violation, as the page's document reports it, and every
// console line in which the browser says it refused something by policy.
function watchViolations(page) {
  const seen = [];
  page.on('console', (message) => {
    if (message.text().includes('Content Security Policy') || message.text().startsWith('violation:')) seen.push(message.text());
  });
  return seen;
}

const reportViolations = () => {
  document.addEventListener('securitypolicyviolation', (e) => {
    console.error(`violation: ${e.violatedDirective} ${e.blockedURI} ${e.sourceFile}:${e.lineNumber}`);
  });
};

test('the main flows raise no policy violation', T, async (t) => {
  const page = await env.open(t, {
    initScript: reportViolations,
    context: { permissions: ['clipboard-read', 'clipboard-write'], acceptDownloads: true },
  });
  const seen = watchViolations(page);
  await page.reload();

  // The idea: a sample, the category picker, a typed idea.
  await page.click('[data-example="2"]');
  await page.click('#changeCategory');
  await page.fill('#desc', 'Une boîte à thé avec un couvercle à charnière');
  await page.click('#startBtn');
  // The questionnaire, answered to its end.
  for (let i = 0; i < 40 && (await page.locator('#promptArea').count()) === 0; i++) {
    if ((await page.locator('[data-option="1"]').count()) > 0) await page.click('[data-option="1"]');
    await page.click('#nextBtn');
  }
  assert.equal(await page.locator('#promptArea').count(), 1, 'the result screen is reached');
  // The result: help, copy, export, recompose.
  await page.click('#helpBtn');
  await page.click('#okayHelp');
  await page.click('#copyPrompt');
  const [download] = await Promise.all([page.waitForEvent('download'), page.click('#saveTxt')]);
  assert.equal(download.suggestedFilename(), 'prompt_3D_TIVAL.txt');
  await page.click('#refreshPrompt');
  await page.waitForTimeout(200);

  assert.deepEqual(seen, []);
});

test('another local page cannot put the page in a frame', T, async (t) => {
  const foreign = await startForeignServer((request, response) => {
    response.setHeader('Content-Type', 'text/html; charset=utf-8');
    response.end(`<!doctype html><title>Une autre page</title><iframe src="${env.url}" width="1200" height="800"></iframe>`);
  });
  t.after(() => foreign.close());
  const context = await env.browser.newContext();
  t.after(() => context.close());
  const page = await context.newPage();
  const quits = [];
  page.on('request', (r) => { if (new URL(r.url()).pathname === '/api/quit') quits.push(r.url()); });
  const framed = page.waitForResponse((r) => r.url() === env.url);
  await page.goto(foreign.url);
  assert.equal((await framed).status(), 200, 'the launcher answered the frame');
  await page.waitForTimeout(500);

  const frame = page.frames().find((f) => f !== page.mainFrame());
  assert.ok(frame, 'the frame exists');
  assert.notEqual(frame.url(), env.url, 'the browser replaced the page by an error page');
  // Where the quit control would be, a click reaches nothing of the page.
  page.on('dialog', (d) => d.accept());
  await page.mouse.click(1150, 30);
  await page.waitForTimeout(300);
  assert.deepEqual(quits, []);
  const health = await fetch(new URL('api/health', env.url));
  assert.equal(health.status, 200, 'the launcher keeps running');
});
