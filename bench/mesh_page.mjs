// Times the check screen in headless Chromium on one model file: from the
// file chosen to the report shown, with the figures the report gives. Each
// run opens a fresh page, so that every run reads, compiles and allocates as
// a user's first check does.
// Usage: node bench/mesh_page.mjs FILE OUT.json [runs] [runs with key presses]
//   BENCH_MESH_PICK_MS=N   pause between the screen shown and the file chosen (default 1500)
//
// The clock runs inside the page: a capturing listener notes the file input's
// first event, a mutation observer the report's verdict, and the worker's
// messages (the page's Worker, wrapped before the page's script runs) mark
// where the time goes in between. In the runs with key presses a key goes
// down and up every 50 ms through the DevTools protocol, stamped with the
// time it was sent: the page notes how long each waited before its listener
// ran, and the longest tasks of its main thread.
import { writeFileSync } from 'node:fs';
import { resolve } from 'node:path';
import { processes, quantile, residentKb } from './mesh_figures.mjs';
import { startLauncher, launchChromium, openPage, record } from '../tests/browser/support.js';

const [file, out = 'mesh-page.json', runsArg = '1', keyRunsArg = '0'] = process.argv.slice(2);
if (!file) {
  console.error('usage: node bench/mesh_page.mjs FILE OUT.json [runs] [runs with key presses]');
  process.exit(2);
}
const path = resolve(file);
const RUNS = Number(runsArg);
const KEY_RUNS = Number(keyRunsArg);
const KEY_EVERY_MS = 50;
// A loaded machine can take long over a million triangles; a hang still ends.
const RUN_LIMIT_MS = 300000;
// From the screen shown to the file chosen: a person takes seconds over the
// file dialog, while the screen finishes loading what it loads when it opens.
// 0 chooses at once, while that loading still shares the cores.
const PICK_AFTER_MS = Number(process.env.BENCH_MESH_PICK_MS ?? 1500);

// Run in the page before its own script.
const probe = () => {
  const bench = { chosen: null, shown: null, drawn: null, error: null, marks: [], keys: [], longTasks: [] };
  bench.done = new Promise((resolve) => { bench.finish = resolve; });
  Object.defineProperty(window, '__mesh', { value: bench });
  const chosen = (event) => {
    if (bench.chosen === null && event.target.id === 'modelFile') bench.chosen = performance.now();
  };
  window.addEventListener('input', chosen, true);
  window.addEventListener('change', chosen, true);
  window.addEventListener('keydown', (event) => { bench.keys.push([event.timeStamp, performance.now()]); }, true);
  new PerformanceObserver((list) => {
    for (const task of list.getEntries()) bench.longTasks.push([task.startTime, task.duration]);
  }).observe({ type: 'longtask' });
  const Native = window.Worker;
  window.Worker = class extends Native {
    constructor(...args) {
      super(...args);
      bench.marks.push(['worker', null, performance.now()]);
      this.addEventListener('message', (event) => {
        bench.marks.push([event.data.type, event.data.value ?? null, performance.now()]);
      });
    }
  };
  new MutationObserver(() => {
    if (bench.chosen === null || bench.shown !== null) return;
    const error = document.getElementById('checkError');
    if (error && error.textContent) {
      bench.error = error.textContent;
      bench.finish();
    } else if (document.getElementById('checkVerdict')) {
      bench.shown = performance.now();
      // The frame that shows it, and the work of that frame.
      requestAnimationFrame(() => setTimeout(() => {
        bench.drawn = performance.now();
        bench.finish();
      }, 0));
    }
  }).observe(document, { subtree: true, childList: true, characterData: true });
};

const renderersKb = (list, field) => {
  const sizes = list.filter((p) => p.type === 'renderer').map((p) => residentKb(p.id, field)).filter((kb) => kb !== null);
  return sizes.length ? Math.max(...sizes) : null;
};

// One check of the file in a fresh page; with `keys`, key presses all along.
async function checkOnce(browser, browserCdp, url, keys) {
  const page = await openPage(browser, url, { stored: record({ phase: 'check' }), initScript: probe });
  try {
    await page.waitForSelector('#modelPick');
    await new Promise((resolve) => setTimeout(resolve, PICK_AFTER_MS));
    const before = await processes(browserCdp);
    const residentBefore = renderersKb(before, 'VmRSS');
    const chooser = page.waitForEvent('filechooser');
    await page.click('#modelPick');
    const pick = await chooser;
    const cdp = await page.context().newCDPSession(page);
    const sent = [];
    let timer = null;
    if (keys) {
      const press = (type) => cdp.send('Input.dispatchKeyEvent', {
        type, key: 'x', code: 'KeyX', windowsVirtualKeyCode: 88, timestamp: Date.now() / 1000,
      });
      timer = setInterval(() => { sent.push(press('keyDown').then(() => press('keyUp'))); }, KEY_EVERY_MS);
    }
    await pick.setFiles(path);
    await page.evaluate((limit) => Promise.race([window.__mesh.done, new Promise((r) => setTimeout(r, limit))]),
      RUN_LIMIT_MS);
    if (timer) clearInterval(timer);
    await Promise.all(sent);
    const after = await processes(browserCdp);
    const bench = await page.evaluate(() => {
      const b = window.__mesh;
      return {
        chosen: b.chosen, shown: b.shown, drawn: b.drawn, error: b.error, marks: b.marks, keys: b.keys,
        longTasks: b.longTasks,
        figures: Object.fromEntries([...document.querySelectorAll('#checkFigures [data-figure]')]
          .map((row) => [row.getAttribute('data-figure'), row.getAttribute('data-value')])),
      };
    });
    if (bench.error) throw new Error(`the page refused the file: ${bench.error}`);
    if (bench.shown === null) throw new Error(`no report within ${RUN_LIMIT_MS} ms`);

    // CPU time by kind of process over the check; the renderer's size
    // before it and its peak, which includes the page's own.
    const cpu = {};
    for (const p of after) {
      const earlier = before.find((q) => q.id === p.id);
      cpu[p.type] = (cpu[p.type] || 0) + 1000 * (p.cpuTime - (earlier ? earlier.cpuTime : 0));
    }

    const t0 = bench.chosen;
    const during = (start, duration) => start + duration > t0 && start < bench.shown;
    const longTasks = bench.longTasks.filter(([start, duration]) => during(start, duration))
      .map(([start, duration]) => [start - t0, duration]);
    const tasks = longTasks.map(([, duration]) => duration);
    const run = {
      ms: bench.shown - t0,
      drawn_ms: bench.drawn - t0,
      marks: bench.marks.map(([type, value, at]) => [type, value, at - t0]),
      longest_task_ms: tasks.length ? Math.max(...tasks) : 0,
      long_tasks: longTasks,
      cpu_ms: cpu,
      renderer_before_kb: residentBefore,
      renderer_peak_kb: renderersKb(after, 'VmHWM'),
      figures: bench.figures,
    };
    if (keys) {
      const pressed = bench.keys.filter(([stamp]) => stamp >= t0 && stamp <= bench.shown);
      const delays = pressed.map(([stamp, ran]) => ran - stamp);
      if (!delays.length) throw new Error(`none of ${sent.length} key presses reached the page during the check`);
      run.keys = { sent: sent.length, seen: delays.length, max_ms: Math.max(...delays), p95_ms: quantile(delays, 0.95),
        median_ms: quantile(delays, 0.5), delays_ms: delays, pressed_at_ms: pressed.map(([stamp]) => stamp - t0) };
    }
    return run;
  } finally {
    await page.context().close();
  }
}

const launcher = await startLauncher();
const browser = await launchChromium();
const result = { browser: browser.version(), runs: [], keyRuns: [] };
try {
  const browserCdp = await browser.newBrowserCDPSession();
  for (let i = 0; i < RUNS; i++) {
    const run = await checkOnce(browser, browserCdp, launcher.url, false);
    result.runs.push(run);
    console.error(`bench: page ${run.ms.toFixed(0)} ms`);
  }
  for (let i = 0; i < KEY_RUNS; i++) {
    const run = await checkOnce(browser, browserCdp, launcher.url, true);
    result.keyRuns.push(run);
    console.error(`bench: page with key presses ${run.ms.toFixed(0)} ms, ${run.keys.seen} keys, ` +
      `slowest ${run.keys.max_ms.toFixed(1)} ms`);
  }
} finally {
  await browser.close();
  await launcher.stop();
}
writeFileSync(out, JSON.stringify(result, null, 1));
