// The page frame: document, help dialog, toast, full redraw, heartbeat and the
// quit control. The accepted quit ends the launcher, so it comes last.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { pathToFileURL } from 'node:url';
import { join } from 'node:path';
import { useBrowser, record, storedRecord, webDir, until, watchToasts, pausedPage, LIMIT } from './support.js';

const env = useBrowser();
const T = LIMIT;

const toastText = (page) => page.locator('#toast.show').textContent();

// Paths of the requests the page sends to its launcher.
function apiRequests(page) {
  const seen = [];
  page.on('request', (r) => { const path = new URL(r.url()).pathname; if (path.startsWith('/api/')) seen.push(`${r.method()} ${path}`); });
  return seen;
}

test('the document and its frame', T, async (t) => {
  const page = await env.open(t);
  assert.equal(await page.title(), 'TIVAL — Générateur de prompts 3D');
  assert.deepEqual(await page.evaluate(() => [
    document.documentElement.lang, document.characterSet,
    document.querySelector('meta[name=viewport]').content, document.querySelector('meta[name=theme-color]').content,
    document.querySelector('meta[name=description]').content,
  ]), ['fr', 'UTF-8', 'width=device-width,initial-scale=1', '#0a101c',
    'Décris ton idée d’objet 3D, réponds à un QCM adaptatif et obtiens un prompt précis, sans compte ni connexion.']);
  const texts = [
    ['.brand', 'TIVAL STUDIO'],
    ['.local-pill', '100 % local · Sans compte'],
    ['#helpBtn', 'Comment ça marche ? ↗'],
    ['#quitBtn', '×'],
    ['.side-label', 'TON PROJET'],
    ['.tip-box strong', 'Astuce de création'],
    ['.tip-box p', "Un prompt précis donne plus de chances d'obtenir le modèle 3D imaginé."],
    ['.side-footer', 'TIVAL v1.0Création hors ligne'],
  ];
  for (const [selector, text] of texts) {
    assert.equal((await page.locator(selector).textContent()).replace(/\s+/g, ' ').trim(), text, selector);
  }
  assert.equal(await page.locator('#quitBtn').getAttribute('title'), "Fermer l'application");
  assert.equal(await page.locator('nav.sidebar').getAttribute('aria-label'), 'Étapes du projet');
  assert.equal(await page.locator('#toast').getAttribute('aria-live'), 'polite');
  assert.deepEqual(await page.locator('button').evaluateAll((b) => b.filter((x) => x.type !== 'button').length), 0);
});

test('the tab icon is the brand\'s cube, written into the page', T, async (t) => {
  const page = await env.open(t);
  const icon = await page.evaluate(async () => {
    const href = document.querySelector('link[rel=icon]').href;
    const image = new Image();
    image.src = href;
    await image.decode();
    const drawing = new DOMParser().parseFromString(decodeURIComponent(href.slice(href.indexOf(',') + 1)), 'image/svg+xml');
    const paths = (root) => [...root.querySelectorAll('path')].map((path) => path.getAttribute('d'));
    return {
      inline: href.startsWith('data:image/svg+xml,'),
      // a valid address: its spaces escaped
      spaces: /\s/.test(document.querySelector('link[rel=icon]').getAttribute('href')),
      drawn: image.naturalWidth > 0,
      cube: paths(drawing),
      brand: paths(document.querySelector('.brand-mark')),
    };
  });
  assert.deepEqual([icon.inline, icon.drawn, icon.spaces], [true, true, false], 'a drawing written into the page, which the browser can draw');
  assert.equal(icon.brand.length, 2);
  assert.deepEqual(icon.cube, icon.brand, 'the outline and inner edges of the brand\'s cube');
});

test('the page script adds no global name', T, async (t) => {
  const page = await env.open(t);
  const blank = await page.context().newPage();
  await blank.goto(new URL('api/health', env.url).href);
  const names = (p) => p.evaluate(() => Object.getOwnPropertyNames(window).sort());
  const base = new Set(await names(blank));
  assert.deepEqual((await names(page)).filter((n) => !base.has(n)), []);
});

test('the help dialog: modal, closed by its buttons and Escape, not by the backdrop', T, async (t) => {
  const page = await env.open(t);
  const open = () => page.locator('#helpDialog').evaluate((d) => d.open && d.matches(':modal'));
  const closers = [
    ['close button', () => page.click('#closeHelp')],
    ['OK button', () => page.click('#okayHelp')],
    ['Escape', () => page.keyboard.press('Escape')],
  ];
  for (const [name, close] of closers) {
    await t.test(name, async () => {
      await page.click('#helpBtn');
      assert.equal(await open(), true);
      await page.mouse.click(5, 5);
      assert.equal(await open(), true, 'a click on the backdrop leaves it open');
      await close();
      assert.equal(await page.locator('#helpDialog').evaluate((d) => d.open), false);
    });
  }
  await page.click('#helpBtn');
  const dialog = page.locator('#helpDialog');
  assert.equal(await dialog.locator('h2').textContent(), 'Comment utiliser TIVAL ?');
  assert.deepEqual(await dialog.locator('.help-grid h3').allTextContents(), ['Décris ton idée', 'Personnalise avec le QCM', 'Récupère ton prompt']);
  assert.deepEqual(await dialog.locator('.help-grid > div > span').allTextContents(), ['01', '02', '03']);
  assert.equal(await dialog.locator('.dialog-note').textContent(), "TIVAL ne génère pas directement de fichier STL : l'application prépare le prompt, sans utiliser de service IA ni de connexion Internet.");
  assert.equal(await dialog.locator('#okayHelp').textContent(), 'Compris →');
});

test('a full redraw scrolls to the top at once', T, async (t) => {
  const page = await env.open(t, {
    viewport: { width: 800, height: 300 },
    stored: record({ phase: 'quiz', description: 'Un vase bleu' }),
  });
  await page.evaluate(() => window.scrollTo(0, 400));
  assert.ok(await page.evaluate(() => window.scrollY) > 0);
  await page.locator('#nextBtn').click();
  assert.equal(await page.evaluate(() => window.scrollY), 0);
});

test('one toast at a time, each shown 2700 ms from its own call', T, async (t) => {
  const page = await pausedPage(env.browser, env.url, { stored: record({ phase: 'result', previouslyGenerated: true, description: 'Un vase' }) });
  t.after(() => page.context().close());
  await page.goto(env.url);
  assert.equal(await page.locator('#toast.show').count(), 0);
  await page.click('#refreshPrompt');
  await page.clock.runFor(2000);
  await page.click('#saveTxt');
  assert.equal(await toastText(page), 'Fichier texte enregistré.');
  await page.clock.runFor(2000);
  assert.equal(await toastText(page), 'Fichier texte enregistré.', 'still shown 4000 ms after the first call');
  await page.clock.runFor(800);
  assert.equal(await page.locator('#toast.show').count(), 0);
});

test('the heartbeat goes out every 30 s from 30 s after load', T, async (t) => {
  const page = await pausedPage(env.browser, env.url);
  t.after(() => page.context().close());
  const seen = apiRequests(page);
  await page.goto(env.url);
  await page.clock.runFor(29000);
  assert.deepEqual(seen, []);
  await page.clock.runFor(1000);
  await page.clock.runFor(60000);
  // The requests reach the test a while after the page sends them; one
  // too many is given a moment to show.
  await until(() => seen.length >= 3, 'three heartbeats');
  await page.waitForTimeout(200);
  assert.deepEqual(seen, ['GET /api/health', 'GET /api/health', 'GET /api/health']);
});

test('opened from a file: no heartbeat, and quitting asks nothing and sends nothing', T, async (t) => {
  const page = await pausedPage(env.browser, env.url);
  t.after(() => page.context().close());
  const seen = apiRequests(page);
  const dialogs = [];
  page.on('dialog', (d) => { dialogs.push(d.message()); d.dismiss(); });
  await page.goto(pathToFileURL(join(webDir, 'index.html')).href);
  await page.fill('#desc', 'Un chien de garde');
  assert.equal(await page.locator('.detect-pill').textContent(), 'Figurine / sculpture');
  await page.clock.runFor(90000);
  await page.click('#quitBtn');
  assert.equal(await toastText(page), 'Tu peux fermer cet onglet.');
  assert.deepEqual([seen, dialogs], [[], []]);
  assert.equal((await storedRecord(page)).description, 'Un chien de garde');
});

test('quitting declined sends nothing and shows nothing', T, async (t) => {
  const page = await env.open(t);
  const seen = apiRequests(page);
  const dialogs = [];
  page.on('dialog', (d) => { dialogs.push(d.message()); d.dismiss(); });
  const asked = page.waitForEvent('dialog');
  await page.click('#quitBtn');
  await asked;
  // What the page would send or show after the answer is given a moment.
  await page.waitForTimeout(200);
  assert.deepEqual(dialogs, ['Fermer TIVAL ? Ton projet est conservé dans ce navigateur.']);
  assert.deepEqual(seen, []);
  assert.equal(await page.locator('#toast.show').count(), 0);
});

test('a quit without a reply or refused by the launcher', T, async (t) => {
  const rows = [
    ['no reply', env.url, (page) => page.route('**/api/quit', (route) => route.abort())],
    ['another origin for the same launcher', env.url.replace('127.0.0.1', 'localhost'), () => {}],
  ];
  for (const [name, url, prepare] of rows) {
    await t.test(name, async (t) => {
      const context = await env.browser.newContext();
      t.after(() => context.close());
      const page = await context.newPage();
      await prepare(page);
      page.on('dialog', (d) => d.accept());
      await page.goto(url);
      const toasts = await watchToasts(page);
      await page.click('#quitBtn');
      assert.equal(await toasts.next(), 'Tu peux fermer cet onglet.');
      assert.equal(await page.locator('#desc').count(), 1, 'the screen is unchanged');
      const health = await fetch(new URL('api/health', env.url));
      assert.equal(health.status, 200, 'the launcher keeps running');
    });
  }
});

test('an accepted quit ends the launcher and leaves the page usable', T, async (t) => {
  const page = await env.open(t, { stored: record({ description: 'Un vase bleu' }) });
  page.on('dialog', (d) => d.accept());
  const toasts = await watchToasts(page);
  await page.click('#quitBtn');
  assert.equal(await toasts.next(), 'Application fermée. Tu peux fermer cet onglet.');
  assert.equal(await env.launcher.exited, 0);
  await page.fill('#desc', 'Un vase vert');
  assert.equal((await storedRecord(page)).description, 'Un vase vert');
});
