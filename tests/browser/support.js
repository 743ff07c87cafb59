// Shared plumbing for the browser tests: a real launcher, a real Chromium or
// Firefox, and ways to seed and read the project record the way a user's
// browser holds it.
import { spawn } from 'node:child_process';
import { createServer as createHttpServer } from 'node:http';
import { createServer } from 'node:net';
import { mkdtempSync, mkdirSync, writeFileSync, readFileSync, existsSync, chmodSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve, dirname } from 'node:path';
import { fileURLToPath } from 'node:url';
import { createRequire } from 'node:module';
import { inflateSync } from 'node:zlib';
import { chromium } from 'playwright-core';
import puppeteer from 'puppeteer-core';
import { before, after } from 'node:test';

const root = resolve(dirname(fileURLToPath(import.meta.url)), '..', '..');
export const launcherPath = process.env.TIVAL_BIN || join(root, 'build', 'dev', 'tival');
export const webDir = join(root, 'web');
export const STORAGE_KEY = 'tival_studio_3d_v1';

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// The limit of a wait for something the page or the launcher is bound to do.
// Generous: the tests run beside compiles, against a sanitised launcher, and
// a wait that ends as soon as its event comes costs nothing when all is well.
export const WAIT = { timeout: 30000 };

// What one test may take: many times what any needs on a quiet machine, for
// a loaded one. It is only there to stop a test that hangs.
export const LIMIT = { timeout: 600000 };

// Waits until `check()` holds, looking again every few milliseconds, for at
// most WAIT; `what` names the awaited event in the failure.
export async function until(check, what) {
  const end = Date.now() + WAIT.timeout;
  while (!(await check())) {
    if (Date.now() > end) throw new Error(`waited ${WAIT.timeout} ms for ${what}`);
    await sleep(20);
  }
}

// What a test gives to be stored, as local storage holds it: an object as
// JSON, a string as it is.
const storedText = (stored) => (typeof stored === 'string' ? stored : JSON.stringify(stored));

const LAUNCHER_START = 90000;
const LAUNCHER_STOP = 30000;
// What a hook that starts or stops a launcher and a browser may take.
export const HOOK = { timeout: 180000 };

// Starts the built launcher with a stand-in xdg-open that records the URL it
// was asked to open, and resolves once that URL is known.
export async function startLauncher() {
  const dir = mkdtempSync(join(tmpdir(), 'tival-browser-'));
  const urlFile = join(dir, 'url');
  const opener = join(dir, 'xdg-open');
  // Written aside and renamed, so the URL is never read half-written.
  writeFileSync(opener, `#!/bin/sh\nprintf '%s' "$1" > '${urlFile}.part' && mv '${urlFile}.part' '${urlFile}'\n`);
  chmodSync(opener, 0o755);
  const child = spawn(launcherPath, [], {
    env: { ...process.env, PATH: `${dir}:${process.env.PATH}` },
    stdio: ['ignore', 'ignore', 'inherit'],
  });
  const exited = new Promise((r) => child.once('exit', (code) => r(code)));
  // Generous: a sanitised build on a busy machine can take many seconds to start.
  const end = Date.now() + LAUNCHER_START;
  while (!existsSync(urlFile) && Date.now() < end) await sleep(25);
  if (!existsSync(urlFile)) {
    child.kill('SIGKILL');
    throw new Error(`the launcher never asked to open a page in ${LAUNCHER_START} ms`);
  }
  const url = readFileSync(urlFile, 'utf8');
  return {
    url,
    exited,
    async stop() {
      if (child.exitCode === null && child.signalCode === null) {
        try { await fetch(new URL('api/quit', url), { method: 'POST' }); } catch { /* already gone */ }
        // A sanitised launcher checks for leaks on its way out, which a
        // loaded machine makes slow: it gets its time before it is killed.
        const timer = setTimeout(() => child.kill('SIGKILL'), LAUNCHER_STOP);
        await exited;
        clearTimeout(timer);
      }
      rmSync(dir, { recursive: true, force: true });
    },
  };
}

// Another program on a port: it takes connections and never answers, so a
// launcher started meanwhile finds no copy of itself there and serves elsewhere.
export async function holdPort(port) {
  const sockets = new Set();
  const server = createServer((socket) => {
    sockets.add(socket);
    socket.on('close', () => sockets.delete(socket));
  });
  await new Promise((resolve, reject) => {
    server.once('error', reject);
    server.listen(port, '127.0.0.1', resolve);
  });
  return {
    release: () => new Promise((resolve) => {
      for (const socket of sockets) socket.destroy();
      server.close(() => resolve());
    }),
  };
}

// Another web server on this computer, as a notebook or a dev server would
// be: a loopback port of its own, where `reply(request, response)` answers.
export async function startForeignServer(reply) {
  // Room for the cookies the tests make the browser send.
  const server = createHttpServer({ maxHeaderSize: 256 * 1024 }, reply);
  await new Promise((r) => server.listen(0, '127.0.0.1', r));
  return {
    url: `http://127.0.0.1:${server.address().port}/`,
    close: () => new Promise((r) => { server.closeAllConnections(); server.close(r); }),
  };
}

// Pages show reduced motion unless a test asks for MOVING: the inspector's
// cube turns for ever, and a browser that draws in software spends a sixth
// of a core on it for each page open, taken from the builds and the other
// tests. The motion itself has its own tests, which ask for it.
export const MOVING = { reducedMotion: 'no-preference' };

export async function launchChromium() {
  const browser = await chromium.launch({
    executablePath: process.env.CHROMIUM_PATH || '/usr/bin/chromium',
    headless: true,
    args: [
      '--no-sandbox', '--disable-gpu', '--disable-background-networking',
      '--disable-component-update', '--disable-sync', '--no-first-run',
    ],
  });
  const newContext = browser.newContext.bind(browser);
  browser.newContext = (options = {}) => newContext({ reducedMotion: 'reduce', ...options });
  return browser;
}

// Room for the widest window the tests ask for, with its frame.
const XVFB_SCREEN = '2560x1600x24';
// Generous, as for the launcher: Xvfb starts in well under a second.
const XVFB_START = 60000;

// A private X display from Debian's Xvfb, for a Firefox with a window:
// headless, Firefox gives a page no WebGL, which the check screen's view
// needs; Mesa draws it in software there. Resolves to null without Xvfb.
async function startXvfb() {
  const path = process.env.XVFB_PATH || '/usr/bin/Xvfb';
  if (!existsSync(path)) return null;
  // Xvfb takes the first free display itself, and writes its number on fd 3
  // once it takes clients: no number to guess, nothing to poll. A unix socket
  // only, which a private network namespace keeps.
  const child = spawn(path, ['-displayfd', '3', '-nolisten', 'tcp', '-screen', '0', XVFB_SCREEN], {
    stdio: ['ignore', 'ignore', 'pipe', 'pipe'],
  });
  let said = '';
  child.stderr.on('data', (chunk) => { said = (said + chunk).slice(-2000); });
  const exited = new Promise((r) => child.once('exit', r));
  const kill = () => child.kill('SIGKILL');
  // Never left behind by a test run that ends on an error.
  process.once('exit', kill);
  try {
    const number = await new Promise((resolve, reject) => {
      let written = '';
      child.stdio[3].on('data', (chunk) => {
        written += chunk;
        if (written.includes('\n')) resolve(written.trim());
      });
      child.once('error', reject);
      exited.then((code) => reject(new Error(`Xvfb ended (${code}) before it took clients: ${said.trim()}`)));
      setTimeout(() => reject(new Error(`Xvfb took no clients in ${XVFB_START} ms`)), XVFB_START).unref();
    });
    return {
      display: `:${number}`,
      async stop() {
        if (child.exitCode === null && child.signalCode === null) child.kill('SIGTERM');
        await exited;
        process.removeListener('exit', kill);
      },
    };
  } catch (error) {
    kill();
    process.removeListener('exit', kill);
    throw error;
  }
}

// Debian's Firefox ESR over WebDriver BiDi, in a fresh profile that puppeteer
// makes and removes, with a window on a display of its own where Xvfb is
// installed, headless elsewhere. Exports land in `downloads`, without a
// question or a panel.
export async function launchFirefox({ downloads } = {}) {
  const screen = await startXvfb();
  let browser;
  try {
    browser = await puppeteer.launch({
      browser: 'firefox',
      protocol: 'webDriverBiDi',
      executablePath: process.env.FIREFOX_PATH || '/usr/bin/firefox-esr',
      headless: !screen,
      ...(screen && {
        env: { ...process.env, DISPLAY: screen.display },
        // Wider and taller than any viewport a test sets, so that none
        // reaches past the window.
        args: ['-width', '1700', '-height', '1100'],
      }),
      extraPrefsFirefox: {
        ...(downloads && {
          'browser.download.dir': downloads,
          'browser.download.folderList': 2,
          'browser.download.useDownloadDir': true,
          'browser.download.alwaysOpenPanel': false,
        }),
        // As in a user's Firefox: each file address is an origin of its own.
        'security.fileuri.strict_origin_policy': true,
        // Still, as Chromium's pages are unless a test asks for motion.
        'ui.prefersReducedMotion': 1,
      },
    });
  } catch (error) {
    await screen?.stop();
    throw error;
  }
  if (!screen) return browser;
  // The display goes with the browser, however the browser ends.
  const stopped = new Promise((resolve) => browser.once('disconnected', () => resolve(screen.stop())));
  const close = browser.close.bind(browser);
  browser.close = async () => {
    await close();
    await stopped;
  };
  return browser;
}

// Opens the page in Firefox as openPage does in Chromium, in a browser
// context of its own; `errors` collects the page's uncaught errors.
export async function openFirefoxPage(browser, url, { stored, viewport, errors } = {}) {
  const context = await browser.createBrowserContext();
  const page = await context.newPage();
  if (errors) page.on('pageerror', (error) => errors.push(error.message));
  await page.setViewport(viewport || { width: 1440, height: 900 });
  if (stored !== undefined) {
    await page.goto(new URL('api/health', url).href);
    const text = storedText(stored);
    await page.evaluate((k, v) => localStorage.setItem(k, v), STORAGE_KEY, text);
  }
  await page.goto(url);
  return page;
}

// Keeps every toast the page shows from now on, for a Playwright or a
// puppeteer page. A toast hides itself after a few seconds, which a loaded
// machine can let pass before a test looks: so each is noted as it shows.
// `next()` gives the text of the next one shown, in turn.
export async function watchToasts(page) {
  const log = await page.evaluateHandle(() => {
    const box = document.querySelector('#toast');
    const shown = { texts: [], wake: null };
    new MutationObserver(() => {
      if (!box.classList.contains('show')) return;
      shown.texts.push(box.textContent);
      if (shown.wake) shown.wake();
    }).observe(box, { attributes: true, attributeFilter: ['class'], childList: true, characterData: true, subtree: true });
    return shown;
  });
  let read = 0;
  return {
    async next() {
      const i = read++;
      let timer;
      const late = new Promise((resolve, reject) => {
        timer = setTimeout(() => reject(new Error(`no toast shown within ${WAIT.timeout} ms`)), WAIT.timeout);
      });
      const text = log.evaluate((shown, n) => new Promise((resolve) => {
        const look = () => {
          if (shown.texts.length > n) resolve(shown.texts[n]);
          else shown.wake = look;
        };
        look();
      }), i);
      try {
        return await Promise.race([text, late]);
      } finally {
        clearTimeout(timer);
      }
    },
  };
}

// The record as the page last stored it, parsed, or null.
export async function storedRecord(page) {
  const text = await page.evaluate((k) => localStorage.getItem(k), STORAGE_KEY);
  return text === null ? null : JSON.parse(text);
}

// Opens the page in a fresh context. `stored`, when given, is written to local
// storage first (an object is stored as JSON, a string as it is), from a page
// of the same origin so that the page script finds it at its very first load.
// `context` adds context options (clipboard permissions, a time zone…) and
// `initScript` runs in the page before its own, once the record is seeded.
export async function openPage(browser, url, { stored, viewport, context: options, initScript } = {}) {
  const context = await browser.newContext({ viewport: viewport || { width: 1440, height: 900 }, ...options });
  const page = await context.newPage();
  if (stored !== undefined) {
    await page.goto(new URL('api/health', url).href);
    const text = storedText(stored);
    await page.evaluate(([k, v]) => localStorage.setItem(k, v), [STORAGE_KEY, text]);
  }
  if (initScript) await context.addInitScript(initScript);
  await page.goto(url);
  return page;
}

// A page in a context of its own, on an address of the launcher at `url`
// that runs no script, with `stored` in its storage when given; the test
// then loads the page it wants. Its clock is the test's and stands still:
// the page's timers fire only as the test moves the clock with `runFor`,
// however slow a loaded machine makes everything else. (Installed alone,
// the fake clock runs on with real time.)
export async function pausedPage(browser, url, { stored, context: options } = {}) {
  const context = await browser.newContext({ viewport: { width: 1440, height: 900 }, ...options });
  const page = await context.newPage();
  await page.goto(new URL('api/health', url).href);
  if (stored !== undefined) await page.evaluate(([k, v]) => localStorage.setItem(k, v), [STORAGE_KEY, storedText(stored)]);
  const start = Date.UTC(2026, 0, 1);
  await page.clock.install({ time: start });
  // Far enough ahead that the pause never falls in the clock's past.
  await page.clock.pauseAt(start + 3600000);
  return page;
}

// Pages of one browser for tests, each given as `open(t, url, options)` takes
// it: freshly loaded from `url` with an empty storage, or with `stored` in it.
//
// A new browser context costs a renderer process, most of a second on a
// loaded machine, so tests asking for the same context options share one
// page: between tests its listeners, routes and other tabs go, and it leaves
// the page for another address of its origin before the storage is emptied,
// so that no timer of the old page can write after that. An init script stays
// with its context, so it gets one of its own, closed when the test ends.
export function pagesOf(browser) {
  const shared = new Map(); // origin and context options → page
  return async (t, url, options = {}) => {
    if (options.initScript) {
      const page = await openPage(browser, url, options);
      t.after(() => page.context().close());
      return page;
    }
    const key = JSON.stringify([new URL(url).origin, options.context || {}]);
    let page = shared.get(key);
    if (!page || page.isClosed()) {
      if (page) await page.context().close();
      page = await (await browser.newContext(options.context)).newPage();
      shared.set(key, page);
    }
    t.after(async () => {
      page.removeAllListeners();
      await page.unrouteAll({ behavior: 'ignoreErrors' });
      for (const other of page.context().pages()) if (other !== page) await other.close();
    });
    await page.setViewportSize(options.viewport || { width: 1440, height: 900 });
    await page.goto(new URL('api/health', url).href);
    const text = options.stored === undefined ? null : storedText(options.stored);
    await page.evaluate(([k, v]) => {
      localStorage.clear();
      sessionStorage.clear();
      if (v !== null) localStorage.setItem(k, v);
    }, [STORAGE_KEY, text]);
    await page.goto(url);
    return page;
  };
}

// One launcher and one browser for a whole test file; `open(t, options)`
// gives each test a page of it, as `pagesOf` does.
export function useBrowser() {
  const env = {};
  let open;
  before(async () => {
    env.launcher = await startLauncher();
    env.url = env.launcher.url;
    env.browser = await launchChromium();
    open = pagesOf(env.browser);
  }, HOOK);
  after(async () => {
    if (env.browser) await env.browser.close();
    if (env.launcher) await env.launcher.stop();
  }, HOOK);
  env.open = (t, options) => open(t, env.url, options);
  return env;
}

// A complete project record: the defaults with the given fields over them.
export function record(fields = {}) {
  return {
    phase: 'intro', description: '', category: '', forceCategory: false, picks: {}, index: 0,
    customDims: { x: '', y: '', z: '' }, generatedText: '', previouslyGenerated: false, subjectEn: '', ...fields,
  };
}

// A record as the page stored it before the English subject: nine fields.
export function earlierRecord(fields = {}) {
  const earlier = record(fields);
  delete earlier.subjectEn;
  return earlier;
}

// mulberry32: the same records from the same seed, on every run.
export function random(seed) {
  return () => {
    seed = (seed + 0x6d2b79f5) | 0;
    let r = Math.imul(seed ^ (seed >>> 15), 1 | seed);
    r = (r + Math.imul(r ^ (r >>> 7), 61 | r)) ^ r;
    return ((r ^ (r >>> 14)) >>> 0) / 4294967296;
  };
}

export const CATEGORIES = ['figurine', 'pratique', 'boite', 'deco', 'mecanique', 'vehicule', 'architecture', 'autre'];

// The option values of every question, read off the questionnaire: the
// first option is taken at each step, so each question's id shows in the
// stored answers. The first category's is walked whole, the others' from
// their own questions, the third, to the first question already read.
export async function optionLists(page) {
  const lists = {};
  for (const category of CATEGORIES) {
    await reload(page, record({ phase: 'quiz', description: 'Un objet', category, forceCategory: true, index: category === CATEGORIES[0] ? 0 : 2 }));
    let before = {};
    for (let step = 0; step < 25 && await page.locator('.option').count(); step++) {
      const values = await page.locator('.option-name').allTextContents();
      await page.keyboard.press('1');
      const picks = (await storedRecord(page)).picks;
      const id = Object.keys(picks).find((key) => !(key in before));
      if (id in lists) break;
      lists[id] = values;
      before = picks;
      await page.keyboard.press('Enter');
    }
  }
  return lists;
}

// Random ideas and notes, from `next` of `random`: French words, emoji (with a skin tone, a flag), line
// breaks, tabs, runs of spaces, end punctuation, long words without spaces.
const TOKENS = ['un', 'vase', 'chien', 'décoratif', 'l’arrière', 'à', 'base', 'ronde', '🐉', '👍🏽', '🇫🇷', '\n', '\t', '   ', ' ', '…', '!', '.', '?', '«', '»', 'x'.repeat(80), 'é'.repeat(40)];
export const RANDOM_DIMS = ['80', '120.50', '', '0', '-5', '1e3', '80,5', ' 7 ', 'abc'];

export function randomText(next, longest) {
  const size = Math.floor(next() ** 3 * longest);
  let out = '';
  while (out.length < size) out += TOKENS[Math.floor(next() * TOKENS.length)] + (next() < 0.7 ? ' ' : '');
  return out;
}

// A finished project with every field set, and texts that markup, JSON and
// text encodings could each get wrong.
export const everyField = record({
  phase: 'result',
  description: 'Un porte-clé « l’été » pour l\'atelier\nsur deux lignes, "gravé" <b>& poli</b>',
  category: 'pratique',
  forceCategory: true,
  picks: { style: 'Minimaliste', size: 'Dimensions exactes', printer: 'Bambu Lab A1 Mini', format: '3MF', notes: 'Ligne 1\nLigne 2 : « d’accord » & <ok> \'oui\'' },
  index: 7,
  customDims: { x: '80.5', y: '42', z: '3.25' },
  generatedText: 'Prompt retouché à la main :\n- l’anneau & la « plaque » <fine>\n- "guillemets" et \'apostrophes\'\n',
  previouslyGenerated: true,
  subjectEn: 'A "summer" keychain <b>& polished</b> for the workshop\'s keys',
});

// Stores `stored` (an object as JSON, a string as it is) and loads the page
// again, as a user coming back to the project would.
export async function reload(page, stored) {
  const text = storedText(stored);
  await page.evaluate(([k, v]) => localStorage.setItem(k, v), [STORAGE_KEY, text]);
  await page.reload();
}

// The prompt that the page composes at load for a finished project.
export async function composedPrompt(page, fields) {
  await reload(page, record({ phase: 'result', previouslyGenerated: true, ...fields }));
  return page.locator('#promptArea').inputValue();
}

// Text of one inspector row, by its label.
export async function inspectorValue(page, label) {
  return page.locator('#inspector .property', { has: page.locator('.key', { hasText: label }) }).locator('.val').innerText();
}

// The questionnaire counter as [position, total].
export async function counter(page) {
  const text = await page.locator('.question-counter').innerText();
  const m = /Question (\d+) \/ (\d+)/.exec(text);
  return m ? [Number(m[1]), Number(m[2])] : null;
}

// Run in the page: what does not fit at the present width, each as a line
// naming the culprit; empty when everything fits.
export function misfits() {
  const found = [];
  const root = document.documentElement;
  if (root.scrollWidth > root.clientWidth) found.push(`page ${root.scrollWidth - root.clientWidth}px wider than the window`);
  const shown = (el) => el.getClientRects().length > 0 && getComputedStyle(el).visibility !== 'hidden';
  const inner = (el) => {
    const r = el.getBoundingClientRect();
    const s = getComputedStyle(el);
    return {
      left: r.left + parseFloat(s.borderLeftWidth) + parseFloat(s.paddingLeft),
      right: r.right - parseFloat(s.borderRightWidth) - parseFloat(s.paddingRight),
    };
  };
  for (const control of document.querySelectorAll('button, input, textarea, select, a[href]')) {
    if (!shown(control)) continue;
    const box = control.getBoundingClientRect();
    const column = control.closest('.topbar, .sidebar, #main, #inspector');
    const bounds = inner(column);
    const label = `${control.id ? '#' + control.id : control.className} in .${column.className.split(' ')[0]}`;
    if (box.left < bounds.left - 0.5) found.push(`${label}: ${Math.round(bounds.left - box.left)}px past its column's left edge`);
    if (box.right > bounds.right + 0.5) found.push(`${label}: ${Math.round(box.right - bounds.right)}px past its column's right edge`);
    if (box.right > root.clientWidth + 0.5) found.push(`${label}: past the window's edge`);
    if (control.tagName === 'BUTTON' && control.scrollWidth > control.clientWidth + 1) found.push(`${label}: its label spills out`);
  }
  // The top bar: the pill on one line, the help link's arrow never alone on
  // its line, and the two groups kept apart.
  const lines = (node) => {
    const range = document.createRange();
    range.selectNodeContents(node);
    return [...range.getClientRects()].filter((line) => line.width > 1);
  };
  const pill = document.querySelector('.local-pill');
  if (shown(pill) && new Set(lines(pill.lastChild).map((line) => Math.round(line.top))).size > 1) found.push('the local pill wraps');
  const help = document.querySelector('#helpBtn');
  const arrow = help.querySelector('span').getBoundingClientRect();
  if (!lines(help.firstChild).some((line) => line.top < arrow.bottom && line.bottom > arrow.top)) found.push('the help link\'s arrow stands alone on a line');
  const apart = document.querySelector('.top-right').getBoundingClientRect().left - document.querySelector('.brand').getBoundingClientRect().right;
  if (apart < 8) found.push(`the top bar's groups ${Math.round(apart)}px apart`);
  // A button is as tall as its label needs, or as the tallest of the buttons
  // beside it: never stretched by a layout that went wrong.
  const needed = (button) => {
    const s = getComputedStyle(button);
    const label = document.createRange();
    label.selectNodeContents(button);
    return label.getBoundingClientRect().height + parseFloat(s.paddingTop) + parseFloat(s.paddingBottom) +
      parseFloat(s.borderTopWidth) + parseFloat(s.borderBottomWidth);
  };
  for (const button of document.querySelectorAll('.btn')) {
    if (!shown(button)) continue;
    const box = button.getBoundingClientRect();
    const row = [...button.parentElement.children].filter((el) => el.classList.contains('btn') &&
      Math.round(el.getBoundingClientRect().top) === Math.round(box.top));
    const tallest = Math.max(...row.map(needed));
    if (box.height > tallest + 1) found.push(`#${button.id}: ${Math.round(box.height)}px tall for a label that needs ${Math.round(tallest)}px`);
  }
  // Buttons of one action group stand side by side, or under each other
  // at one width, never in a ragged stack.
  for (const group of document.querySelectorAll('.right-actions, .result-actions-right')) {
    const [a, b] = [...group.children].map((el) => el.getBoundingClientRect());
    if (b.top >= a.bottom && Math.abs(a.width - b.width) > 1) found.push(`.${group.className}: stacked at ${Math.round(a.width)}px and ${Math.round(b.width)}px`);
  }
  return found;
}

// Run in the page before its own script: local storage refuses every write,
// as a full or disabled storage does, until the test sets the root element's
// `data-storage` to "open".
export function refuseStorage() {
  const setItem = Storage.prototype.setItem;
  Storage.prototype.setItem = function (key, value) {
    if (document.documentElement.dataset.storage !== 'open') throw new DOMException('The quota has been exceeded.', 'QuotaExceededError');
    return setItem.call(this, key, value);
  };
}

// An address the page is served at as on a launcher's fallback port: the
// page files answered by the browser context itself, without a launcher.
export const FALLBACK_URL = 'http://127.0.0.1:18474/';
const PAGE_TYPES = { 'index.html': 'text/html', 'style.css': 'text/css', 'app.js': 'text/javascript' };

// A page in a context of its own, at the fallback address, whose storage
// refuses to keep the record: once a save is tried, it shows both notices.
// `idea` is typed into the idea field, which tries a save.
export async function openNoticesPage(browser, { viewport, context: options, idea = 'Un chien assis' } = {}) {
  const context = await browser.newContext({ viewport: viewport || { width: 1440, height: 900 }, ...options });
  await context.route(`${FALLBACK_URL}**`, (route) => {
    const name = new URL(route.request().url()).pathname.slice(1) || 'index.html';
    if (!Object.hasOwn(PAGE_TYPES, name)) return route.fulfill({ status: 404, body: '' });
    return route.fulfill({ path: join(webDir, name), contentType: `${PAGE_TYPES[name]}; charset=utf-8` });
  });
  await context.addInitScript(refuseStorage);
  const page = await context.newPage();
  await page.goto(FALLBACK_URL);
  await page.fill('#desc', idea);
  await page.waitForSelector('#storageNotice', WAIT);
  return page;
}

// axe-core's script. A test runs it in the page with `evaluate`, which the
// page's own policy does not stop, as it would stop a script element.
export const axeSource = readFileSync(createRequire(import.meta.url).resolve('axe-core/axe.min.js'), 'utf8');

// Run in the page once axeSource has run there: the violations of the WCAG
// 2.2 A and AA rules and of axe's best practices, each as a line naming the
// rule and the culprit. `include` narrows the scan to one selector, `rules`
// to some rules.
export async function axeViolations({ include, rules } = {}) {
  // Transitions would let axe read colours halfway through a change; set on
  // each element, since the page's policy refuses a style sheet of the test's.
  for (const el of document.querySelectorAll('body, body *')) el.style.transition = 'none';
  // axe leaves text over a gradient undecided; flatten each gradient to its
  // lightest colour, the worst case for light text, so contrast is judged.
  const luminance = (c) => {
    const [r, g, b] = c.match(/[\d.]+/g).map(Number);
    return 0.2126 * r + 0.7152 * g + 0.0722 * b;
  };
  for (const el of document.querySelectorAll('body, body *')) {
    const s = getComputedStyle(el);
    if (!s.backgroundImage.includes('gradient') || s.backgroundClip === 'text') continue;
    const stops = s.backgroundImage.match(/rgba?\([^)]*\)/g) || [];
    const opaque = stops.filter((c) => !/rgba\([^)]*,\s*0\)/.test(c));
    if (!opaque.length) continue;
    el.style.backgroundImage = 'none';
    el.style.backgroundColor = opaque.reduce((a, b) => (luminance(b) > luminance(a) ? b : a));
  }
  const options = {
    resultTypes: ['violations'],
    ...(rules
      ? { runOnly: { type: 'rule', values: rules } }
      : { runOnly: { type: 'tag', values: ['wcag2a', 'wcag2aa', 'wcag21a', 'wcag21aa', 'wcag22aa', 'best-practice'] } }),
  };
  const result = await window.axe.run(include ? { include: [include] } : document, options);
  return result.violations.flatMap((v) => v.nodes.map((n) => {
    const data = (n.any.find((c) => c.id === 'color-contrast') || {}).data || {};
    const detail = data.fgColor ? ` (${data.fgColor} on ${data.bgColor}, ${data.contrastRatio}:1)` : '';
    return `${v.id} at ${n.target.join(' ')}${detail}`;
  }));
}

// Run in the page: the headings shown, in document order, as "h2 Text".
export function headingOutline() {
  return [...document.querySelectorAll('h1, h2, h3, h4, h5, h6, [role="heading"]')]
    .filter((el) => el.getClientRects().length > 0 && !el.closest('[aria-hidden="true"]'))
    .map((el) => `h${el.getAttribute('aria-level') || (/^H\d$/.test(el.tagName) ? el.tagName[1] : 2)} ${el.textContent.replace(/\s+/g, ' ').trim()}`);
}

// What is wrong with a heading outline: not exactly one level one first, or
// a level skipped on the way down.
export function outlineFaults(outline) {
  const levels = outline.map((line) => Number(line[1]));
  const faults = [];
  if (levels[0] !== 1) faults.push(`the first heading is not level one: ${outline[0]}`);
  if (levels.filter((level) => level === 1).length !== 1) faults.push(`${levels.filter((level) => level === 1).length} level-one headings`);
  levels.forEach((level, i) => {
    if (i > 0 && level > levels[i - 1] + 1) faults.push(`${outline[i]} follows ${outline[i - 1]}`);
  });
  return faults;
}

// Model files on disk, as the check screen's chooser takes them: a large one
// is read there by the browser, not sent over the driver's connection.
const modelFolder = mkdtempSync(join(tmpdir(), 'tival-models-'));
process.on('exit', () => rmSync(modelFolder, { recursive: true, force: true }));
let modelsWritten = 0;

// Hands a file of these bytes, under this name, to the check screen's
// chooser, as a user picks it.
export async function chooseModelFile(page, name, bytes) {
  const folder = join(modelFolder, String(++modelsWritten));
  mkdirSync(folder);
  const path = join(folder, name);
  writeFileSync(path, bytes);
  const chosen = page.waitForEvent('filechooser', WAIT);
  // A round trip first, so that the chooser's event is awaited before the click.
  await page.evaluate(() => 0);
  await page.click('#modelPick');
  await (await chosen).setFiles(path);
}

// A screenshot's PNG as { width, height, rgba }, four bytes a pixel: read in
// Node, so that any browser's screenshot is read the same way. Takes what
// browsers write: eight bits a channel, grey, RGB or RGBA, not interlaced.
export function decodePng(png) {
  const bytes = Buffer.from(png.buffer, png.byteOffset, png.byteLength);
  if (bytes.readUInt32BE(0) !== 0x89504e47) throw new Error('not a PNG');
  let width = 0, height = 0, channels = 0;
  const data = [];
  for (let at = 8; at < bytes.length;) {
    const length = bytes.readUInt32BE(at);
    const type = bytes.toString('latin1', at + 4, at + 8);
    const body = bytes.subarray(at + 8, at + 8 + length);
    if (type === 'IHDR') {
      width = body.readUInt32BE(0);
      height = body.readUInt32BE(4);
      channels = { 0: 1, 2: 3, 4: 2, 6: 4 }[body[9]];
      if (body[8] !== 8 || !channels || body[12] !== 0) throw new Error(`a PNG of a kind not read here: ${body.toString('hex')}`);
    } else if (type === 'IDAT') {
      data.push(body);
    } else if (type === 'IEND') {
      break;
    }
    at += 12 + length;
  }
  const packed = inflateSync(Buffer.concat(data));
  const stride = width * channels;
  const rows = new Uint8Array(height * stride);
  // Each row is filtered against the one above it, as PNG writers do.
  for (let y = 0; y < height; y++) {
    const filter = packed[y * (stride + 1)];
    const line = packed.subarray(y * (stride + 1) + 1, (y + 1) * (stride + 1));
    const row = y * stride;
    for (let i = 0; i < stride; i++) {
      const left = i >= channels ? rows[row + i - channels] : 0;
      const up = y > 0 ? rows[row - stride + i] : 0;
      const upLeft = y > 0 && i >= channels ? rows[row - stride + i - channels] : 0;
      let predicted = 0;
      if (filter === 1) predicted = left;
      else if (filter === 2) predicted = up;
      else if (filter === 3) predicted = (left + up) >> 1;
      else if (filter === 4) {
        const p = left + up - upLeft;
        const [pa, pb, pc] = [Math.abs(p - left), Math.abs(p - up), Math.abs(p - upLeft)];
        predicted = pa <= pb && pa <= pc ? left : pb <= pc ? up : upLeft;
      }
      rows[row + i] = line[i] + predicted;
    }
  }
  const rgba = new Uint8Array(width * height * 4);
  for (let p = 0; p < width * height; p++) {
    const source = p * channels;
    const grey = channels < 3;
    rgba[4 * p] = rows[source];
    rgba[4 * p + 1] = rows[source + (grey ? 0 : 1)];
    rgba[4 * p + 2] = rows[source + (grey ? 0 : 2)];
    rgba[4 * p + 3] = channels === 4 ? rows[source + 3] : channels === 2 ? rows[source + 1] : 255;
  }
  return { width, height, rgba };
}

// The share of pixels that differ clearly between two pictures of one size,
// as decodePng gives them: antialiasing and rounding stay under it. With
// `shift`, b may also lie that many pixels off in any direction, as a view
// at a fractional place on the page does when the browser snaps it to
// another pixel from one paint to the next; the best match counts, over the
// pixels that every such shift keeps.
export function pictureDifference(a, b, { shift = 0 } = {}) {
  if (a.width !== b.width || a.height !== b.height) {
    throw new Error(`pictures of ${a.width} × ${a.height} and ${b.width} × ${b.height} pixels`);
  }
  let best = Infinity;
  for (let dy = -shift; dy <= shift; dy++) {
    for (let dx = -shift; dx <= shift; dx++) {
      let differing = 0;
      for (let y = shift; y < a.height - shift; y++) {
        for (let x = shift; x < a.width - shift; x++) {
          const i = 4 * (y * a.width + x);
          const j = 4 * ((y + dy) * a.width + x + dx);
          const d = Math.abs(a.rgba[i] - b.rgba[j]) + Math.abs(a.rgba[i + 1] - b.rgba[j + 1]) +
            Math.abs(a.rgba[i + 2] - b.rgba[j + 2]);
          if (d > 30) differing += 1;
        }
      }
      best = Math.min(best, differing / ((a.width - 2 * shift) * (a.height - 2 * shift)));
    }
  }
  return best;
}
