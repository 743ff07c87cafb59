// Times the page in headless Chromium: a keystroke on the idea screen until
// the inspector is redrawn, and "↻ Recréer à partir des réponses" until the
// result screen holds the new prompt, for a short idea and for one of 50 KB.
// Writes medians as JSON to argv[2].
//
// The clock runs inside the page: a capturing listener notes the key press or
// click, and a mutation observer notes the end of the handler's change to the
// watched element; a forced style and layout there gives the second figure.
//
// The short version's own share of a redraw has no event of its own to time,
// and the page has no hook to call it by: Chromium's sampling profiler runs
// over the recompositions of the 50 KB idea, and the time of the samples
// taken inside makeShortPrompt (its callees included), divided by the number
// of redraws, gives its cost per composition.
import { writeFileSync } from 'node:fs';
import { startLauncher, launchChromium, openPage, record } from '../tests/browser/support.js';

const out = process.argv[2] || 'page.json';
const quick = process.env.BENCH_QUICK === '1';
const KEYSTROKES = quick ? 60 : 400;
const COMPOSITIONS = quick ? 20 : 150;
const SAMPLING_US = 50;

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

// Milliseconds of a CPU profile spent in the named function, callees included,
// the number of samples taken there, and the length of each unbroken run of
// such samples, one run a call when calls are apart; the garbage collector's
// samples inside a run belong to it. A sample's time runs to the next one,
// so a sample after which the system ran another program counts that time
// too; the median run is the figure such stalls leave alone.
function timeIn(profile, name) {
  const parent = new Map();
  const byId = new Map(profile.nodes.map((node) => [node.id, node]));
  for (const node of profile.nodes) for (const child of node.children || []) parent.set(child, node.id);
  const inside = new Map();
  const within = (id) => {
    if (!inside.has(id)) {
      const node = byId.get(id);
      inside.set(id, node.callFrame.functionName === name || (parent.has(id) && within(parent.get(id))));
    }
    return inside.get(id);
  };
  const collecting = (id) => byId.get(id).callFrame.functionName === '(garbage collector)';
  let us = 0;
  let samples = 0;
  const runs = [];
  let run = null;
  let pause = 0;
  for (let i = 0; i < profile.samples.length - 1; i++) {
    const id = profile.samples[i];
    const delta = profile.timeDeltas[i + 1];
    if (within(id)) {
      us += delta + pause;
      samples += 1;
      run = (run || 0) + pause + delta;
      pause = 0;
    } else if (run !== null && collecting(id)) {
      pause += delta;
    } else {
      if (run !== null) runs.push(run / 1000);
      run = null;
      pause = 0;
    }
  }
  if (run !== null) runs.push(run / 1000);
  return { ms: us / 1000, samples, runs };
}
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
  // The same with an idea of 50 KB, every question answered: the redraw, and
  // the short version's composition within it. The category is left to
  // detection, as for an idea typed or pasted, so that it is read in the
  // whole idea.
  {
    const idea = 'Une figurine de chien assis, ' + 'avec un collier gravé et une petite base ronde pour le bureau, '.repeat(800);
    const stored = record({
      phase: 'result', description: idea.slice(0, 50 * 1024),
      previouslyGenerated: true, customDims: { x: '80', y: '120.5', z: '' },
      picks: {
        style: 'Cartoon / stylisé', shape: 'Reproduction fidèle', figurine_pose: 'Assis / posé',
        figurine_expression: 'Adorable / mignon', figurine_base: 'Socle discret', size: 'Dimensions exactes',
        details: 'Maximum raisonnable', surface: 'Lisse', printer: 'Bambu Lab A1 Mini', material: 'PLA',
        supports: 'Aucune préférence', assembly: 'Une seule pièce', colors: 'Plusieurs couleurs / pièces',
        fidelity: 'Création libre', format: 'STL', target: 'IA texte → modèle 3D', notes: 'Graver « REX » sur le socle.',
      },
    });
    const page = await openPage(browser, launcher.url, { stored });
    await page.evaluate(probe);
    await page.evaluate(() => window.__bench.watch('#main'));
    for (let i = 0; i < COMPOSITIONS; i++) await page.click('#refreshPrompt');
    const samples = await page.evaluate(() => window.__bench.samples);
    if (samples.handler.length < COMPOSITIONS * 0.9) throw new Error(`only ${samples.handler.length} compositions were seen`);
    // Profiled apart, so that the profiler's own cost stays out of the times above.
    const cdp = await page.context().newCDPSession(page);
    await cdp.send('Profiler.enable');
    await cdp.send('Profiler.setSamplingInterval', { interval: SAMPLING_US });
    await cdp.send('Profiler.start');
    for (let i = 0; i < COMPOSITIONS; i++) await page.click('#refreshPrompt');
    const { profile } = await cdp.send('Profiler.stop');
    const short = timeIn(profile, 'makeShortPrompt');
    const whole = timeIn(profile, 'renderResult');
    if (short.samples === 0) throw new Error('no profile sample fell inside makeShortPrompt');
    const keep = (xs) => xs.slice(5);
    Object.assign(result, {
      compose50k_ms: median(keep(samples.handler)), compose50k_p90_ms: p90(keep(samples.handler)),
      compose50k_layout_ms: median(keep(samples.layout)), compose50k_runs: keep(samples.handler).length,
      short50k_ms: short.ms / COMPOSITIONS, short50k_samples: short.samples,
      short50k_median_ms: median(short.runs), short50k_episodes: short.runs.length,
      render50k_ms: whole.ms / COMPOSITIONS, short50k_runs: COMPOSITIONS, sampling_us: SAMPLING_US,
      short50k_length: (await page.locator('#shortPrompt').inputValue()).length,
    });
    await page.context().close();
  }
} finally {
  await browser.close();
  await launcher.stop();
}
writeFileSync(out, JSON.stringify(result, null, 1));
console.error('bench: page', JSON.stringify(result));
