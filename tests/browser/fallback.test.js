// When another program holds the usual port, the launcher serves on another
// one, where the browser keeps another local storage: the page says why the
// saved project is not there. On the usual port, and opened from a file, it
// says nothing.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFile } from 'node:fs/promises';
import { pathToFileURL } from 'node:url';
import { join } from 'node:path';
import { startLauncher, launchChromium, pagesOf, holdPort, record, webDir, WAIT, LIMIT } from './support.js';

const USUAL_PORT = 18473;
const NOTICE = 'Adresse de secours : un autre programme occupe le port habituel de TIVAL (18473). Le projet enregistré à l’adresse habituelle n’apparaît pas ici, et ce que tu fais ici n’y sera pas retrouvé au prochain lancement : enregistre-le dans un fichier pour le garder, puis ferme l’autre programme et relance TIVAL.';
const BUTTON = 'Enregistrer ce projet dans un fichier';

// The status notices in the main column, each with its text, its buttons and
// whether it stands first in the column, right above the screen.
function notices() {
  const main = document.querySelector('#main');
  return [...main.querySelectorAll('[role="status"]')].map((el) => ({
    text: el.querySelector('p').textContent,
    buttons: [...el.querySelectorAll('button')].map((button) => button.textContent),
    aboveTheScreen: el === main.firstElementChild && el.nextElementSibling.tagName === 'SECTION',
  }));
}

const dog = { description: 'Un chien réaliste assis, imprimable en PLA', category: 'figurine', forceCategory: true };
const screens = [
  { name: 'idea screen', stored: record(dog), ready: '#desc' },
  { name: 'after starting the questionnaire', stored: record(dog), ready: '#desc', act: (page) => page.click('#startBtn') },
  { name: 'question redrawn by a choice', stored: record({ ...dog, phase: 'quiz' }), ready: '.options', act: (page) => page.click('[data-option="1"]') },
  { name: 'result screen', stored: record({ ...dog, phase: 'result', previouslyGenerated: true }), ready: '#promptArea' },
];

test('a notice on a fallback address, and only there', LIMIT, async (t) => {
  const browser = await launchChromium();
  const open = pagesOf(browser);
  const holder = await holdPort(USUAL_PORT);
  const launchers = [];
  t.after(async () => {
    await browser.close();
    for (const launcher of launchers) await launcher.stop();
    await holder.release();
  });

  const fallback = await startLauncher();
  launchers.push(fallback);
  assert.notEqual(new URL(fallback.url).port, String(USUAL_PORT), 'the launcher serves on another port');
  for (const screen of screens) {
    await t.test(`fallback address: ${screen.name}`, async (t) => {
      const page = await open(t, fallback.url, { stored: screen.stored });
      await page.waitForSelector(screen.ready, WAIT);
      if (screen.act) await screen.act(page);
      assert.deepEqual(await page.evaluate(notices), [{ text: NOTICE, buttons: [BUTTON], aboveTheScreen: true }]);
    });
  }
  await t.test('fallback address: the notice\'s button saves the project in a file', async (t) => {
    const stored = record({ ...dog, phase: 'result', previouslyGenerated: true, generatedText: 'Prompt retouché' });
    const page = await open(t, fallback.url, { stored });
    await page.waitForSelector('#promptArea', WAIT);
    const [download] = await Promise.all([
      page.waitForEvent('download', WAIT),
      page.getByRole('button', { name: BUTTON, exact: true }).click(),
    ]);
    assert.equal(download.suggestedFilename(), 'projet_TIVAL.json');
    const file = JSON.parse(await readFile(await download.path(), 'utf8'));
    assert.deepEqual([file.format, file.project], ['tival-project', stored]);
  });

  await holder.release();
  const usual = await startLauncher();
  launchers.push(usual);
  assert.equal(new URL(usual.url).port, String(USUAL_PORT));
  for (const screen of screens) {
    await t.test(`usual address: ${screen.name}`, async (t) => {
      const page = await open(t, usual.url, { stored: screen.stored });
      await page.waitForSelector(screen.ready, WAIT);
      if (screen.act) await screen.act(page);
      assert.deepEqual(await page.evaluate(notices), []);
    });
  }

  await t.test('opened from a file', async (t) => {
    const context = await browser.newContext();
    t.after(() => context.close());
    const page = await context.newPage();
    await page.goto(pathToFileURL(join(webDir, 'index.html')).href);
    await page.waitForSelector('#desc', WAIT);
    assert.deepEqual(await page.evaluate(notices), []);
  });
});
