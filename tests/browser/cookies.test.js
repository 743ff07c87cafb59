// Browsers send every cookie of 127.0.0.1 to every port of it: what another
// local server sets comes with each of the page's requests to its launcher.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { startLauncher, launchChromium, startForeignServer, until, watchToasts, LIMIT } from './support.js';

const COOKIES = 10;
const COOKIE_VALUE = 'x'.repeat(3000);

test('thirty kilobytes of cookies from another local server: the page loads, its heartbeat is answered, its quit works', LIMIT, async (t) => {
  const launcher = await startLauncher();
  t.after(() => launcher.stop());
  const browser = await launchChromium();
  t.after(() => browser.close());
  const foreign = await startForeignServer((request, response) => {
    response.setHeader('Set-Cookie', Array.from({ length: COOKIES }, (_, i) => `notebook${i}=${COOKIE_VALUE}; Path=/`));
    response.setHeader('Content-Type', 'text/html; charset=utf-8');
    response.end('<!doctype html><title>Un autre serveur local</title>');
  });
  t.after(() => foreign.close());

  const page = await (await browser.newContext()).newPage();
  await page.goto(foreign.url);
  const sent = (await page.context().cookies(launcher.url)).reduce((n, c) => n + c.name.length + c.value.length, 0);
  assert.ok(sent >= COOKIES * COOKIE_VALUE.length, `the browser holds the cookies for the page's address too (${sent} bytes)`);

  // What the launcher answered, and how many bytes of cookies each request carried.
  const exchanges = [];
  page.on('response', async (response) => {
    const url = new URL(response.url());
    if (url.origin !== new URL(launcher.url).origin) return;
    const cookie = (await response.request().headerValue('cookie')) || '';
    exchanges.push({ path: url.pathname, status: response.status(), cookieBytes: cookie.length });
  });
  await page.clock.install();
  await page.goto(launcher.url);
  assert.equal(await page.locator('#desc').count(), 1, 'the idea screen is drawn');
  const heartbeat = page.waitForResponse((r) => new URL(r.url()).pathname === '/api/health');
  await page.clock.runFor(30000);
  await heartbeat;
  // Each exchange is noted once its request's headers are read back.
  const paths = ['/', '/style.css', '/app.js', '/api/health'];
  await until(() => paths.every((path) => exchanges.some((e) => e.path === path)), `an exchange for each of ${paths.join(', ')}`);
  for (const path of paths) {
    const exchange = exchanges.find((e) => e.path === path);
    assert.ok(exchange, `${path} was requested`);
    assert.equal(exchange.status, 200, path);
    assert.ok(exchange.cookieBytes >= COOKIES * COOKIE_VALUE.length, `${path} carried the cookies (${exchange.cookieBytes} bytes)`);
  }

  page.once('dialog', (dialog) => dialog.accept());
  const toasts = await watchToasts(page);
  await page.click('#quitBtn');
  assert.equal(await toasts.next(), 'Application fermée. Tu peux fermer cet onglet.');
  assert.equal(await launcher.exited, 0);
});
