// The correction prompt in full, character for character, for reports that
// fail in different ways, under each closing.
import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { checkModel } from '../../web/check/model-checks.js';
import { correctionPrompt } from '../../web/check/correction-prompt.js';

/** A closed single-body model of 50 × 30 × 50 mm, overridden per case. */
function report(overrides = {}) {
  const base = {
    name: 'vase.stl', format: 'STL', bytes: 60084, triangles: 1200, vertices: 602, bodies: 1,
    sizeX: 50, sizeY: 30, sizeZ: 50, openEdges: 0, nonManifoldEdges: 0, flippedEdges: 0, degenerate: 0,
    closed: true, volume: 42.5,
  };
  const merged = { ...base, ...overrides };
  return { bodySizes: Float64Array.of(merged.sizeX, merged.sizeY, merged.sizeZ), ...merged };
}

const OPENING = 'Le modèle 3D que tu m’as fourni ne respecte pas encore le cahier des charges. '
  + 'Voici ce que j’ai mesuré sur le fichier ';
const CODE = 'Corrige le code en conséquence et renvoie-le complet, en gardant tout ce qui est déjà conforme.';
const MODEL = 'Renvoie un modèle corrigé complet, en gardant tout ce qui est déjà conforme.';
const BUILD = ' et dépasse le volume d’impression de 180 × 180 × 180 mm : découpe-le en pièces qui y tiennent, '
  + 'avec un assemblage fiable, sans réduire les dimensions imposées.';

const cases = [
  {
    name: 'every point in the singular, a code closing with the format',
    report: report({
      name: 'pot.stl', triangles: 1, bodies: 2, sizeX: 48.5, sizeZ: 52, openEdges: 1, nonManifoldEdges: 1,
      flippedEdges: 1, degenerate: 1, closed: false, volume: null,
    }),
    answers: {
      picks: { format: '3MF', assembly: 'Une seule pièce', size: 'Dimensions exactes', target: 'OpenSCAD' },
      customDims: { x: '50', y: '30', z: '50' },
    },
    expected: [
      OPENING + 'pot.stl (STL, 1 triangle, 48,5 × 30 × 52 mm) :',
      '- Le fichier est au format STL ; le cahier des charges demande 3MF.',
      '- Le modèle compte 2 corps séparés ; il doit former une seule pièce.',
      '- Largeur : 48,5 mm au lieu de 50 mm.',
      '- Hauteur : 52 mm au lieu de 50 mm.',
      '- Le maillage n’est pas fermé : 1 arête ouverte. Ferme tous les trous pour obtenir un solide étanche.',
      '- 1 arête est partagée par plus de deux faces. Chaque arête doit border exactement deux faces.',
      '- 1 arête sépare deux faces orientées en sens contraire. Oriente toutes les normales vers l’extérieur.',
      '- 1 triangle a des sommets confondus. Supprime-le.',
      CODE + ' Le fichier final doit être au format 3MF.',
    ],
  },
  {
    name: 'counts in the plural, a preset, the AI choosing the format',
    report: report({
      name: 'Tour Eiffel.obj', format: 'OBJ', triangles: 12345, sizeX: 75, sizeY: 30, sizeZ: 20,
      openEdges: 12, nonManifoldEdges: 3, flippedEdges: 2, degenerate: 10000, closed: false, volume: null,
    }),
    answers: { picks: { format: 'L’IA choisit', size: 'Compact · ~5 cm', target: 'IA texte → modèle 3D' } },
    expected: [
      OPENING + 'Tour Eiffel.obj (OBJ, 12 345 triangles, 75 × 30 × 20 mm) :',
      '- Sa plus grande dimension mesure 75 mm ; elle doit faire environ 50 mm.',
      '- Le maillage n’est pas fermé : 12 arêtes ouvertes. Ferme tous les trous pour obtenir un solide étanche.',
      '- 3 arêtes sont partagées par plus de deux faces. Chaque arête doit border exactement deux faces.',
      '- 2 arêtes séparent deux faces orientées en sens contraire. Oriente toutes les normales vers l’extérieur.',
      '- 10 000 triangles ont des sommets confondus. Supprime-les.',
      MODEL,
    ],
  },
  {
    name: 'centimetres, a GLB asked as GLB / GLTF, no target',
    report: report({ name: 'boite.glb', format: 'GLB', sizeX: 5, sizeY: 3, sizeZ: 5 }),
    answers: {
      picks: { format: 'GLB / GLTF', size: 'Dimensions exactes' }, customDims: { x: '50', y: '30', z: '50' },
    },
    expected: [
      OPENING + 'boite.glb (GLB, 1200 triangles, 5 × 3 × 5 mm) :',
      '- Largeur : 5 mm au lieu de 50 mm.',
      '- Profondeur : 3 mm au lieu de 30 mm.',
      '- Hauteur : 5 mm au lieu de 50 mm.',
      '- Les dimensions semblent exprimées en centimètres : multiplie-les par 10 pour obtenir des millimètres.',
      MODEL + ' Le fichier final doit être au format GLB / GLTF.',
    ],
  },
  {
    name: 'inches against a preset, a STEP asked',
    report: report({ name: 'a.stl', sizeX: 4, sizeY: 2, sizeZ: 1 }),
    answers: { picks: { format: 'STEP', size: 'Moyen · ~10 cm', target: 'Blender (Python)' } },
    expected: [
      OPENING + 'a.stl (STL, 1200 triangles, 4 × 2 × 1 mm) :',
      '- Le fichier est au format STL ; le cahier des charges demande STEP.',
      '- Sa plus grande dimension mesure 4 mm ; elle doit faire environ 100 mm.',
      '- Les dimensions semblent exprimées en pouces : multiplie-les par 25,4 pour obtenir des millimètres.',
      CODE + ' Le fichier final doit être au format STEP.',
    ],
  },
  {
    name: 'metres, inside out',
    report: report({ name: 'm.gltf', format: 'GLTF', sizeX: 0.16, sizeY: 0.05, sizeZ: 0.05, volume: -0.5 }),
    answers: { picks: { size: 'Grand · ~15 cm', target: 'ChatGPT / Claude' } },
    expected: [
      OPENING + 'm.gltf (GLTF, 1200 triangles, 0,2 × 0,1 × 0,1 mm) :',
      '- Sa plus grande dimension mesure 0,2 mm ; elle doit faire environ 150 mm.',
      '- Les dimensions semblent exprimées en mètres : multiplie-les par 1000 pour obtenir des millimètres.',
      '- Toutes les faces sont tournées vers l’intérieur. Retourne les normales vers l’extérieur.',
      CODE,
    ],
  },
  {
    name: 'millimetres in a format in metres, too large for the printer',
    report: report({ name: 'x.glb', format: 'GLB', sizeX: 50000, sizeY: 30000, sizeZ: 50000 }),
    answers: { picks: { size: 'Dimensions exactes', format: 'OBJ' }, customDims: { x: '50', y: '', z: '' } },
    expected: [
      OPENING + 'x.glb (GLB, 1200 triangles, 50 000 × 30 000 × 50 000 mm) :',
      '- Le fichier est au format GLB ; le cahier des charges demande OBJ.',
      '- Largeur : 50 000 mm au lieu de 50 mm.',
      '- Les coordonnées semblent en millimètres dans un format qui attend des mètres : divise-les par 1000.',
      '- Il mesure 50 000 × 30 000 × 50 000 mm' + BUILD,
      MODEL + ' Le fichier final doit être au format OBJ.',
    ],
  },
  {
    name: 'no size to compare, a piece too large among several',
    report: report({
      name: 'robot.3mf', format: '3MF', bodies: 3, sizeX: 2500, sizeY: 200, sizeZ: 200,
      bodySizes: Float64Array.of(185, 150, 150, 10, 10, 200, 20, 20, 20),
    }),
    answers: { picks: { assembly: 'Pièces mobiles', printer: 'Pas encore décidé', format: '3MF' } },
    expected: [
      OPENING + 'robot.3mf (3MF, 1200 triangles, 2500 × 200 × 200 mm) :',
      '- Sa plus grande dimension mesure 2500 mm : vérifie l’unité, les dimensions doivent être en millimètres.',
      '- Une de ses pièces mesure 10 × 10 × 200 mm' + BUILD,
      MODEL + ' Le fichier final doit être au format 3MF.',
    ],
  },
  {
    name: 'digital use: mesh faults leave only the other points',
    report: report({ degenerate: 3, openEdges: 2, closed: false, volume: null, sizeX: 75 }),
    answers: { picks: { printer: 'Usage numérique uniquement', size: 'Compact · ~5 cm' } },
    expected: [
      OPENING + 'vase.stl (STL, 1200 triangles, 75 × 30 × 50 mm) :',
      '- Sa plus grande dimension mesure 75 mm ; elle doit faire environ 50 mm.',
      MODEL,
    ],
  },
];

describe('correctionPrompt', () => {
  for (const c of cases) {
    test(c.name, () => {
      const text = correctionPrompt(c.report, checkModel(c.report, c.answers), c.answers);
      assert.equal(text, c.expected.join('\n'));
    });
  }

  test('nothing to correct gives an empty text', () => {
    const answers = { picks: { format: 'STL', assembly: 'Une seule pièce', size: 'Moyen · ~10 cm' } };
    const fine = report({ sizeX: 100 });
    assert.equal(correctionPrompt(fine, checkModel(fine, answers), answers), '');
  });

  test('information alone gives an empty text', () => {
    const answers = { picks: { printer: 'Usage numérique uniquement' } };
    const faulty = report({ bodies: 4, openEdges: 9, degenerate: 2, closed: false, volume: null });
    assert.equal(correctionPrompt(faulty, checkModel(faulty, answers), answers), '');
  });

  test('lines follow the table order whatever order the checks come in', () => {
    const c = cases[0];
    const checks = checkModel(c.report, c.answers).reverse();
    assert.equal(correctionPrompt(c.report, checks, c.answers), c.expected.join('\n'));
  });
});
