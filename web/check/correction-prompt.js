// The message the user sends back to the AI that made the model: what was
// measured, one line per point to correct, and how to answer. Composed afresh
// from the checks each time, never stored.
import { counted, formatCount, formatDecimal, formatFactor } from './french-numbers.js';
import { CHECKS, askedFormat } from './model-checks.js';

/** @typedef {import('./model-checks.js').ModelReport} ModelReport */
/** @typedef {import('./model-checks.js').Check} Check */
/** @typedef {import('./model-checks.js').Answers} Answers */

const CODE_TARGETS = ['ChatGPT / Claude', 'Blender (Python)', 'OpenSCAD'];
const BUILD_LIMIT = ' et dépasse le volume d’impression de 180 × 180 × 180 mm : découpe-le en pièces qui y '
  + 'tiennent, avec un assemblage fiable, sans réduire les dimensions imposées.';

/** @type {Object<string, string>} */
const AXIS_NAMES = { x: 'Largeur', y: 'Profondeur', z: 'Hauteur' };

/** @param {ArrayLike<number>} sizes */
function sizesText(sizes) {
  return Array.from(sizes, formatDecimal).join(' × ') + ' mm';
}

/**
 * The lines of one check that fails or warns.
 * @param {Check} check
 * @param {ModelReport} report
 * @param {Answers} answers
 * @returns {string[]}
 */
function linesOf(check, report, answers) {
  const d = check.details || {};
  switch (check.check) {
    case 'format':
      return [`- Le fichier est au format ${report.format} ; `
        + `le cahier des charges demande ${askedFormat(answers)}.`];
    case 'pieces':
      return [`- Le modèle compte ${formatCount(d.bodies)} corps séparés ; il doit former une seule pièce.`];
    case 'size':
      if (d.mode === 'exact') {
        /** @type {import('./model-checks.js').AxisCheck[]} */
        const failing = d.failing || [];
        return failing.map((a) => `- ${AXIS_NAMES[a.axis]} : ${formatDecimal(a.measured)} mm `
          + `au lieu de ${formatDecimal(a.asked)} mm.`);
      }
      return [`- Sa plus grande dimension mesure ${formatDecimal(d.largest)} mm ; `
        + `elle doit faire environ ${formatDecimal(d.target)} mm.`];
    case 'scale':
      if (check.verdict === 'warn') {
        return [`- Sa plus grande dimension mesure ${formatDecimal(d.largest)} mm : `
          + 'vérifie l’unité, les dimensions doivent être en millimètres.'];
      }
      if (d.factor === 0.001) {
        return ['- Les coordonnées semblent en millimètres dans un format qui attend des mètres : '
          + 'divise-les par 1000.'];
      }
      return [`- Les dimensions semblent exprimées en ${d.unit} : `
        + `multiplie-les par ${formatFactor(d.factor)} pour obtenir des millimètres.`];
    case 'build':
      return [`${d.perBody ? '- Une de ses pièces mesure' : '- Il mesure'} ${sizesText(d.sizes)}`
        + BUILD_LIMIT];
    case 'closed':
      return ['- Le maillage n’est pas fermé : ' + counted(d.openEdges, 'arête ouverte', 'arêtes ouvertes')
        + '. Ferme tous les trous pour obtenir un solide étanche.'];
    case 'manifold':
      return ['- ' + counted(d.nonManifoldEdges, 'arête est partagée', 'arêtes sont partagées')
        + ' par plus de deux faces. Chaque arête doit border exactement deux faces.'];
    case 'orientation':
      if (d.flippedEdges > 0) {
        return ['- ' + counted(d.flippedEdges, 'arête sépare', 'arêtes séparent')
          + ' deux faces orientées en sens contraire. Oriente toutes les normales vers l’extérieur.'];
      }
      return ['- Toutes les faces sont tournées vers l’intérieur. Retourne les normales vers l’extérieur.'];
    case 'degenerate':
      return [d.degenerate === 1
        ? '- 1 triangle a des sommets confondus. Supprime-le.'
        : '- ' + formatCount(d.degenerate) + ' triangles ont des sommets confondus. Supprime-les.'];
    default:
      return [];
  }
}

/**
 * The correction prompt, or '' when every check holds.
 * @param {ModelReport} report
 * @param {Check[]} checks
 * @param {Answers} answers
 * @returns {string}
 */
export function correctionPrompt(report, checks, answers) {
  const points = checks.filter((c) => c.verdict === 'fail' || c.verdict === 'warn')
    .sort((a, b) => CHECKS.indexOf(a.check) - CHECKS.indexOf(b.check));
  if (points.length === 0) return '';
  const opening = 'Le modèle 3D que tu m’as fourni ne respecte pas encore le cahier des charges. '
    + 'Voici ce que j’ai mesuré sur le fichier ' + report.name + ' (' + report.format + ', '
    + counted(report.triangles, 'triangle', 'triangles') + ', '
    + sizesText([report.sizeX, report.sizeY, report.sizeZ]) + ') :';
  const picks = (answers && answers.picks) || {};
  const target = Object.hasOwn(picks, 'target') ? picks.target : '';
  let closing = CODE_TARGETS.includes(target)
    ? 'Corrige le code en conséquence et renvoie-le complet, en gardant tout ce qui est déjà conforme.'
    : 'Renvoie un modèle corrigé complet, en gardant tout ce qui est déjà conforme.';
  const format = askedFormat(answers);
  if (format) closing += ' Le fichier final doit être au format ' + format + '.';
  return [opening, ...points.flatMap((c) => linesOf(c, report, answers)), closing].join('\n');
}
