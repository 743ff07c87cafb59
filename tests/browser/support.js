// Shared plumbing for the browser tests: a real launcher, a real Chromium,
// and ways to seed and read the project record the way a user's browser holds it.
import { spawn } from 'node:child_process';
import { mkdtempSync, writeFileSync, readFileSync, existsSync, chmodSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve, dirname } from 'node:path';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';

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
  writeFileSync(opener, `#!/bin/sh\nprintf '%s' "$1" > '${urlFile}'\n`);
  chmodSync(opener, 0o755);
  const child = spawn(launcherPath, [], {
    env: { ...process.env, PATH: `${dir}:${process.env.PATH}` },
    stdio: ['ignore', 'ignore', 'inherit'],
  });
  const exited = new Promise((r) => child.once('exit', (code) => r(code)));
  for (let i = 0; i < 200 && !existsSync(urlFile); i++) await sleep(25);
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

// Opens the page in a fresh context. `stored`, when given, is written to local
// storage first (an object is stored as JSON, a string as it is), from a page
// of the same origin so that the page script finds it at its very first load.
export async function openPage(browser, url, { stored, viewport } = {}) {
  const context = await browser.newContext({ viewport: viewport || { width: 1440, height: 900 } });
  const page = await context.newPage();
  if (stored !== undefined) {
    await page.goto(new URL('api/health', url).href);
    const text = typeof stored === 'string' ? stored : JSON.stringify(stored);
    await page.evaluate(([k, v]) => localStorage.setItem(k, v), [STORAGE_KEY, text]);
  }
  await page.goto(url);
  return page;
}

// The record as the page last stored it, parsed, or null.
export async function storedRecord(page) {
  const text = await page.evaluate((k) => localStorage.getItem(k), STORAGE_KEY);
  return text === null ? null : JSON.parse(text);
}
