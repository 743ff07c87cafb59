// Where the focus goes: to the new screen's heading after every move to
// another screen, so that the keyboard and screen readers go on from there,
// without a ring since a heading is no control; nowhere at load; never away
// from a field being typed into; back to the same control when a screen is
// redrawn in place; to the card a digit chose, and to "Changer" once a
// category is picked. Every control shows a ring when the keyboard reaches it.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { useBrowser, record, LIMIT } from './support.js';

const env = useBrowser();
const T = LIMIT;

const dog = { description: 'Un chien réaliste assis, imprimable en PLA', category: 'figurine', forceCategory: true };
const quiz = (index) => record({ ...dog, phase: 'quiz', index });
const result = record({ ...dog, phase: 'result', previouslyGenerated: true });

const IDEA_HEADING = '.intro h1';
const QUESTION_HEADING = '.quiz .q-heading';
const RESULT_HEADING = '.results h1';

// The focused element, as a selector of the table below would name it, with
// whether the browser draws a focus ring around it.
function focused() {
  const el = document.activeElement;
  const ring = getComputedStyle(el).outlineStyle !== 'none';
  for (const selector of ['.intro h1', '.quiz .q-heading', '.results h1']) {
    if (el.matches(selector)) return { at: selector, tabindex: el.getAttribute('tabindex'), ring };
  }
  return { at: el === document.body ? 'body' : el.id ? `#${el.id}` : el.outerHTML.slice(0, 60), tabindex: el.getAttribute('tabindex'), ring };
}

const click = (selector) => (page) => page.click(selector);
const key = (name) => (page) => page.keyboard.press(name);

test('every move to another screen focuses its heading', T, async (t) => {
  const rows = [
    { name: 'start from the idea screen', stored: record(dog), act: click('#startBtn'), at: QUESTION_HEADING },
    { name: '"Continuer"', stored: quiz(0), act: click('#nextBtn'), at: QUESTION_HEADING },
    { name: '"Passer"', stored: quiz(0), act: click('#skipBtn'), at: QUESTION_HEADING },
    { name: '"Précédent"', stored: quiz(2), act: click('#backBtn'), at: QUESTION_HEADING },
    { name: '"Revenir à l’idée"', stored: quiz(0), act: click('#backBtn'), at: IDEA_HEADING },
    { name: 'finishing the questionnaire', stored: quiz(99), act: click('#nextBtn'), at: RESULT_HEADING },
    { name: '"Modifier le QCM"', stored: result, act: click('#editAnswers'), at: QUESTION_HEADING },
    { name: 'a step of the rail', stored: quiz(3), act: click('[data-nav="intro"]'), at: IDEA_HEADING },
    { name: 'a new project', stored: result, act: click('#restart'), at: IDEA_HEADING },
    { name: 'Enter', stored: quiz(0), act: key('Enter'), at: QUESTION_HEADING },
    { name: 'the left arrow', stored: quiz(2), act: key('ArrowLeft'), at: QUESTION_HEADING },
  ];
  for (const row of rows) {
    await t.test(row.name, async (t) => {
      const page = await env.open(t, { stored: row.stored });
      page.on('dialog', (d) => d.accept());
      await page.waitForSelector('#main section');
      await row.act(page);
      assert.deepEqual(await page.evaluate(focused), { at: row.at, tabindex: '-1', ring: false });
      assert.equal(await page.evaluate(() => window.scrollY), 0, 'the window stays at its top');
    });
  }
});

test('nothing takes the focus at load or from a field being typed into', T, async (t) => {
  const rows = [
    { name: 'load on the idea screen', stored: record(dog) },
    { name: 'load on a question', stored: quiz(3) },
    { name: 'load on the result screen', stored: result },
    { name: 'typing the idea', stored: record(), act: (p) => p.locator('#desc').pressSequentially('Un chien assis'), at: '#desc' },
    { name: 'typing the notes', stored: quiz(99), act: (p) => p.locator('#notesArea').pressSequentially('Un socle rond. 12'), at: '#notesArea' },
    { name: 'editing the prompt', stored: result, act: (p) => p.locator('#promptArea').press('End'), at: '#promptArea' },
  ];
  for (const row of rows) {
    await t.test(row.name, async (t) => {
      const page = await env.open(t, { stored: row.stored });
      await page.waitForSelector('#main section');
      if (row.act) await row.act(page);
      assert.equal((await page.evaluate(focused)).at, row.at || 'body');
    });
  }
});

test('a change within a screen leaves the focus on a control of it', T, async (t) => {
  const picker = async (page) => {
    await page.click('#changeCategory');
    await page.focus('[data-category="deco"]');
  };
  const rows = [
    { name: 'a card chosen with the space bar', stored: quiz(0), control: '[data-option="2"]', act: key('Space'), at: '[data-option="2"]' },
    { name: 'a digit while nothing has the focus', stored: quiz(0), act: key('3'), at: '[data-option="2"]' },
    { name: 'a digit while the next button has the focus', stored: quiz(0), control: '#nextBtn', act: key('3'), at: '[data-option="2"]' },
    { name: 'a digit while another card has the focus', stored: quiz(0), control: '[data-option="0"]', act: key('2'), at: '[data-option="1"]' },
    { name: 'a category picked with Enter', stored: record(dog), before: picker, act: key('Enter'), at: '#changeCategory' },
    { name: 'a category picked with the space bar', stored: record(dog), before: picker, act: key('Space'), at: '#changeCategory' },
    { name: '"↻ Recréer à partir des réponses"', stored: result, control: '#refreshPrompt', act: key('Enter'), at: '#refreshPrompt' },
    { name: 'the short version put into English with Enter', stored: result, control: '#shortLangEn', act: key('Enter'), at: '#shortLangEn' },
    { name: 'the short version put back into French with the space bar', stored: result, before: click('#shortLangEn'), control: '#shortLangFr', act: key('Space'), at: '#shortLangFr' },
    { name: 'typing the English subject', stored: result, before: click('#shortLangEn'), control: '#subjectEn', act: (p) => p.keyboard.type('A dog. 12'), at: '#subjectEn' },
  ];
  for (const row of rows) {
    await t.test(row.name, async (t) => {
      const page = await env.open(t, { stored: row.stored });
      await page.waitForSelector('#main section');
      if (row.before) await row.before(page);
      if (row.control) await page.focus(row.control);
      await row.act(page);
      assert.ok(await page.locator(row.at).evaluate((el) => el === document.activeElement), `focus on ${row.at}, not ${(await page.evaluate(focused)).at}`);
    });
  }
});

// Walks the page with the Tab key and describes how each control shows its
// focus: a ring (an outline of some width) or, for the fields, the border
// turning teal.
async function tabStops(page) {
  const stops = [];
  for (let i = 0; i < 60; i++) {
    await page.keyboard.press('Tab');
    const stop = await page.evaluate(async () => {
      const el = document.activeElement;
      // the fields' borders ease into their focus colour
      await Promise.all(el.getAnimations().map((a) => a.finished));
      const s = getComputedStyle(el);
      const data = ['data-option', 'data-example', 'data-category', 'data-nav', 'data-dim'].find((a) => el.hasAttribute(a));
      const name = el.id ? `#${el.id}` : data ? `[${data}="${el.getAttribute(data)}"]` : el.tagName.toLowerCase();
      const ring = s.outlineStyle !== 'none' && parseFloat(s.outlineWidth) >= 1;
      return { name, shown: ring || s.borderTopColor === 'rgb(120, 228, 194)' };
    });
    if (stop.name === 'body' || stops.some((seen) => seen.name === stop.name)) break;
    stops.push(stop);
  }
  return stops;
}

test('every control shows where the keyboard is', T, async (t) => {
  const rows = [
    { name: 'idea screen', stored: record(dog), ready: '#changeCategory' },
    { name: 'a question', stored: quiz(0), ready: '.options' },
    { name: 'the exact dimensions', stored: record({ ...dog, phase: 'quiz', index: 5, picks: { size: 'Dimensions exactes' } }), ready: '[data-dim]' },
    { name: 'the notes', stored: quiz(99), ready: '#notesArea' },
    { name: 'result screen', stored: result, ready: '#promptArea' },
    {
      name: 'result screen, the short version in English', stored: result, ready: '#promptArea',
      // loaded again in English, so that the keyboard starts from the top
      act: async (page) => { await page.click('#shortLangEn'); await page.reload(); await page.waitForSelector('#subjectEn'); },
    },
  ];
  for (const row of rows) {
    await t.test(row.name, async (t) => {
      const page = await env.open(t, { stored: row.stored });
      await page.waitForSelector(row.ready);
      if (row.act) await row.act(page);
      const stops = await tabStops(page);
      assert.ok(stops.length > 5, `the keyboard reaches the controls (${stops.map((s) => s.name)})`);
      assert.deepEqual(stops.filter((s) => !s.shown).map((s) => s.name), []);
    });
  }
});
