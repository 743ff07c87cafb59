// The page's layout as the browser computes it, at the window widths on both
// sides of each width limit.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { useBrowser, record } from './support.js';

const env = useBrowser();
const WAIT = { timeout: 5000 };

const idea = 'Un chien réaliste assis, imprimable en PLA';
// The size question of a dog figurine, with its five option cards and the
// exact-dimension fields open.
const sizeQuestion = record({
  phase: 'quiz', description: idea, category: 'figurine', forceCategory: true, index: 5,
  picks: { size: 'Dimensions exactes' }, customDims: { x: '80', y: '', z: '120' },
});

async function openAt(t, width, stored) {
  return env.open(t, { stored, viewport: { width, height: 900 } });
}

// Everything the table below compares, read from one drawn questionnaire.
function measure() {
  const box = (el) => el.getBoundingClientRect();
  const css = (sel) => getComputedStyle(document.querySelector(sel));
  const distinct = (values) => new Set(values.map(Math.round)).size;
  const steps = [...document.querySelectorAll('.nav-step')].map(box);
  const options = [...document.querySelectorAll('.option')].map(box);
  const dims = [...document.querySelectorAll('.dimension-grid input')].map(box);
  const foot = box(document.querySelector('.question-foot'));
  const next = box(document.querySelector('#nextBtn'));
  const back = box(document.querySelector('#backBtn'));
  const workspace = css('.workspace');
  return {
    grid: workspace.display === 'grid'
      ? workspace.gridTemplateColumns.split(' ').map((w) => Math.round(parseFloat(w)))
      : null,
    inspectorShown: css('#inspector').display !== 'none' && box(document.querySelector('#inspector')).width > 0,
    railAboveMain: box(document.querySelector('.sidebar')).bottom <= box(document.querySelector('#main')).top,
    stepRows: distinct(steps.map((r) => r.top)),
    stepColumns: distinct(steps.map((r) => r.left)),
    stepDescShown: css('.step-desc').display !== 'none',
    optionColumns: distinct(options.map((r) => r.left)),
    dimensionColumns: distinct(dims.map((r) => r.left)),
    hintShown: css('.keyboard-hint').display !== 'none',
    // stacked: the back button above the next one, both as wide as the row
    actionsStacked: back.bottom <= next.top && Math.round(back.width) === Math.round(foot.width),
    studioShown: css('.brand small').display !== 'none',
    pageWiderThanWindow: document.documentElement.scrollWidth > window.innerWidth,
  };
}

test('layout of the questionnaire at each window width', async (t) => {
  const rows = [
    {
      name: 'wide window, 1440px: three columns at their full widths',
      width: 1440,
      expect: { firstColumn: 245, lastColumn: 305, columns: 3, inspectorShown: true, rail: 'column', optionColumns: 2, dimensionColumns: 3, hintShown: true, actionsStacked: false, studioShown: true },
    },
    {
      name: 'below 1250px, 1200px: three narrower columns',
      width: 1200,
      expect: { firstColumn: 205, lastColumn: 255, columns: 3, inspectorShown: true, rail: 'column', optionColumns: 2, dimensionColumns: 3, hintShown: true, actionsStacked: false, studioShown: true },
    },
    {
      name: 'below 1000px, 900px: rail and screen, no inspector',
      width: 900,
      expect: { firstColumn: 180, columns: 2, inspectorShown: false, rail: 'column', optionColumns: 2, dimensionColumns: 3, hintShown: true, actionsStacked: false, studioShown: true },
    },
    {
      name: 'below 680px, 600px: steps in one row above the screen, one column',
      width: 600,
      expect: { columns: 0, inspectorShown: false, rail: 'row', optionColumns: 1, dimensionColumns: 1, hintShown: false, actionsStacked: true, studioShown: false },
    },
  ];
  for (const row of rows) {
    await t.test(row.name, async (t) => {
      const page = await openAt(t, row.width, sizeQuestion);
      await page.waitForSelector('.dimension-grid input', WAIT);
      const got = await page.evaluate(measure);
      const e = row.expect;

      assert.equal(got.grid ? got.grid.length : 0, e.columns, `workspace columns ${got.grid}`);
      if (e.firstColumn) assert.equal(got.grid[0], e.firstColumn, 'rail column width');
      if (e.lastColumn) assert.equal(got.grid.at(-1), e.lastColumn, 'inspector column width');
      assert.equal(got.inspectorShown, e.inspectorShown, 'inspector shown');
      if (e.rail === 'column') {
        assert.deepEqual([got.stepRows, got.stepColumns], [3, 1], 'steps stacked in the rail');
        assert.ok(got.stepDescShown, 'step descriptions shown');
      } else {
        assert.deepEqual([got.stepRows, got.stepColumns], [1, 3], 'steps side by side');
        assert.ok(got.railAboveMain, 'rail above the screen');
        assert.ok(!got.stepDescShown, 'step descriptions hidden');
      }
      assert.equal(got.optionColumns, e.optionColumns, 'columns of option cards');
      assert.equal(got.dimensionColumns, e.dimensionColumns, 'columns of dimension fields');
      assert.equal(got.hintShown, e.hintShown, 'keyboard hint shown');
      assert.equal(got.actionsStacked, e.actionsStacked, 'action buttons stacked full width');
      assert.equal(got.studioShown, e.studioShown, '"STUDIO" shown in the brand');
      assert.ok(!got.pageWiderThanWindow, 'no horizontal scrolling');
    });
  }
});

test('a disabled step is faded and refuses the pointer', async (t) => {
  const page = await openAt(t, 1440, record());
  const step = page.locator('.nav-step[data-nav="quiz"]');
  await step.waitFor(WAIT);
  assert.ok(await step.isDisabled(), 'the questionnaire step of a fresh project is disabled');
  const look = await step.evaluate((el) => {
    const s = getComputedStyle(el);
    return { opacity: s.opacity, cursor: s.cursor };
  });
  assert.deepEqual(look, { opacity: '0.45', cursor: 'not-allowed' });
  const current = await page.locator('.nav-step[data-nav="intro"]').evaluate((el) => getComputedStyle(el).opacity);
  assert.equal(current, '1', 'an enabled step is not faded');
});

test('the toast waits below its place, invisible, and slides up when shown', async (t) => {
  const page = await openAt(t, 1440, record({ phase: 'result', previouslyGenerated: true, description: idea }));
  const toast = page.locator('#toast');
  const look = () => toast.evaluate((el) => {
    const s = getComputedStyle(el);
    const r = el.getBoundingClientRect();
    const m = new DOMMatrix(s.transform === 'none' ? undefined : s.transform);
    return {
      opacity: s.opacity, pointerEvents: s.pointerEvents, shiftDown: m.m42,
      duration: s.transitionDuration, zIndex: s.zIndex,
      centreOffset: Math.round(r.left + r.width / 2 - window.innerWidth / 2),
      gapBelow: Math.round(window.innerHeight - r.bottom),
    };
  });

  await page.waitForSelector('#refreshPrompt', WAIT);
  const hidden = await look();
  assert.deepEqual(
    { opacity: hidden.opacity, pointerEvents: hidden.pointerEvents, shiftDown: hidden.shiftDown, duration: hidden.duration },
    { opacity: '0', pointerEvents: 'none', shiftDown: 25, duration: '0.25s' },
  );

  await page.click('#refreshPrompt');
  await page.waitForFunction(() => {
    const s = getComputedStyle(document.querySelector('#toast'));
    return s.opacity === '1' && (s.transform === 'none' || new DOMMatrix(s.transform).m42 === 0);
  }, null, WAIT);
  const shown = await look();
  assert.equal(shown.pointerEvents, 'none', 'a shown toast lets clicks through too');
  assert.equal(shown.zIndex, '10');
  assert.equal(shown.gapBelow, 22, 'sits 22px above the bottom edge');
  assert.ok(Math.abs(shown.centreOffset) <= 1, `centred horizontally (off by ${shown.centreOffset}px)`);
});

test('the inspector cube turns once every 12 seconds, steadily, forever', async (t) => {
  const page = await openAt(t, 1440, record());
  const cube = page.locator('#inspector .cube-holder');
  await cube.waitFor(WAIT);
  const spin = await cube.evaluate((el) => {
    const s = getComputedStyle(el);
    return {
      name: s.animationName, duration: s.animationDuration, easing: s.animationTimingFunction,
      repeat: s.animationIterationCount, space: s.transformStyle,
      faces: el.querySelectorAll('.face').length,
    };
  });
  assert.deepEqual(spin, {
    name: 'slowspin', duration: '12s', easing: 'linear', repeat: 'infinite', space: 'preserve-3d', faces: 6,
  });
});
