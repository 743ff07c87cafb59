// Screenshots of the three screens, the help dialog and the notice of a
// fallback address at six window widths, for looking the design over by eye:
// node scripts/screenshots.mjs [firefox]
// Needs the built launcher (build/dev/tival, or TIVAL_BIN) and Chromium, or
// Firefox when asked, and the fixed port free: the notice's shots hold it
// while a second launcher serves elsewhere.
// Writes screenshots/<shot>-<width>.png, or screenshots/firefox/<shot>-<width>.png,
// and names any page wider than its window.
import { mkdirSync } from 'node:fs';
import { join, resolve, dirname } from 'node:path';
import { fileURLToPath } from 'node:url';
import {
  startLauncher, launchChromium, openPage, launchFirefox, openFirefoxPage, holdPort, record,
} from '../tests/browser/support.js';

const firefox = process.argv[2] === 'firefox';
const out = join(resolve(dirname(fileURLToPath(import.meta.url)), '..'), 'screenshots', firefox ? 'firefox' : '');
const WIDTHS = [1440, 1200, 900, 700, 600, 390];
const USUAL_PORT = 18473;
const HEIGHT = 900;
const WAIT = { timeout: 5000 };

const dog = { description: 'Un chien réaliste assis, imprimable en PLA', category: 'figurine', forceCategory: true };

const shots = [
  {
    name: 'idea',
    stored: record(dog),
    ready: (page) => page.waitForSelector('#changeCategory', WAIT),
  },
  {
    name: 'questionnaire-dimensions',
    stored: record({
      ...dog, phase: 'quiz', index: 5,
      picks: { style: 'Réaliste', size: 'Dimensions exactes' }, customDims: { x: '80', y: '', z: '120' },
    }),
    ready: (page) => page.waitForSelector('.dimension-grid input', WAIT),
  },
  {
    name: 'result',
    stored: record({ ...dog, phase: 'result', previouslyGenerated: true }),
    ready: (page) => page.waitForSelector('#promptArea', WAIT),
  },
  {
    name: 'fallback-notice',
    stored: record(dog),
    fallback: true,
    ready: (page) => page.waitForSelector('.fallback-notice', WAIT),
  },
  {
    name: 'help',
    stored: record(dog),
    viewportOnly: true,
    ready: async (page) => {
      await page.click('#helpBtn');
      await page.waitForSelector('#helpDialog[open]', WAIT);
    },
  },
];

mkdirSync(out, { recursive: true });
// The fallback launcher first, while the usual port is still free to hold.
const holder = await holdPort(USUAL_PORT);
const fallback = await startLauncher();
await holder.release();
const launcher = await startLauncher();
const browser = firefox ? await launchFirefox() : await launchChromium();
try {
  for (const width of WIDTHS) {
    for (const shot of shots) {
      const url = shot.fallback ? fallback.url : launcher.url;
      const options = { stored: shot.stored, viewport: { width, height: HEIGHT } };
      const page = await (firefox ? openFirefoxPage : openPage)(browser, url, options);
      await shot.ready(page);
      // let the toast and the buttons finish any transition before the picture
      await new Promise((r) => setTimeout(r, 300));
      const file = join(out, `${shot.name}-${width}.png`);
      await page.screenshot({ path: file, fullPage: !shot.viewportOnly });
      const overflow = await page.evaluate(() => document.documentElement.scrollWidth - window.innerWidth);
      console.log(`${file}${overflow > 0 ? `  (page ${overflow}px wider than the window)` : ''}`);
      await (firefox ? page.browserContext() : page.context()).close();
    }
  }
} finally {
  await browser.close();
  await launcher.stop();
  await fallback.stop();
}
