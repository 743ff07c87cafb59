// Shared plumbing for the browser tests: a real launcher, a real Chromium,
// and ways to seed and read the project record the way a user's browser holds it.
import { spawn } from 'node:child_process';
import { createServer } from 'node:http';
import { mkdtempSync, writeFileSync, readFileSync, existsSync, chmodSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve, dirname } from 'node:path';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';
import { before, after } from 'node:test';

const root = resolve(dirname(fileURLToPath(import.meta.url)), '..', '..');
export const launcherPath = process.env.TIVAL_BIN || join(root, 'build', 'dev', 'tival');
export const webDir = join(root, 'web');
export const STORAGE_KEY = 'tival_studio_3d_v1';

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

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
  // Generous: a sanitised build on a busy machine can take seconds to start.
  for (let i = 0; i < 800 && !existsSync(urlFile); i++) await sleep(25);
  if (!existsSync(urlFile)) {
    child.kill('SIGKILL');
    throw new Error('the launcher never asked to open a page');
  }
  const url = readFileSync(urlFile, 'utf8');
  return {
    url,
    exited,
    async stop() {
      if (child.exitCode === null && child.signalCode === null) {
        try { await fetch(new URL('api/quit', url), { method: 'POST' }); } catch { /* already gone */ }
        const timer = setTimeout(() => child.kill('SIGKILL'), 3000);
        await exited;
        clearTimeout(timer);
      }
      rmSync(dir, { recursive: true, force: true });
    },
  };
}

// Another web server on this computer, as a notebook or a dev server would
// be: a loopback port of its own, where `reply(request, response)` answers.
export async function startForeignServer(reply) {
  // Room for the cookies the tests make the browser send.
  const server = createServer({ maxHeaderSize: 256 * 1024 }, reply);
  await new Promise((r) => server.listen(0, '127.0.0.1', r));
  return {
    url: `http://127.0.0.1:${server.address().port}/`,
    close: () => new Promise((r) => { server.closeAllConnections(); server.close(r); }),
  };
}

export function launchChromium() {
  return chromium.launch({
    executablePath: process.env.CHROMIUM_PATH || '/usr/bin/chromium',
    headless: true,
    args: [
      '--no-sandbox', '--disable-gpu', '--disable-background-networking',
      '--disable-component-update', '--disable-sync', '--no-first-run',
    ],
  });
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
    const text = typeof stored === 'string' ? stored : JSON.stringify(stored);
    await page.evaluate(([k, v]) => localStorage.setItem(k, v), [STORAGE_KEY, text]);
  }
  if (initScript) await context.addInitScript(initScript);
  await page.goto(url);
  return page;
}

// One launcher and one browser for a whole test file; `open` gives each test
// a page in a context of its own, closed when the test ends.
export function useBrowser() {
  const env = {};
  before(async () => {
    env.launcher = await startLauncher();
    env.url = env.launcher.url;
    env.browser = await launchChromium();
  }, { timeout: 30000 });
  after(async () => {
    if (env.browser) await env.browser.close();
    if (env.launcher) await env.launcher.stop();
  }, { timeout: 30000 });
  env.open = async (t, options = {}) => {
    const page = await openPage(env.browser, env.url, options);
    t.after(() => page.context().close());
    return page;
  };
  return env;
}

// A complete project record: the defaults with the given fields over them.
export function record(fields = {}) {
  return {
    phase: 'intro', description: '', category: '', forceCategory: false, picks: {}, index: 0,
    customDims: { x: '', y: '', z: '' }, generatedText: '', previouslyGenerated: false, ...fields,
  };
}

// Stores `stored` (an object as JSON, a string as it is) and loads the page
// again, as a user coming back to the project would.
export async function reload(page, stored) {
  const text = typeof stored === 'string' ? stored : JSON.stringify(stored);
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
