// The check screen's moving parts: takes the file, hands it to the worker,
// follows its progress and draws the report. app.js draws the screen's frame
// and hands files over; everything here reads the elements when it runs, so
// a redrawn screen is found again.
import { correctionPrompt } from './correction-prompt.js';
import { element } from './elements.js';
import { formatCount, formatDecimal, formatFileSize } from './french-numbers.js';
import { checkModel, verdictText } from './model-checks.js';
import { checkFileSize, detectModelFormat, unsupportedFormatMessage } from './model-readers.js';

/**
 * What the page lends the check.
 * @typedef {object} CheckContext
 * @property {() => { picks: Object<string, string>, customDims: { x: string, y: string, z: string } }} answers
 * @property {(text: string) => void} announce says a text to screen readers
 * @property {(area: HTMLTextAreaElement) => void} copy copies a text area, with the page's fallbacks
 */

// The check under way: its worker, and a number that tells a stale answer
// from the current one.
/** @type {{ worker: Worker | null, id: number } | null} */
let run = null;
let runs = 0;

// The 3D view of the model, a module of its own with three.js behind it,
// loaded when the screen opens. A number tells a view still loading for a
// report since replaced.
/** @type {Promise<any> | null} */
let viewLoading = null;
/** @type {any} */
let viewModule = null;
let viewShows = 0;

function loadView() {
  if (!viewLoading) {
    viewLoading = import('./model-view.js').then(function (module) {
      viewModule = module;
      return module;
    });
    // A failed load may be tried again with the next file.
    viewLoading.catch(function () { viewLoading = null; });
  }
  return viewLoading;
}

/** @param {string} id */
function byId(id) {
  return /** @type {HTMLElement | null} */ (document.getElementById(id));
}

// A worker started when the screen opens, so that three.js is loaded before
// the first file comes.
/** @type {Worker | null} */
let spare = null;

function newWorker() {
  return new Worker(new URL('./check-worker.js', import.meta.url), { type: 'module' });
}

/**
 * Starts the worker of the next check, ahead of its file, and loads the
 * view: compiled now, three.js does not take a core from the worker while
 * it reads the file.
 */
export function prepare() {
  if (!spare) spare = newWorker();
  loadView().catch(function () {});
}

/** Ends the check under way, if any, and frees its workers and the view of the last model. */
export function stop() {
  endRun();
  dropView();
  if (spare) spare.terminate();
  spare = null;
}

// Ends the check under way: its worker goes with what it held.
function endRun() {
  if (run && run.worker) run.worker.terminate();
  run = null;
  hideProgress();
}

function hideProgress() {
  const work = byId('checkWork');
  if (work) work.hidden = true;
}

// Frees the view of the last model, and any still on its way.
function dropView() {
  viewShows += 1;
  if (viewModule) viewModule.disposeModelView();
}

/**
 * Reads, measures and reports one model file, replacing the last report.
 * @param {File} file
 * @param {CheckContext} context
 */
export async function checkFile(file, context) {
  endRun();
  dropView();
  const current = { worker: /** @type {Worker | null} */ (null), id: ++runs, shown: /** @type {ReportShown | null} */ (null) };
  run = current;
  const stillCurrent = function () { return run === current; };
  showError('');
  const report = byId('checkReport');
  if (report) report.replaceChildren();
  showProgress(0);

  /** @param {string} message */
  const fail = function (message) {
    if (!stillCurrent()) return;
    endRun();
    prepare();
    showError(message);
  };

  // An empty file, or one over the limit, is refused before it is read.
  try {
    checkFileSize(file.size);
  } catch (error) {
    fail(/** @type {Error} */ (error).message);
    return;
  }
  // Only the first bytes are read here: the worker reads the rest, so that a
  // large file never holds up the page.
  let head;
  try {
    head = new Uint8Array(await file.slice(0, 4096).arrayBuffer());
  } catch {
    fail('Ce fichier n’a pas pu être lu sur ton ordinateur. Réessaie, ou choisis-en une copie.');
    return;
  }
  if (!stillCurrent()) return;
  const format = detectModelFormat(head, file.name);
  const refused = format ? null : unsupportedFormatMessage(head, file.name);
  if (refused) {
    fail(refused);
    return;
  }
  const worker = spare || newWorker();
  spare = null;
  current.worker = worker;
  worker.addEventListener('message', function (event) {
    const message = event.data;
    if (!stillCurrent() || message.id !== current.id) return;
    if (message.type === 'progress') {
      showProgress(message.value);
    } else if (message.type === 'error') {
      fail(message.message);
    } else if (message.type === 'report') {
      hideProgress();
      current.shown = showReport(file, message.format, message.figures, context);
    } else if (message.type === 'view') {
      endRun();
      prepare();
      const shown = current.shown;
      if (!shown) return;
      const { mesh, bodyOfTriangle, faultEdges, coarse } = message;
      showView(shown.host, { mesh, coarse, figures: { ...shown.figures, bodyOfTriangle, faultEdges }, printer: shown.printer });
    }
  });
  worker.addEventListener('error', function () {
    fail('La vérification s’est arrêtée sur une erreur imprévue. Recharge la page et réessaie.');
  });

  worker.postMessage({ id: current.id, file, head });
}

/** @param {number} value */
function showProgress(value) {
  const work = byId('checkWork');
  const bar = /** @type {HTMLProgressElement | null} */ (byId('checkProgress'));
  if (!work || !bar) return;
  if (work.hidden) {
    work.hidden = false;
    const cancel = byId('checkCancel');
    if (cancel) cancel.onclick = cancelled;
  }
  bar.value = value;
}

function cancelled() {
  endRun();
  prepare();
  const drop = byId('modelPick');
  if (drop) drop.focus();
  const announcer = byId('announcer');
  if (announcer) announcer.textContent = 'Vérification annulée.';
}

/** @param {string} message */
function showError(message) {
  const error = byId('checkError');
  if (error) error.textContent = message;
}

const VERDICT_MARKS = {
  ok: ['✓', 'conforme'],
  warn: ['⚠', 'à vérifier'],
  fail: ['✗', 'non conforme'],
  info: ['·', 'pour information'],
};

/**
 * The figures in the order shown, each with its label and how it reads.
 * @param {any} figures
 */
function figureRows(figures) {
  const mm = function (/** @type {number} */ n) { return formatDecimal(n) + ' mm'; };
  const count = function (/** @type {number} */ n) { return formatCount(n); };
  /** @type {[string, string, (n: number) => string][]} */
  const rows = [
    ['triangles', 'Triangles', count],
    ['vertices', 'Sommets', count],
    ['bodies', 'Corps séparés', count],
    ['sizeX', 'Largeur (X)', mm],
    ['sizeY', 'Profondeur (Y)', mm],
    ['sizeZ', 'Hauteur (Z)', mm],
    ['openEdges', 'Arêtes ouvertes', count],
    ['nonManifoldEdges', 'Arêtes à plus de deux faces', count],
    ['flippedEdges', 'Arêtes entre faces inversées', count],
    ['degenerate', 'Triangles dégénérés', count],
  ];
  if (figures.volume !== null && figures.volume !== undefined) {
    rows.push(['volume', 'Volume', function (n) { return formatDecimal(n) + ' cm³'; }]);
  }
  return rows;
}

/**
 * Where the report leaves room for the view, and what the view is drawn from.
 * @typedef {{ host: HTMLElement, figures: any, printer: string | undefined }} ReportShown
 */

/**
 * @param {File} file
 * @param {string} format
 * @param {any} figures
 * @param {CheckContext} context
 * @returns {ReportShown | null}
 */
function showReport(file, format, figures, context) {
  const host = byId('checkReport');
  if (!host) return null;
  const report = { ...figures, name: file.name, format, bytes: file.size };
  const answers = context.answers();
  const checks = checkModel(report, answers);
  const verdict = verdictText(checks);
  const failing = checks.some(function (check) { return check.verdict === 'fail' || check.verdict === 'warn'; });

  const figureList = element('dl', { id: 'checkFigures', class: 'check-figures' }, figureRows(figures).map(function ([name, label, show]) {
    return element('div', { 'data-figure': name, 'data-value': String(figures[name]) }, [
      element('dt', {}, [label]),
      element('dd', {}, [show(figures[name])]),
    ]);
  }));
  const checkList = element('ul', { id: 'checkList', class: 'check-list' }, checks.map(function (check) {
    const [mark, words] = VERDICT_MARKS[/** @type {keyof VERDICT_MARKS} */ (check.verdict)];
    return element('li', { 'data-check': check.check, 'data-verdict': check.verdict, class: 'check-item ' + check.verdict }, [
      element('span', { class: 'check-mark', 'aria-hidden': 'true' }, [mark]),
      element('span', { class: 'check-text' }, [
        element('strong', { class: 'check-label' }, [check.label]),
        element('span', { class: 'visually-hidden' }, [' (' + words + ')']),
        ' ',
        check.sentence,
      ]),
    ]);
  }));

  const viewHost = element('div', { id: 'modelViewBox', class: 'model-view-box' });
  const children = [
    element('h2', { id: 'checkFile', class: 'check-file' }, [file.name + ' · ' + format + ' · ' + formatFileSize(file.size)]),
    viewHost,
    element('p', { id: 'checkVerdict', class: 'check-verdict ' + (failing ? 'failing' : 'passing') }, [verdict]),
    figureList,
    checkList,
  ];
  if (failing) {
    const area = /** @type {HTMLTextAreaElement} */ (element('textarea', {
      id: 'fixPrompt', class: 'prompt-area fix-prompt', readonly: '', spellcheck: 'false', 'aria-labelledby': 'fixTitle',
    }));
    area.value = correctionPrompt(report, checks, answers);
    const copy = element('button', { type: 'button', class: 'btn primary', id: 'copyFix' }, ['Copier le prompt de correction']);
    copy.addEventListener('click', function () { context.copy(area); });
    children.push(element('div', { class: 'result-panel fix-panel', id: 'fixPanel' }, [
      element('div', { class: 'result-toolbar' }, [element('h2', { id: 'fixTitle' }, ['PROMPT DE CORRECTION'])]),
      element('p', { class: 'fix-note' }, ['À renvoyer à l’IA qui a créé le modèle, dans la même conversation.']),
      area,
      element('div', { class: 'result-actions' }, [copy]),
    ]));
  } else {
    children.push(element('p', { id: 'checkClear', class: 'check-clear' }, ['Rien à corriger : tu peux passer au trancheur.']));
  }
  host.replaceChildren(...children);
  context.announce(verdict);
  return { host: viewHost, figures, printer: answers.picks && answers.picks.printer };
}

/**
 * Draws the model in the view's place once its module is there, unless the
 * report has been replaced or left meanwhile. Without the module, the place
 * stays empty and the report says it all.
 * @param {HTMLElement} host
 * @param {import('./model-view.js').ModelForView} model
 */
function showView(host, model) {
  const show = ++viewShows;
  loadView().then(function (view) {
    if (show !== viewShows || !host.isConnected) return;
    view.showModelView(host, model);
  }, function () {
    host.remove();
  });
}
