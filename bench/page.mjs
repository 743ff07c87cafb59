// Times the page in headless Chromium: a keystroke on the idea screen until
// the inspector is redrawn, and "↻ Recréer à partir des réponses" until the
// result screen holds the new prompt. Writes medians as JSON to argv[2].
//
// The clock runs inside the page: a capturing listener notes the key press or
// click, and a mutation observer notes the end of the handler's change to the
// watched element; a forced style and layout there gives the second figure.
import { writeFileSync } from 'node:fs';
import { startLauncher, launchChromium, openPage, record } from '../tests/browser/support.js';

const out = process.argv[2] || 'page.json';
const quick = process.env.BENCH_QUICK === '1';
const KEYSTROKES = quick ? 60 : 400;
const COMPOSITIONS = quick ? 20 : 150;

const probe = () => {
  const samples = { handler: [], layout: [] };
  let started = null;
  let watched = null;
  const begin = () => { started = performance.now(); };
  window.addEventListener('keydown', begin, true);
  window.addEventListener('click', begin, true);
  new MutationObserver((mutations) => {
    if (started === null || !watched) return;
    const hit = mutations.some((m) => {
      const el = m.target.nodeType === 1 ? m.target : m.target.parentElement;
      return el && el.closest(watched);
    });
    if (!hit) return;
    const handler = performance.now() - started;
    void document.body.offsetHeight;
    samples.layout.push(performance.now() - started);
    samples.handler.push(handler);
    started = null;
  }).observe(document, { subtree: true, childList: true, characterData: true, attributes: true });
  Object.defineProperty(window, '__bench', { value: { samples, watch(selector) { watched = selector; } } });
};

const median = (xs) => { const s = [...xs].sort((a, b) => a - b); return s[Math.floor(s.length / 2)]; };
const p90 = (xs) => { const s = [...xs].sort((a, b) => a - b); return s[Math.floor(s.length * 0.9)]; };

const launcher = await startLauncher();
const browser = await launchChromium();
const result = { browser: browser.version() };
try {
  // Keystrokes: a fresh project, typing an idea into the text field.
  {
    const page = await openPage(browser, launcher.url);
    await page.evaluate(probe);
    await page.evaluate(() => window.__bench.watch('#inspector'));
    await page.focus('#desc');
    const idea = 'Une figurine de chien assis avec un collier et une petite base ronde pour le bureau ';
    for (let i = 0; i < KEYSTROKES; i++) await page.keyboard.press(idea[i % idea.length] === ' ' ? 'Space' : idea[i % idea.length]);
    const samples = await page.evaluate(() => window.__bench.samples);
    if (samples.handler.length < KEYSTROKES * 0.9) throw new Error(`only ${samples.handler.length} keystrokes were seen`);
    // The first few warm the script engine up.
    const keep = (xs) => xs.slice(10);
    Object.assign(result, {
      keystroke_ms: median(keep(samples.handler)), keystroke_p90_ms: p90(keep(samples.handler)),
      keystroke_layout_ms: median(keep(samples.layout)), keystroke_runs: keep(samples.handler).length,
    });
    await page.context().close();
  }
  // Composition: a finished project with answers, recomposed again and again.
  {
    const stored = record({
      phase: 'result', description: 'Une figurine de chien assis, imprimable en PLA', category: 'figurine',
      previouslyGenerated: true,
      picks: {
        style: 'Cartoon / stylisé', shape: 'Reproduction fidèle', details: 'Maximum raisonnable',
        colors: 'Plusieurs couleurs / pièces', format: 'GLB / GLTF', notes: 'Graver « REX » sur le socle.',
      },
    });
    const page = await openPage(browser, launcher.url, { stored });
    await page.evaluate(probe);
    await page.evaluate(() => window.__bench.watch('#main'));
    for (let i = 0; i < COMPOSITIONS; i++) await page.click('#refreshPrompt');
    const samples = await page.evaluate(() => window.__bench.samples);
    if (samples.handler.length < COMPOSITIONS * 0.9) throw new Error(`only ${samples.handler.length} compositions were seen`);
    const keep = (xs) => xs.slice(5);
    Object.assign(result, {
      compose_ms: median(keep(samples.handler)), compose_p90_ms: p90(keep(samples.handler)),
      compose_layout_ms: median(keep(samples.layout)), compose_runs: keep(samples.handler).length,
    });
    await page.context().close();
  }
} finally {
  await browser.close();
  await launcher.stop();
}
writeFileSync(out, JSON.stringify(result, null, 1));
console.error('bench: page', JSON.stringify(result));
