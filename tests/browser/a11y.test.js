// An accessibility scan of every screen with axe-core. Colour contrast is
// judged against a list of known pairs: the dark design keeps some small,
// deliberately quiet texts below the 4.5:1 ratio, and only those may fail.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { useBrowser, record, openNoticesPage } from './support.js';

const env = useBrowser();
const WAIT = { timeout: 5000 };
const axeSource = readFileSync(createRequire(import.meta.url).resolve('axe-core/axe.min.js'), 'utf8');

const idea = 'Un chien réaliste assis, imprimable en PLA';
const dog = { description: idea, category: 'figurine', forceCategory: true };

// Text colour on background colour, as axe reports them, for the quiet texts
// that the design draws below the contrast threshold on purpose.
const KNOWN_LOW_CONTRAST = new Set([
  '#53677a on #0c1522', // rail footer, "TIVAL v1.0" and "Création hors ligne"
  '#5f7689 on #0c1522', // inspector row still "À choisir"
  '#6f8ba2 on #152235', // inspector card head "Objet souhaité"
  '#6f8599 on #152235', // inspector placeholder "Ton idée apparaîtra ici…"
  '#8b9fb1 on #1b3b3d', // second line of the selected option card
  '#617a91 on #0d1725', // keyboard hint under the questionnaire
]);

// Heading levels are part of the page's design: the inspector's and the prompt
// toolbar's small headings are level three under the screen's level one, and
// the questionnaire's title is level two. axe's best-practice heading rules
// would ask for other levels there, and only there.
const DESIGNED_HEADINGS = new Set([
  'heading-order at .inspect-meta > h3',
  'heading-order at .result-toolbar > h3',
  'page-has-heading-one at html',
]);

const screens = [
  {
    name: 'idea screen, fresh project',
    stored: record(),
    ready: (page) => page.waitForSelector('#desc', WAIT),
  },
  {
    name: 'idea screen, category picker open',
    stored: record(dog),
    ready: async (page) => {
      await page.click('#changeCategory');
      await page.waitForSelector('.category-choice', WAIT);
    },
  },
  {
    name: 'questionnaire, size question with exact dimensions',
    stored: record({ ...dog, phase: 'quiz', index: 5, picks: { size: 'Dimensions exactes' } }),
    ready: (page) => page.waitForSelector('.dimension-grid input', WAIT),
  },
  {
    name: 'questionnaire, notes question',
    stored: record({ ...dog, phase: 'quiz', index: 99, picks: { notes: 'Un socle rond.' } }),
    ready: (page) => page.waitForSelector('#notesArea', WAIT),
  },
  {
    name: 'result screen',
    stored: record({ ...dog, phase: 'result', previouslyGenerated: true }),
    ready: (page) => page.waitForSelector('#promptArea', WAIT),
  },
  {
    name: 'idea screen under the fallback and storage notices',
    open: (t) => openNoticesPage(env.browser, { context: { bypassCSP: true } }).then((page) => {
      t.after(() => page.context().close());
      return page;
    }),
    ready: (page) => page.waitForSelector('#storageNotice button', WAIT),
  },
  {
    name: 'help dialog',
    stored: record(dog),
    ready: async (page) => {
      await page.click('#helpBtn');
      await page.waitForSelector('#helpDialog[open]', WAIT);
    },
  },
];

async function scan(page) {
  await page.addScriptTag({ content: axeSource });
  return page.evaluate(async () => {
    // Transitions would let axe read colours halfway through a change.
    const style = document.createElement('style');
    style.textContent = '*, *::before, *::after { transition: none !important; }';
    document.head.append(style);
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
    const result = await window.axe.run(document, { resultTypes: ['violations'] });
    return result.violations.map((v) => ({
      id: v.id,
      help: v.help,
      nodes: v.nodes.map((n) => {
        const data = (n.any.find((c) => c.id === 'color-contrast') || {}).data || {};
        return {
          target: n.target.join(' '),
          pair: data.fgColor ? `${data.fgColor} on ${data.bgColor}` : null,
          ratio: data.contrastRatio,
        };
      }),
    }));
  });
}

test('every screen passes the accessibility scan', async (t) => {
  for (const screen of screens) {
    await t.test(screen.name, async (t) => {
      // The scanner and the style that stops transitions go in inline, which
      // the page's own policy refuses; that policy has tests of its own.
      const page = screen.open ? await screen.open(t) : await env.open(t, { stored: screen.stored, context: { bypassCSP: true } });
      await screen.ready(page);
      const violations = await scan(page);

      const contrast = violations.filter((v) => v.id === 'color-contrast').flatMap((v) => v.nodes);
      for (const n of contrast) t.diagnostic(`low contrast ${n.ratio}: ${n.pair} at ${n.target}`);
      const others = violations.filter((v) => v.id !== 'color-contrast')
        .flatMap((v) => v.nodes.map((n) => `${v.id} at ${n.target}`))
        .filter((found) => !DESIGNED_HEADINGS.has(found));
      assert.deepEqual({
        violations: others,
        unexpectedContrast: contrast.filter((n) => !KNOWN_LOW_CONTRAST.has(n.pair))
          .map((n) => `${n.pair} (${n.ratio}) at ${n.target}`),
      }, { violations: [], unexpectedContrast: [] });
    });
  }
});
