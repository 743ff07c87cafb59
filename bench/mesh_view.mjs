// Times the check screen's 3D view in headless Chromium, drawn in software,
// on one model file: its first frame after the report, its frames while a
// mouse drag turns it, the frame that draws the model in full once it rests
// (if it does), the memory a page holds after one file and after many, and
// key presses while the view is built.
// Usage: node bench/mesh_view.mjs FILE OUT.json [runs] [runs with key presses] [files] [FILE for the files]
//   runs                  fresh pages timing the first frame and a drag (default 3)
//   runs with key presses fresh pages with a key pressed every 50 ms (default 1)
//   files                 files chosen one after another in one page for its memory (default 20; 0: none)
//   FILE for the files    the model chosen those times (default FILE)
//
// Everything is read from the page's elements, as a user sees them: the
// report's verdict (#checkVerdict), and the view's frames drawn and detail
// (#modelView's data-frames and data-detail). A mutation observer installed
// before the page's script stamps each change with the page's clock; the
// page's own code is left as it is: nothing of it is wrapped or exposed.
// The view rests once it has drawn no frame for REST_MS, in whichever detail.
import { writeFileSync } from 'node:fs';
import { resolve } from 'node:path';
import { processes, quantile, residentKb } from './mesh_figures.mjs';
import { startLauncher, launchChromium, openPage, record } from '../tests/browser/support.js';

const args = process.argv.slice(2);
const [file, out = 'mesh-view.json', runsArg = '3', keyRunsArg = '1', filesArg = '20', memoryFileArg] = args;
if (!file) {
  console.error('usage: node bench/mesh_view.mjs FILE OUT.json [runs] [runs with key presses] [files] '
    + '[FILE for the files]');
  process.exit(2);
}
const path = resolve(file);
const memoryPath = resolve(memoryFileArg || file);
const RUNS = Number(runsArg);
const KEY_RUNS = Number(keyRunsArg);
const FILES = Number(filesArg);
const KEY_EVERY_MS = 50;
// How long the mouse turns the view, and how far each move goes: small
// steps around a circle, as a hand drags, never leaving the picture, at
// the pace of a mouse that reports 60 times a second.
const DRAG_MS = 2500;
const DRAG_RADIUS = 90;
const DRAG_STEP = 4;
const MOVE_EVERY_MS = 16;
// Left to the view, once it rests, before a drag or a measure of memory:
// the collector catches up.
const QUIET_MS = 500;
// A loaded machine can take long over a million triangles; a hang still ends.
const RUN_LIMIT_MS = 300000;

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// Run in the page before its own script. Each file chosen opens a record:
// when it was chosen, when its verdict showed, when its view drew its first
// frame and its model in full, when it came to rest, and the frames between.
const probe = () => {
  // Longer than a view waits before it draws in full once still.
  const REST_MS = 1000;
  const bench = { choices: [], frames: [], details: [], rests: [], keys: [], longTasks: [], pointer: [],
    moves: 0, ticks: null };
  Object.defineProperty(window, '__view', { value: bench });
  const now = () => performance.now();
  const current = () => bench.choices[bench.choices.length - 1];
  // The frame after a stamp: when the next frame starts, and when the task
  // after its rendering runs, so that the work of the frame stamped is in.
  const after = (into) => requestAnimationFrame(() => {
    into.frame = now();
    setTimeout(() => { into.done = now(); }, 0);
  });

  window.addEventListener('change', (event) => {
    if (event.target.id !== 'modelFile') return;
    bench.choices.push({
      chosen: now(), verdict: null, error: null, unavailable: false, first: null, full: null, rest: null,
    });
    bench.lastFrames = null;
    bench.lastDetail = null;
  }, true);
  window.addEventListener('keydown', (event) => { bench.keys.push([event.timeStamp, now()]); }, true);
  // The pointer on the view only: the click that opens the chooser is not a drag.
  const onView = (event) => event.target instanceof Element && event.target.closest('#modelView');
  window.addEventListener('pointerdown', (event) => { if (onView(event)) bench.pointer.push(['down', now()]); }, true);
  window.addEventListener('pointerup', (event) => { if (onView(event)) bench.pointer.push(['up', now()]); }, true);
  window.addEventListener('pointermove', (event) => { if (onView(event)) bench.moves += 1; }, true);
  new PerformanceObserver((list) => {
    for (const task of list.getEntries()) bench.longTasks.push([task.startTime, task.duration]);
  }).observe({ type: 'longtask', buffered: true });
  // No frame for REST_MS: the view rests, in the detail of its last frame.
  let restTimer = 0;
  const restSoon = (choice, at, frames, detail) => {
    clearTimeout(restTimer);
    choice.rest = null;
    restTimer = setTimeout(() => {
      choice.rest = { at, frames, detail, seen: now() };
      bench.rests.push(choice.rest);
    }, REST_MS);
  };

  new MutationObserver(() => {
    const at = now();
    const choice = current();
    if (!choice) return;
    if (choice.verdict === null) {
      const error = document.getElementById('checkError');
      if (error && error.textContent) choice.error = error.textContent;
      else if (document.getElementById('checkVerdict')) choice.verdict = at;
      else return;
    }
    if (document.getElementById('viewUnavailable')) choice.unavailable = true;
    const view = document.getElementById('modelView');
    if (!view) return;
    const frames = Number(view.getAttribute('data-frames'));
    const detail = view.getAttribute('data-detail');
    if (frames !== bench.lastFrames) {
      bench.lastFrames = frames;
      bench.frames.push([at, frames, detail]);
      if (frames >= 1) restSoon(choice, at, frames, detail);
    }
    if (detail !== bench.lastDetail) {
      bench.lastDetail = detail;
      const change = { at, detail, frame: null, done: null };
      bench.details.push(change);
      if (detail === 'full') after(change);
    }
    if (choice.first === null && frames >= 1) {
      choice.first = { at, frame: null, done: null };
      after(choice.first);
    }
    if (choice.full === null && frames >= 1 && detail === 'full') choice.full = bench.details[bench.details.length - 1];
  }).observe(document, {
    subtree: true, childList: true, characterData: true, attributes: true,
    attributeFilter: ['data-frames', 'data-detail'],
  });

  // Frame starts, while the mouse turns the view.
  bench.tick = (on) => {
    if (!on) {
      bench.ticking = false;
      return;
    }
    bench.ticks = [];
    bench.ticking = true;
    const tick = (t) => {
      if (!bench.ticking) return;
      bench.ticks.push(t);
      requestAnimationFrame(tick);
    };
    requestAnimationFrame(tick);
  };
};

const summary = (xs) => ({ n: xs.length, max: xs.length ? Math.max(...xs) : null, p95: quantile(xs, 0.95),
  median: quantile(xs, 0.5) });
const gaps = (times) => times.slice(1).map((t, i) => t - times[i]);

// Waits until the view of the `count`th file chosen rests, its first frame
// timed; throws if the page refused the file or has no 3D view.
async function resting(page, count = 1) {
  const handle = await page.waitForFunction((n) => {
    const choice = window.__view.choices[n - 1];
    if (!choice) return false;
    if (choice.error !== null || choice.unavailable) return choice;
    return choice.rest && choice.first.done !== null ? choice : false;
  }, count, { timeout: RUN_LIMIT_MS, polling: 100 });
  const choice = await handle.jsonValue();
  if (choice.error) throw new Error(`the page refused the file: ${choice.error}`);
  if (choice.unavailable) throw new Error('the page has no 3D view in this browser (no WebGL)');
  return choice;
}

async function choose(page, model) {
  const chooser = page.waitForEvent('filechooser');
  await page.evaluate(() => 0);
  await page.click('#modelPick');
  await (await chooser).setFiles(model);
}

// The long task (over 50 ms) that holds the moment `at`, if any.
function holding(bench, at) {
  const task = bench.longTasks.find(([start, duration]) => start <= at && at <= start + duration);
  return { task_ms: task ? task[1] : null };
}

// One fresh page: the file chosen, the first frame, then a drag once the view rests.
async function viewOnce(browser, url) {
  const page = await openPage(browser, url, { stored: record({ phase: 'check' }), initScript: probe });
  try {
    await page.waitForSelector('#modelPick');
    await choose(page, path);
    const choice = await resting(page);
    await sleep(QUIET_MS);

    // The drag, from the middle of the picture.
    const view = page.locator('#modelView');
    await view.scrollIntoViewIfNeeded();
    const box = await view.boundingBox();
    const x = box.x + box.width / 2;
    const y = box.y + box.height / 2;
    // A mouse reports where it is at its own pace, whether or not the page
    // keeps up: the moves go through the DevTools protocol every MOVE_EVERY_MS,
    // none waiting for the one before, and Chromium merges those the page
    // has no time for, as it does a real mouse's.
    const cdp = await page.context().newCDPSession(page);
    const mouse = (type, angle, extra = {}) => cdp.send('Input.dispatchMouseEvent', {
      type, x: x + DRAG_RADIUS * Math.cos(angle), y: y + DRAG_RADIUS * Math.sin(angle), button: 'left', ...extra,
    });
    await mouse('mouseMoved', Math.PI, { button: 'none' });
    await page.evaluate(() => window.__view.tick(true));
    await mouse('mousePressed', Math.PI, { buttons: 1, clickCount: 1 });
    const moves = [];
    let angle = Math.PI;
    const timer = setInterval(() => {
      angle += DRAG_STEP / DRAG_RADIUS;
      moves.push(mouse('mouseMoved', angle, { buttons: 1 }));
    }, MOVE_EVERY_MS);
    await sleep(DRAG_MS);
    clearInterval(timer);
    await mouse('mouseReleased', angle, { buttons: 0, clickCount: 1 });
    await Promise.all(moves);
    const sent = moves.length;
    // At rest again after the release, the model drawn in full if it is,
    // and the frame after that.
    await page.waitForFunction(() => {
      const b = window.__view;
      const up = b.pointer.findLast(([kind]) => kind === 'up');
      const full = up && b.details.find((d) => d.at > up[1] && d.detail === 'full');
      return up && b.rests.some((r) => r.seen > up[1]) && (!full || full.done !== null);
    }, null, { timeout: RUN_LIMIT_MS, polling: 100 });
    await page.evaluate(() => window.__view.tick(false));
    const bench = await page.evaluate(() => {
      const b = window.__view;
      return { frames: b.frames, details: b.details, rests: b.rests, longTasks: b.longTasks,
        pointer: b.pointer, moves: b.moves, ticks: b.ticks };
    });

    const t0 = choice.chosen;
    const down = bench.pointer.find(([kind]) => kind === 'down')[1];
    const up = bench.pointer.findLast(([kind]) => kind === 'up')[1];
    const during = bench.frames.filter(([at]) => at > down && at <= up);
    const intervals = gaps(during.map(([at]) => at));
    const ticks = bench.ticks.filter((t) => t > down && t <= up);
    const settle = bench.details.find((d) => d.at > up && d.detail === 'full');
    const restAfter = bench.rests.find((r) => r.seen > up);
    const firstFull = choice.full;
    return {
      first_frame: {
        // From the verdict shown to the view's first frame, the frame after
        // it (its work sent) and the task after that.
        drawn_ms: choice.first.at - choice.verdict,
        next_frame_ms: choice.first.frame - choice.verdict,
        ms: choice.first.done - choice.verdict,
        ...holding(bench, choice.first.at),
        detail: bench.frames.find(([, frames]) => frames >= 1)?.[2] ?? null,
      },
      // The model drawn in full the first time, if it was before the view rested.
      first_full: firstFull && firstFull.done !== null ? {
        ms: firstFull.done - choice.verdict,
        ...holding(bench, firstFull.at),
        next_frame_ms: firstFull.frame - firstFull.at,
      } : null,
      // The last frame before the view rested, and in what detail.
      rest: { ms: choice.rest.at - choice.verdict, frames: choice.rest.frames, detail: choice.rest.detail },
      report_ms: choice.verdict - t0,
      drag: {
        ms: up - down,
        moves_sent: sent,
        moves_seen: bench.moves,
        frames: during.length,
        coarse_frames: during.filter(([, , detail]) => detail === 'coarse').length,
        intervals: summary(intervals),
        intervals_ms: intervals,
        ticks: summary(gaps(ticks)),
        long_tasks: bench.longTasks.filter(([start, d]) => start + d > down && start < up).map(([, d]) => d),
      },
      // From the mouse let go to the model drawn in full, and that frame;
      // null if the view rests without it.
      settle: settle ? {
        after_release_ms: settle.at - up,
        ...holding(bench, settle.at),
        next_frame_ms: settle.frame - settle.at,
        done_ms: settle.done - settle.at,
      } : null,
      // From the release to the last frame drawn (below 0: none after it), and its detail.
      rest_after_release: { ms: restAfter.at - up, detail: restAfter.detail },
    };
  } finally {
    await page.context().close();
  }
}

// A fresh page with a key pressed every 50 ms, from the file chosen until
// the view rests.
async function keysOnce(browser, url) {
  const page = await openPage(browser, url, { stored: record({ phase: 'check' }), initScript: probe });
  try {
    await page.waitForSelector('#modelPick');
    const cdp = await page.context().newCDPSession(page);
    const sent = [];
    const press = (type) => cdp.send('Input.dispatchKeyEvent', {
      type, key: 'x', code: 'KeyX', windowsVirtualKeyCode: 88, timestamp: Date.now() / 1000,
    });
    const chooser = page.waitForEvent('filechooser');
    await page.click('#modelPick');
    const pick = await chooser;
    const timer = setInterval(() => { sent.push(press('keyDown').then(() => press('keyUp'))); }, KEY_EVERY_MS);
    let choice;
    try {
      await pick.setFiles(path);
      choice = await resting(page);
    } finally {
      clearInterval(timer);
      await Promise.allSettled(sent);
    }
    const keys = await page.evaluate(() => window.__view.keys);
    const pressed = keys.filter(([stamp]) => stamp >= choice.chosen && stamp <= choice.rest.at);
    const before = pressed.filter(([stamp]) => stamp < choice.verdict).map(([stamp, ran]) => ran - stamp);
    const afterReport = pressed.filter(([stamp]) => stamp >= choice.verdict).map(([stamp, ran]) => ran - stamp);
    if (!pressed.length) throw new Error(`none of ${sent.length} key presses reached the page`);
    return {
      sent: sent.length, seen: pressed.length,
      report_ms: choice.verdict - choice.chosen, rest_ms: choice.rest.at - choice.chosen,
      before_report: summary(before), after_report: summary(afterReport),
      delays_before_ms: before, delays_after_ms: afterReport,
    };
  } finally {
    await page.context().close();
  }
}

// What the page holds once its view rests: its script heap after a full
// collection, its elements, the WebGL contexts its heap still holds (found
// by their prototype, as the DevTools console's queryObjects does), and the
// resident size of its renderer and of the GPU process.
async function memory(cdp, browserCdp) {
  await cdp.send('HeapProfiler.collectGarbage');
  await cdp.send('HeapProfiler.collectGarbage');
  const { metrics } = await cdp.send('Performance.getMetrics');
  const metric = Object.fromEntries(metrics.map(({ name, value }) => [name, value]));
  // The array buffers' contents, a model's coordinates among them, lie
  // outside the script heap.
  const usage = await cdp.send('Runtime.getHeapUsage');
  const contexts = {};
  for (const kind of ['WebGL2RenderingContext', 'WebGLRenderingContext']) {
    const group = 'bench-contexts';
    const { result: prototype } = await cdp.send('Runtime.evaluate',
      { expression: `${kind}.prototype`, objectGroup: group });
    const { objects } = await cdp.send('Runtime.queryObjects',
      { prototypeObjectId: prototype.objectId, objectGroup: group });
    const { result } = await cdp.send('Runtime.callFunctionOn', {
      objectId: objects.objectId, returnByValue: true,
      functionDeclaration: 'function () { return [this.length, this.filter((gl) => !gl.isContextLost()).length]; }',
    });
    await cdp.send('Runtime.releaseObjectGroup', { objectGroup: group });
    contexts[kind] = { held: result.value[0], live: result.value[1] };
  }
  const processInfo = await processes(browserCdp);
  const sizes = (type) => processInfo.filter((p) => p.type === type).map((p) => residentKb(p.id))
    .filter((kb) => kb !== null);
  const renderers = sizes('renderer');
  const gpu = sizes('GPU');
  return {
    js_heap_used_kb: metric.JSHeapUsedSize / 1024,
    js_heap_total_kb: metric.JSHeapTotalSize / 1024,
    array_buffers_kb: usage.backingStorageSize === undefined ? null : usage.backingStorageSize / 1024,
    dom_nodes: metric.Nodes,
    event_listeners: metric.JSEventListeners,
    documents: metric.Documents,
    webgl_contexts_held: contexts.WebGL2RenderingContext.held + contexts.WebGLRenderingContext.held,
    webgl_contexts_live: contexts.WebGL2RenderingContext.live + contexts.WebGLRenderingContext.live,
    // The page's renderer is the largest: it alone holds a model.
    renderer_kb: renderers.length ? Math.max(...renderers) : null,
    renderers: renderers.length,
    gpu_kb: gpu.length ? gpu.reduce((a, b) => a + b, 0) : null,
  };
}

// One page, the same file chosen again and again, each time until its view
// rests; its memory after the first and after the last.
async function filesInARow(browser, browserCdp, url) {
  const page = await openPage(browser, url, { stored: record({ phase: 'check' }), initScript: probe });
  // Chromium's own word when a page holds more contexts than it allows.
  const warnings = [];
  page.on('console', (message) => {
    if (/too many active webgl contexts/i.test(message.text())) warnings.push(message.text());
  });
  try {
    const cdp = await page.context().newCDPSession(page);
    await cdp.send('Performance.enable');
    await page.waitForSelector('#modelPick');
    const start = Date.now();
    const result = { files: FILES, ms_each: [] };
    for (let i = 1; i <= FILES; i++) {
      const begun = Date.now();
      await choose(page, memoryPath);
      await resting(page, i);
      result.ms_each.push(Date.now() - begun);
      if (i === 1 || i === FILES) {
        await sleep(QUIET_MS);
        result[i === 1 ? 'after_first' : 'after_last'] = await memory(cdp, browserCdp);
      }
    }
    result.seconds = (Date.now() - start) / 1000;
    result.webgl_warnings = warnings;
    return result;
  } finally {
    await page.context().close();
  }
}

const launcher = await startLauncher();
const browser = await launchChromium();
const result = { browser: browser.version(), file: path, memory_file: memoryPath, runs: [], keyRuns: [], files: null };
try {
  const browserCdp = await browser.newBrowserCDPSession();
  for (let i = 0; i < RUNS; i++) {
    const run = await viewOnce(browser, launcher.url);
    result.runs.push(run);
    console.error(`bench: view: first frame ${run.first_frame.ms.toFixed(0)} ms after the verdict, ` +
      `${run.drag.frames} frames turning, slowest ${run.drag.intervals.max?.toFixed(0)} ms, ` +
      (run.settle ? `full again ${run.settle.after_release_ms.toFixed(0)} ms after the release`
        : `at rest in ${run.rest_after_release.detail} detail after the release`));
  }
  for (let i = 0; i < KEY_RUNS; i++) {
    const run = await keysOnce(browser, launcher.url);
    result.keyRuns.push(run);
    console.error(`bench: view with key presses: ${run.seen} keys, slowest ${run.before_report.max?.toFixed(1)} ms ` +
      `before the report, ${run.after_report.max?.toFixed(1)} ms after it`);
  }
  if (FILES > 0) {
    result.files = await filesInARow(browser, browserCdp, launcher.url);
    const { after_first: a, after_last: b } = result.files;
    console.error(`bench: view: ${FILES} files in ${result.files.seconds.toFixed(0)} s; script heap ` +
      `${(a.js_heap_used_kb / 1024).toFixed(0)} then ${(b.js_heap_used_kb / 1024).toFixed(0)} MiB, WebGL contexts ` +
      `${a.webgl_contexts_live} then ${b.webgl_contexts_live}`);
  }
} finally {
  await browser.close();
  await launcher.stop();
}
writeFileSync(out, JSON.stringify(result, null, 1));
