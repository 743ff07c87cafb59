// The page's layout as the browser computes it, at the window widths on both
// sides of each width limit.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { useBrowser, record, misfits, openNoticesPage, pausedPage, chooseModelFile, MOVING, WAIT, LIMIT } from './support.js';
import { binaryStl, boxTriangles } from '../modules/fixtures/model-files.js';

const env = useBrowser();

const idea = 'Un chien réaliste assis, imprimable en PLA';
// The size question of a dog figurine, with its five option cards and the
// exact-dimension fields open.
const sizeQuestion = record({
  phase: 'quiz', description: idea, category: 'figurine', forceCategory: true, index: 5,
  picks: { size: 'Dimensions exactes' }, customDims: { x: '80', y: '', z: '120' },
});

async function openAt(t, width, stored, context) {
  return env.open(t, { stored, viewport: { width, height: 900 }, context });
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
    {
      name: 'below 520px, 390px: steps in two rows of two above the screen',
      width: 390,
      expect: { columns: 0, inspectorShown: false, rail: 'grid', optionColumns: 1, dimensionColumns: 1, hintShown: false, actionsStacked: true, studioShown: false },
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
        assert.deepEqual([got.stepRows, got.stepColumns], [4, 1], 'steps stacked in the rail');
        assert.ok(got.stepDescShown, 'step descriptions shown');
      } else {
        assert.deepEqual([got.stepRows, got.stepColumns], e.rail === 'row' ? [1, 4] : [2, 2], 'steps side by side');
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

// Every window width from 320 to 1600 px in steps of 10, and both sides of
// the 680 and 1000 px limits.
const SWEEP = [679, 681, 999, 1001];
for (let width = 320; width <= 1600; width += 10) SWEEP.push(width);
SWEEP.sort((a, b) => a - b);
const PHONE = 680;

// A pasted address: one word far longer than a phone is wide.
const address = 'https://exemple.fr/modeles/' + 'support-de-telephone-articule-'.repeat(6) + 'v2';

test('nothing spills out of the window or its column, at any width', LIMIT, async (t) => {
  const dog = { description: idea, category: 'figurine', forceCategory: true };
  const screens = [
    { name: 'idea screen', stored: record(dog), ready: '#changeCategory' },
    { name: 'first question', stored: record({ ...dog, phase: 'quiz', index: 0 }), ready: '.options' },
    { name: 'last question', stored: record({ ...dog, phase: 'quiz', index: 99 }), ready: '#notesArea' },
    { name: 'result screen', stored: record({ ...dog, phase: 'result', previouslyGenerated: true }), ready: '#imagePrompt' },
    { name: 'idea screen, a pasted address as the idea, phone widths', stored: record({ description: address }), ready: '#changeCategory', phone: true },
    { name: 'first question, a pasted address as the idea, phone widths', stored: record({ description: address, phase: 'quiz' }), ready: '.options', phone: true },
    { name: 'result screen, a pasted address as the idea, phone widths', stored: record({ description: address, phase: 'result', previouslyGenerated: true }), ready: '#shortPrompt', phone: true },
    { name: 'result screen, the short version in English', stored: record({ ...dog, phase: 'result', previouslyGenerated: true, subjectEn: 'A realistic sitting dog' }), ready: '#shortPrompt', english: true },
    { name: 'result screen, a pasted address as the English subject of both English texts, phone widths', stored: record({ ...dog, subjectEn: address, phase: 'result', previouslyGenerated: true }), ready: '#imagePrompt', english: true, phone: true },
    { name: 'check screen, empty', stored: record({ ...dog, phase: 'check' }), ready: '#modelPick' },
    {
      name: 'check screen, the report of a long-named file and its correction prompt', stored: record({ ...dog, phase: 'check' }), ready: '#modelPick',
      act: async (page) => {
        await chooseModelFile(page, `${'modele-genere-par-mon-ia-'.repeat(5)}v2.stl`, binaryStl(boxTriangles([0, 0, 0], [30, 20, 10]).slice(2)));
        await page.waitForSelector('#fixPrompt', WAIT);
      },
    },
  ];
  for (const screen of screens) {
    await t.test(screen.name, async (t) => {
      const page = await openAt(t, 1440, screen.stored);
      await page.waitForSelector(screen.ready, WAIT);
      if (screen.english) await page.click('#shortLangEn');
      if (screen.act) await screen.act(page);
      await sweep(page, screen.phone);
    });
  }
  await t.test('idea screen under both notices: a fallback address and a storage that refuses', async (t) => {
    const page = await openNoticesPage(env.browser);
    t.after(() => page.context().close());
    assert.equal(await page.locator('#main .fallback-notice button, #storageNotice button').count(), 2);
    await sweep(page, false);
    await page.setViewportSize({ width: 412, height: 900 });
    const small = await page.evaluate(() => [...document.querySelectorAll('.project-file button, .fallback-notice p, .fallback-notice button, #storageNotice p, #storageNotice button')]
      .map((el) => [el.id || el.textContent.slice(0, 30), parseFloat(getComputedStyle(el).fontSize)]).filter(([, size]) => size < 12));
    assert.deepEqual(small, [], 'texts of at least 12px on a phone');
  });
});

async function sweep(page, phone) {
  const found = [];
  for (const width of SWEEP.filter((w) => !phone || w <= PHONE)) {
    await page.setViewportSize({ width, height: 900 });
    for (const misfit of await page.evaluate(misfits)) found.push(`${width}px: ${misfit}`);
  }
  assert.deepEqual(found, []);
}

// How the buttons of an action group share the row that holds the group.
function shares(selector) {
  const group = document.querySelector(selector);
  const gap = parseFloat(getComputedStyle(group).columnGap);
  const boxes = [...group.children].map((el) => el.getBoundingClientRect());
  const widths = boxes.map((box) => box.width);
  const used = widths.reduce((a, b) => a + b, 0) + gap * (widths.length - 1);
  return {
    rows: new Set(boxes.map((box) => Math.round(box.top))).size,
    equal: Math.max(...widths) - Math.min(...widths) <= 1,
    fillTheRow: Math.abs(used - group.parentElement.clientWidth) <= 1,
  };
}

test('the narrow-window rules of the design hold', async (t) => {
  const dog = { description: idea, category: 'figurine', forceCategory: true };
  const lastQuestion = record({ ...dog, phase: 'quiz', index: 99 });
  const result = record({ ...dog, phase: 'result', previouslyGenerated: true });
  const footer = () => {
    const [a, b] = [...document.querySelectorAll('.side-footer span')].map((el) => el.getBoundingClientRect());
    const box = document.querySelector('.side-footer').getBoundingClientRect();
    return { sameRow: Math.round(a.top) === Math.round(b.top), apart: a.right < b.left, atTheEnds: Math.round(a.left) === Math.round(box.left) && Math.round(b.right) === Math.round(box.right) };
  };
  const equalRow = { rows: 1, equal: true, fillTheRow: true };
  const rows = [
    {
      name: 'the help dialog is 92% of a 390px window wide',
      width: 390, stored: record(dog), act: (page) => page.click('#helpBtn'),
      got: () => Math.round(document.querySelector('#helpDialog').getBoundingClientRect().width * 10) / 10,
      expect: 358.8,
    },
    {
      name: 'the help dialog is 630px wide in a wide window',
      width: 1440, stored: record(dog), act: (page) => page.click('#helpBtn'),
      got: () => document.querySelector('#helpDialog').getBoundingClientRect().width,
      expect: 630,
    },
    ...[390, 600].map((width) => ({
      name: `at ${width}px "Passer" and "Générer mon prompt" share their row equally`,
      width, stored: lastQuestion,
      got: shares, arg: '.right-actions', expect: equalRow,
    })),
    ...[390, 600].map((width) => ({
      name: `at ${width}px the export and copy buttons share their row equally`,
      width, stored: result,
      got: shares, arg: '.result-actions-right', expect: equalRow,
    })),
    ...[1440, 1200, 1000, 800].map((width) => ({
      name: `at ${width}px the rail's footer is one row, its two spans pushed apart`,
      width, stored: record(),
      got: footer, expect: { sameRow: true, apart: true, atTheEnds: true },
    })),
    ...[[320, 'French'], [412, 'French'], [320, 'English'], [412, 'English']].map(([width, language]) => ({
      name: `at ${width}px the texts of the short version in ${language} and of the picture's prompt are at least 12px, their cards inside the column`,
      width, stored: result, act: (page) => page.click(language === 'English' ? '#shortLangEn' : '#shortLangFr'),
      got: () => {
        const cards = [...document.querySelectorAll('#shortCard, #imageCard')];
        const column = document.querySelector('#main').getBoundingClientRect();
        const small = cards.flatMap((card) => [...card.querySelectorAll('h2, p, label, input, textarea, button')])
          .filter((el) => parseFloat(getComputedStyle(el).fontSize) < 12).map((el) => el.id || el.className);
        const inside = cards.map((card) => card.getBoundingClientRect()).map((box) => box.left >= column.left && box.right <= column.right);
        return { small, inside };
      },
      expect: { small: [], inside: [true, true] },
    })),
    {
      name: 'the exact dimensions are typed in the normal weight, not the bold of their labels',
      width: 1440, stored: sizeQuestion,
      got: () => [...document.querySelectorAll('.dimension-grid input')].map((el) => getComputedStyle(el).fontWeight),
      expect: ['400', '400', '400'],
    },
  ];
  for (const row of rows) {
    await t.test(row.name, async (t) => {
      const page = await openAt(t, row.width, row.stored);
      await page.waitForSelector('#main section', WAIT);
      if (row.act) await row.act(page);
      const got = await page.evaluate(row.got, row.arg);
      assert.deepEqual(got, row.expect);
    });
  }
});

// Run in the page: the share of the characters shown that are set at 12px
// or larger, in percent, and the smallest size of any.
function textSizes() {
  let total = 0;
  let large = 0;
  let smallest = Infinity;
  const walker = document.createTreeWalker(document.body, NodeFilter.SHOW_TEXT);
  for (let node = walker.nextNode(); node; node = walker.nextNode()) {
    const length = node.textContent.trim().length;
    const range = document.createRange();
    range.selectNodeContents(node);
    if (!length || !range.getClientRects().length) continue;
    const size = parseFloat(getComputedStyle(node.parentElement).fontSize);
    total += length;
    if (size >= 12) large += length;
    smallest = Math.min(smallest, size);
  }
  return { share: Math.floor(large / total * 100), smallest };
}

test('on a phone most of the text is 12px or larger, and none under 10px', async (t) => {
  const dog = { description: idea, category: 'figurine', forceCategory: true };
  const screens = [
    ['idea screen, empty', record()],
    ['idea screen, filled', record(dog)],
    ['first question', record({ ...dog, phase: 'quiz', index: 0 })],
    ['size question with exact dimensions', sizeQuestion],
    ['notes', record({ ...dog, phase: 'quiz', index: 99 })],
    ['result screen', record({ ...dog, phase: 'result', previouslyGenerated: true })],
  ];
  for (const [name, stored] of screens) {
    await t.test(name, async (t) => {
      const page = await openAt(t, 412, stored);
      await page.waitForSelector('#main section', WAIT);
      const { share, smallest } = await page.evaluate(textSizes);
      assert.ok(share >= 60, `${share}% of the text at 12px or larger`);
      assert.ok(smallest >= 10, `text at ${smallest}px`);
    });
  }
});

test('the running text grows to 12px on a phone only', async (t) => {
  const dog = { description: idea, category: 'figurine', forceCategory: true };
  const rows = [
    ['.chip', record(dog)],
    ['.tiny-note', record(dog)],
    ['.option-sub', sizeQuestion],
    ['.choice-hint', sizeQuestion],
    ['.select-extra small', sizeQuestion],
  ];
  for (const [selector, stored] of rows) {
    await t.test(selector, async (t) => {
      const page = await openAt(t, 1440, stored, MOVING);
      const size = () => page.locator(selector).first().evaluate((el) => getComputedStyle(el).fontSize);
      await page.waitForSelector(selector, WAIT);
      const wide = await size();
      await page.setViewportSize({ width: 412, height: 900 });
      // Some of these ease every property, their size included.
      await page.locator(selector).first().evaluate((el) => Promise.all(el.getAnimations().map((a) => a.finished)));
      assert.deepEqual([wide, await size()], ['11px', '12px']);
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
  // The toast hides after a few seconds, which a loaded machine can let pass
  // before it is measured: its timer waits on the test's clock, which stands
  // still, while the slide runs in real time.
  const page = await pausedPage(env.browser, env.url, { stored: record({ phase: 'result', previouslyGenerated: true, description: idea }), context: MOVING });
  t.after(() => page.context().close());
  await page.goto(env.url);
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
  const page = await openAt(t, 1440, record(), MOVING);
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

// Acts in the page and, in the same task, reads the transitions that the
// action started on the progress bar, so that none can end unseen.
function barMoves(act) {
  const target = document.querySelector(act.selector);
  if (act.key) target.dispatchEvent(new KeyboardEvent('keydown', { key: act.key, bubbles: true, cancelable: true }));
  else target.click();
  const bar = document.querySelector('.bar');
  const track = bar.parentElement.getBoundingClientRect().width;
  // in whole percent of the track, whether the browser gives pixels or percent
  const percent = (width) => Math.round(width.endsWith('%') ? parseFloat(width) : parseFloat(width) / track * 100);
  return {
    width: bar.style.width,
    eases: bar.getAnimations().filter((a) => a.transitionProperty === 'width').map((a) => {
      const [from, to] = a.effect.getKeyframes();
      return { from: percent(from.width), to: percent(to.width), duration: a.effect.getTiming().duration };
    }),
  };
}

test('the progress bar eases from the width shown before to the new one', async (t) => {
  // A box project: 16 questions, the assembly question at 10, whose answer
  // "Plusieurs pièces" adds the joining question.
  const box = (index) => record({ phase: 'quiz', description: 'Une boîte à thé', category: 'boite', forceCategory: true, index });
  const rows = [
    { name: 'next question', stored: box(0), act: { selector: '#nextBtn' }, width: '13%', from: 6, to: 13 },
    { name: 'previous question by the left arrow', stored: box(2), act: { selector: 'body', key: 'ArrowLeft' }, width: '13%', from: 19, to: 13 },
    { name: 'an answer that adds a question', stored: box(10), act: { selector: '[data-option="1"]' }, width: '65%', from: 69, to: 65 },
  ];
  for (const row of rows) {
    await t.test(row.name, async (t) => {
      const page = await openAt(t, 1440, row.stored, MOVING);
      await page.waitForSelector('.bar', WAIT);
      const got = await page.evaluate(barMoves, row.act);
      assert.deepEqual(got, { width: row.width, eases: [{ from: row.from, to: row.to, duration: 200 }] });
    });
  }
});

test('with reduced motion the cube stands still and changes are instant', async (t) => {
  const reduced = { context: { reducedMotion: 'reduce' } };
  const open = (stored) => env.open(t, { stored, viewport: { width: 1440, height: 900 }, ...reduced });

  await t.test('the cube rests in its pose', async () => {
    const page = await open(record());
    const cube = page.locator('#inspector .cube-holder');
    await cube.waitFor(WAIT);
    assert.deepEqual(await cube.evaluate((el) => [getComputedStyle(el).animationName, el.getAnimations().length]), ['none', 0]);
  });
  await t.test('the toast appears in place at once', async () => {
    const page = await open(record({ phase: 'result', previouslyGenerated: true, description: idea }));
    await page.waitForSelector('#refreshPrompt', WAIT);
    const toast = await page.evaluate(() => {
      document.querySelector('#refreshPrompt').click();
      const el = document.querySelector('#toast');
      const s = getComputedStyle(el);
      return { opacity: s.opacity, transform: s.transform, moving: el.getAnimations().length };
    });
    assert.deepEqual(toast, { opacity: '1', transform: 'none', moving: 0 });
  });
  await t.test('the progress bar takes its new width at once', async () => {
    const page = await open(record({ phase: 'quiz', description: 'Une boîte à thé', category: 'boite', forceCategory: true }));
    await page.waitForSelector('.bar', WAIT);
    assert.deepEqual(await page.evaluate(barMoves, { selector: '#nextBtn' }), { width: '13%', eases: [] });
  });
});
