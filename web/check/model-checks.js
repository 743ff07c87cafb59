// The verdicts of a measured model against the user's answers: one row per
// check, each with a French sentence for the table and the figures the
// correction prompt needs, so that nothing is measured twice.
import { counted, formatCount, formatDecimal, formatFactor, listText } from './french-numbers.js';

/**
 * @typedef {object} ModelReport
 * @property {string} name
 * @property {'STL'|'OBJ'|'3MF'|'GLB'|'GLTF'} format
 * @property {number} bytes
 * @property {number} triangles
 * @property {number} vertices
 * @property {number} bodies
 * @property {number} sizeX
 * @property {number} sizeY
 * @property {number} sizeZ
 * @property {number} openEdges
 * @property {number} nonManifoldEdges
 * @property {number} flippedEdges
 * @property {number} degenerate
 * @property {boolean} closed
 * @property {number|null} volume signed, in cm³
 * @property {ArrayLike<number>} bodySizes sizeX, sizeY, sizeZ of each body in turn
 */

/**
 * @typedef {object} Answers
 * @property {Object<string, string>} [picks]
 * @property {{x?: string, y?: string, z?: string}} [customDims]
 */

/** @typedef {'ok'|'warn'|'fail'|'info'} Verdict */

/**
 * @typedef {object} AxisCheck
 * @property {string} axis
 * @property {string} name
 * @property {number} measured
 * @property {number} asked
 * @property {number} tolerance
 * @property {boolean} ok
 */

/**
 * @typedef {object} Check
 * @property {string} check
 * @property {string} label
 * @property {Verdict} verdict
 * @property {string} sentence
 * @property {Object<string, any>} details
 */

export const CHECKS = Object.freeze([
  'format', 'pieces', 'size', 'scale', 'build', 'closed', 'manifold', 'orientation', 'degenerate',
]);

/** @type {Object<string, string>} */
const LABELS = {
  format: 'Format',
  pieces: 'Pièces',
  size: 'Dimensions',
  scale: 'Unité',
  build: 'Volume d’impression',
  closed: 'Étanchéité',
  manifold: 'Arêtes',
  orientation: 'Orientation des faces',
  degenerate: 'Triangles dégénérés',
};

const DIGITAL_ONLY = 'Usage numérique uniquement';
const OTHER_PRINTER = 'Autre imprimante FDM';
const EXACT_SIZE = 'Dimensions exactes';
const SINGLE_PART = 'Une seule pièce';
const MULTI_PART = ['Plusieurs pièces', 'Pièces mobiles'];
const AI_CHOOSES = 'L’IA choisit';
const BUILD_SIDE = 180;
const BUILD_TEXT = '180 × 180 × 180 mm';

/** @type {Object<string, number>} */
const PRESETS = { 'Compact · ~5 cm': 50, 'Moyen · ~10 cm': 100, 'Grand · ~15 cm': 150 };

/** @type {Object<string, string[]>} */
const FORMAT_ANSWERS = {
  STL: ['STL'], '3MF': ['3MF'], OBJ: ['OBJ'], STEP: ['STEP'], 'GLB / GLTF': ['GLB', 'GLTF'],
};

// Tried in this order: the first that brings the model to the asked size wins.
const UNITS = [
  { factor: 25.4, unit: 'pouces' },
  { factor: 10, unit: 'centimètres' },
  { factor: 1000, unit: 'mètres' },
  { factor: 0.001, unit: 'millimètres' },
];

const AXES = [
  { axis: 'x', name: 'largeur' },
  { axis: 'y', name: 'profondeur' },
  { axis: 'z', name: 'hauteur' },
];

/**
 * @param {Object<string, unknown>|undefined} table
 * @param {string} key
 * @returns {string} the text held under key, or empty
 */
function textOf(table, key) {
  const value = table && Object.hasOwn(table, key) ? table[key] : '';
  return typeof value === 'string' ? value : '';
}

/**
 * @param {Answers} answers
 * @param {string} id
 */
function pick(answers, id) {
  return textOf(answers && answers.picks, id);
}

/**
 * The format the user asked for, or empty when none is imposed.
 * @param {Answers} answers
 * @returns {string}
 */
export function askedFormat(answers) {
  const answer = pick(answers, 'format');
  return Object.hasOwn(FORMAT_ANSWERS, answer) ? answer : '';
}

/**
 * A typed axis in mm, or null when it holds no length: the decimal comma
 * the user may type is read as a point.
 * @param {unknown} raw
 * @returns {number|null}
 */
export function axisValue(raw) {
  const text = String(raw == null ? '' : raw).trim().replace(',', '.');
  if (!/^[+-]?(\d+\.?\d*|\.\d+)([eE][+-]?\d+)?$/.test(text)) return null;
  const n = Number(text);
  return n > 0 && Number.isFinite(n) ? n : null;
}

// Sizes come from float32 coordinates, so a model drawn exactly on a bound
// may measure a hair beyond it; the slack is far below any printed detail.
/** @param {number} limit */
function slack(limit) {
  return 1e-6 * Math.max(1, Math.abs(limit));
}

/** @param {number} value @param {number} limit */
function atMost(value, limit) {
  return value <= limit + slack(limit);
}

/** @param {number} value @param {number} limit */
function atLeast(value, limit) {
  return value >= limit - slack(limit);
}

/** @param {number} asked */
function toleranceOf(asked) {
  return Math.max(0.5, asked / 100);
}

/** @param {ArrayLike<number>} sizes */
function sizesText(sizes) {
  return Array.from(sizes, formatDecimal).join(' × ') + ' mm';
}

/**
 * @param {string} check
 * @param {Verdict} verdict
 * @param {string} sentence
 * @param {Object<string, any>} details
 * @returns {Check}
 */
function row(check, verdict, sentence, details) {
  return { check, label: LABELS[check], verdict, sentence, details };
}

/**
 * The size verdict for these sizes, without its sentence, so that the unit
 * check can ask it again with the sizes scaled.
 * @param {number[]} sizes
 * @param {Answers} answers
 */
function sizeOutcome(sizes, answers) {
  const size = pick(answers, 'size');
  if (size === EXACT_SIZE) {
    const dims = (answers && answers.customDims) || {};
    /** @type {AxisCheck[]} */
    const axes = [];
    AXES.forEach(({ axis, name }, index) => {
      const asked = axisValue(/** @type {Object<string, unknown>} */ (dims)[axis]);
      if (asked === null) return;
      const tolerance = toleranceOf(asked);
      const measured = sizes[index];
      const ok = atLeast(measured, asked - tolerance) && atMost(measured, asked + tolerance);
      axes.push({ axis, name, measured, asked, tolerance, ok });
    });
    /** @type {Verdict} */
    const verdict = axes.length === 0 ? 'info' : axes.every((a) => a.ok) ? 'ok' : 'fail';
    return { verdict, mode: 'exact', axes };
  }
  if (Object.hasOwn(PRESETS, size)) {
    const target = PRESETS[size];
    const low = target * 4 / 5;
    const high = target * 6 / 5;
    const largest = Math.max(...sizes);
    /** @type {Verdict} */
    const verdict = atLeast(largest, low) && atMost(largest, high) ? 'ok' : 'warn';
    return { verdict, mode: 'preset', largest, target, low, high };
  }
  return { verdict: /** @type {Verdict} */ ('info'), mode: 'none' };
}

/**
 * @param {ModelReport} report
 * @param {Answers} answers
 */
function checkFormat(report, answers) {
  const answer = pick(answers, 'format');
  const opening = 'Le fichier est au format ' + report.format;
  if (Object.hasOwn(FORMAT_ANSWERS, answer)) {
    const ok = FORMAT_ANSWERS[answer].includes(report.format);
    return row('format', ok ? 'ok' : 'warn',
      ok ? opening + ', comme demandé.' : opening + ' ; tu as demandé ' + answer + '.',
      { format: report.format, asked: answer });
  }
  const sentence = answer === AI_CHOOSES
    ? opening + ' ; tu as laissé le choix du format à l’IA.'
    : opening + ' ; tu n’as pas imposé de format.';
  return row('format', 'info', sentence, { format: report.format, asked: '' });
}

/**
 * @param {ModelReport} report
 * @param {Answers} answers
 */
function checkPieces(report, answers) {
  const bodies = report.bodies;
  const counts = bodies === 1
    ? 'Le modèle forme une seule pièce'
    : `Le modèle compte ${formatCount(bodies)} corps séparés`;
  const details = { bodies };
  if (pick(answers, 'assembly') !== SINGLE_PART) return row('pieces', 'info', counts + '.', details);
  return bodies > 1
    ? row('pieces', 'fail', counts + ' ; tu as demandé une seule pièce.', details)
    : row('pieces', 'ok', counts + ', comme demandé.', details);
}

/**
 * @param {number[]} sizes
 * @param {Answers} answers
 */
function checkSize(sizes, answers) {
  const outcome = sizeOutcome(sizes, answers);
  const measured = sizesText(sizes);
  if (outcome.mode === 'exact') {
    const axes = outcome.axes || [];
    if (axes.length === 0) {
      return row('size', 'info', `Tu n’as saisi aucune dimension ; le modèle mesure ${measured}.`, outcome);
    }
    const asked = AXES.map(({ axis }) => {
      const typed = axes.find((a) => a.axis === axis);
      return typed ? formatDecimal(typed.asked) : '?';
    }).join(' × ') + ' mm';
    const tolerances = axes.map((a) => a.tolerance);
    const least = formatDecimal(Math.min(...tolerances));
    const most = formatDecimal(Math.max(...tolerances));
    const expected = 'Le modèle mesure ' + measured + ', attendu ' + asked + ' ± '
      + (least === most ? least : least + ' à ' + most) + ' mm';
    if (outcome.verdict === 'ok') return row('size', 'ok', expected + ' : les dimensions tiennent.', outcome);
    const failing = axes.filter((a) => !a.ok);
    const onSide = axes.length === 3 && lyingOnSide(sizes, axes.map((a) => a.asked));
    const sentence = expected + ' : ' + listText(failing.map((a) => 'la ' + a.name))
      + (failing.length === 1 ? ' ne tient pas' : ' ne tiennent pas')
      + (onSide ? ' ; le modèle semble couché sur un autre côté.' : '.');
    return row('size', 'fail', sentence, { ...outcome, failing, onSide });
  }
  if (outcome.mode === 'preset') {
    const largest = outcome.largest || 0;
    const [low, high] = [outcome.low || 0, outcome.high || 0].map(formatDecimal);
    const range = `la plage demandée de ${low} à ${high} mm`;
    const opening = `La plus grande dimension mesure ${formatDecimal(largest)} mm`;
    if (outcome.verdict === 'ok') return row('size', 'ok', opening + ', dans ' + range + '.', outcome);
    const scale = largest > 0 ? (outcome.target || 0) / largest * 100 : null;
    const advice = scale === null
      ? ''
      : ` Échelle à appliquer dans le trancheur : ${formatDecimal(scale)} %.`;
    return row('size', 'warn', opening + ', hors de ' + range + '.' + advice, { ...outcome, scale });
  }
  const sentence = `Tu n’as pas choisi de taille ; le modèle mesure ${measured}.`;
  return row('size', 'info', sentence, { mode: 'none' });
}

/**
 * Whether the model would hold the typed sizes once turned onto another side.
 * @param {number[]} sizes
 * @param {number[]} asked
 */
function lyingOnSide(sizes, asked) {
  const measured = [...sizes].sort((a, b) => a - b);
  const wanted = [...asked].sort((a, b) => a - b);
  return wanted.every((value, i) => {
    const tolerance = toleranceOf(value);
    return atLeast(measured[i], value - tolerance) && atMost(measured[i], value + tolerance);
  });
}

/**
 * @param {number[]} sizes
 * @param {Answers} answers
 */
function checkScale(sizes, answers) {
  const base = sizeOutcome(sizes, answers).verdict;
  const largest = Math.max(...sizes);
  if (base === 'fail' || base === 'warn') {
    for (const { factor, unit } of UNITS) {
      if (sizeOutcome(sizes.map((s) => s * factor), answers).verdict !== 'ok') continue;
      const reading = factor === 0.001
        ? 'Les dimensions semblent en millimètres dans un format qui attend des mètres'
        : 'Les dimensions semblent exprimées en ' + unit;
      const sentence = reading + ' : multipliées par ' + formatFactor(factor)
        + ', elles correspondent à la taille demandée.';
      return row('scale', 'fail', sentence, { factor, unit, largest });
    }
  }
  if (base === 'info' && (!atLeast(largest, 1) || !atMost(largest, 2000))) {
    return row('scale', 'warn', 'La plus grande dimension mesure ' + formatDecimal(largest)
      + ' mm : vérifie que le modèle est bien en millimètres.', { largest });
  }
  return row('scale', 'ok', 'Les dimensions sont cohérentes avec des millimètres.', { largest });
}

/** @param {ArrayLike<number>} sizes */
function fitsBuild(sizes) {
  return Array.from(sizes).every((s) => atMost(s, BUILD_SIDE));
}

/**
 * @param {ModelReport} report
 * @param {number[]} sizes
 * @param {Answers} answers
 */
function checkBuild(report, sizes, answers) {
  const printer = pick(answers, 'printer');
  if (printer === DIGITAL_ONLY) {
    const sentence = 'Usage numérique : aucun volume d’impression à respecter.';
    return row('build', 'info', sentence, { perBody: false });
  }
  if (printer === OTHER_PRINTER) {
    return row('build', 'info', 'Le modèle mesure ' + sizesText(sizes)
      + ' ; compare-le au volume d’impression de ton imprimante.', { perBody: false, sizes });
  }
  const bodySizes = report.bodySizes || [];
  const perBody = MULTI_PART.includes(pick(answers, 'assembly')) && report.bodies > 0
    && bodySizes.length >= 3 * report.bodies;
  if (!perBody) {
    const fits = fitsBuild(sizes);
    const sentence = `Le modèle mesure ${sizesText(sizes)} et ${fits ? 'tient dans' : 'dépasse'} `
      + `le volume d’impression de ${BUILD_TEXT}.`;
    return row('build', fits ? 'ok' : 'fail', sentence, { perBody, sizes });
  }
  /** @type {{body: number, sizes: number[]}[]} */
  const outside = [];
  for (let body = 0; body < report.bodies; body += 1) {
    const own = Array.from(bodySizes).slice(3 * body, 3 * body + 3);
    if (!fitsBuild(own)) outside.push({ body, sizes: own });
  }
  if (outside.length === 0) {
    return row('build', 'ok', 'Chaque pièce tient dans le volume d’impression de ' + BUILD_TEXT + '.',
      { perBody, outside: 0 });
  }
  // Ties keep the first body, so that the same file always names the same piece.
  const worst = outside.reduce((a, b) => (Math.max(...b.sizes) > Math.max(...a.sizes) ? b : a));
  const sentence = outside.length === 1
    ? `Une pièce mesure ${sizesText(worst.sizes)} et dépasse le volume d’impression de ${BUILD_TEXT}.`
    : `${formatCount(outside.length)} pièces dépassent le volume d’impression de ${BUILD_TEXT} ; `
      + `la plus grande mesure ${sizesText(worst.sizes)}.`;
  const details = { perBody, outside: outside.length, body: worst.body, sizes: worst.sizes };
  return row('build', 'fail', sentence, details);
}

/**
 * The four mesh checks: a fault fails (or warns) where the model is printed,
 * and is only told where it stays on screen.
 * @param {ModelReport} report
 * @param {boolean} digital
 */
function meshChecks(report, digital) {
  const harmless = ', sans gravité pour un usage numérique.';
  /**
   * @param {string} check
   * @param {boolean} faulty
   * @param {Verdict} fault
   * @param {string} sentence without its final point
   * @param {Object<string, any>} details
   */
  const meshRow = (check, faulty, fault, sentence, details) => {
    if (!faulty) return row(check, digital ? 'info' : 'ok', sentence + '.', details);
    if (digital) return row(check, 'info', sentence + harmless, details);
    return row(check, fault, sentence + '.', details);
  };

  const open = report.openEdges;
  const volume = report.closed && typeof report.volume === 'number'
    ? ' (volume : ' + formatDecimal(Math.abs(report.volume)) + ' cm³)' : '';
  const closed = meshRow('closed', open > 0, 'fail', open > 0
    ? 'Le maillage a ' + counted(open, 'arête ouverte', 'arêtes ouvertes')
    : 'Le maillage est fermé, sans arête ouverte' + volume, { openEdges: open });

  const shared = report.nonManifoldEdges;
  const manifold = meshRow('manifold', shared > 0, 'fail', shared > 0
    ? counted(shared, 'arête est partagée', 'arêtes sont partagées') + ' par plus de deux faces'
    : 'Aucune arête n’est partagée par plus de deux faces', { nonManifoldEdges: shared });

  const flipped = report.flippedEdges;
  const insideOut = flipped === 0 && report.closed === true
    && typeof report.volume === 'number' && report.volume < 0;
  const orientation = meshRow('orientation', flipped > 0 || insideOut, 'fail', flipped > 0
    ? counted(flipped, 'arête sépare', 'arêtes séparent') + ' deux faces orientées en sens contraire'
    : insideOut ? 'Toutes les faces sont tournées vers l’intérieur'
      : 'Les faces sont orientées de façon cohérente', { flippedEdges: flipped, insideOut });

  const flat = report.degenerate;
  const degenerate = meshRow('degenerate', flat > 0, 'warn', flat > 0
    ? counted(flat, 'triangle a', 'triangles ont') + ' des sommets confondus'
    : 'Aucun triangle n’a de sommets confondus', { degenerate: flat });

  return [closed, manifold, orientation, degenerate];
}

/**
 * Every check in table order.
 * @param {ModelReport} report
 * @param {Answers} answers
 * @returns {Check[]}
 */
export function checkModel(report, answers) {
  const sizes = [report.sizeX, report.sizeY, report.sizeZ];
  const digital = pick(answers, 'printer') === DIGITAL_ONLY;
  return [
    checkFormat(report, answers),
    checkPieces(report, answers),
    checkSize(sizes, answers),
    checkScale(sizes, answers),
    checkBuild(report, sizes, answers),
    ...meshChecks(report, digital),
  ];
}

/**
 * The overall verdict above the table.
 * @param {Check[]} checks
 * @returns {string}
 */
export function verdictText(checks) {
  const n = checks.filter((c) => c.verdict === 'fail' || c.verdict === 'warn').length;
  if (n === 0) return 'Conforme au cahier des charges.';
  return 'À corriger : ' + formatCount(n) + (n === 1 ? ' point.' : ' points.');
}
