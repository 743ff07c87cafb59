// Each answer that changes a verdict, against a measured report that passes
// every check unless a row changes it.
import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { CHECKS, checkModel, verdictText } from '../../web/check/model-checks.js';

/** A closed single-body model of 50 × 30 × 50 mm, overridden per case. */
function report(overrides = {}) {
  return {
    name: 'vase.stl', format: 'STL', bytes: 60084, triangles: 1200, vertices: 602, bodies: 1,
    sizeX: 50, sizeY: 30, sizeZ: 50, openEdges: 0, nonManifoldEdges: 0, flippedEdges: 0, degenerate: 0,
    closed: true, volume: 42.5, bodySizes: Float64Array.of(50, 30, 50),
    ...overrides,
  };
}

/** A model of these sizes, its one body matching. */
function sized(x, y, z, overrides = {}) {
  return report({ sizeX: x, sizeY: y, sizeZ: z, bodySizes: Float64Array.of(x, y, z), ...overrides });
}

const picks = (answers) => ({ picks: answers });
const exact = (x, y, z) => ({ picks: { size: 'Dimensions exactes' }, customDims: { x, y, z } });
const NONE = picks({});
const DIMS = exact('50', '30', '50');

function rowOf(check, rep, answers) {
  return checkModel(rep, answers).find((c) => c.check === check);
}

function pickKeys(object, keys) {
  return Object.fromEntries(keys.map((k) => [k, object[k]]));
}

/**
 * Rows are [name, report, answers, verdict, expectations?]; the expectations
 * hold texts the sentence must have (has) or not (hasNot) and details to match.
 */
function table(check, rows) {
  for (const [name, rep, answers, verdict, { has = [], hasNot = [], details } = {}] of rows) {
    test(name, () => {
      const row = rowOf(check, rep, answers);
      assert.equal(row.verdict, verdict, row.sentence);
      for (const part of has) assert.ok(row.sentence.includes(part), `"${part}" in "${row.sentence}"`);
      for (const part of hasNot) assert.ok(!row.sentence.includes(part), `no "${part}" in "${row.sentence}"`);
      if (details) assert.deepEqual(pickKeys(row.details, Object.keys(details)), details);
    });
  }
}

describe('the rows', () => {
  test('nine checks in table order with their labels, each with a sentence', () => {
    const rows = checkModel(report(), NONE);
    assert.deepEqual(rows.map((r) => r.check), [...CHECKS]);
    assert.deepEqual(rows.map((r) => r.label), [
      'Format', 'Pièces', 'Dimensions', 'Unité', 'Volume d’impression', 'Étanchéité', 'Arêtes',
      'Orientation des faces', 'Triangles dégénérés',
    ]);
    for (const r of rows) assert.match(r.sentence, /^[^a-z].*\.$/u, r.check);
  });

  test('missing picks and customDims read as unanswered', () => {
    const rows = checkModel(report(), {});
    assert.deepEqual(rows.map((r) => r.verdict), ['info', 'info', 'info', 'ok', 'ok', 'ok', 'ok', 'ok', 'ok']);
  });
});

describe('format', () => {
  const matches = { STL: ['STL'], '3MF': ['3MF'], OBJ: ['OBJ'], STEP: [], 'GLB / GLTF': ['GLB', 'GLTF'] };
  const rows = [];
  for (const [answer, good] of Object.entries(matches)) {
    for (const file of ['STL', 'OBJ', '3MF', 'GLB', 'GLTF']) {
      const ok = good.includes(file);
      rows.push([`answer ${answer}, file ${file}`, report({ format: file }), picks({ format: answer }),
        ok ? 'ok' : 'warn', { has: ok ? [file] : [file, answer] }]);
    }
  }
  rows.push(
    ['the AI chooses', report(), picks({ format: 'L’IA choisit' }), 'info', { has: ['STL'] }],
    ['unanswered', report(), NONE, 'info', { has: ['STL'] }],
    ['empty answer', report(), picks({ format: '' }), 'info'],
  );
  table('format', rows);
});

describe('pieces', () => {
  const three = report({ bodies: 3 });
  const two = report({ bodies: 2 });
  const single = picks({ assembly: 'Une seule pièce' });
  table('pieces', [
    ['one piece asked, one body', report(), single, 'ok'],
    ['one piece asked, three bodies', three, single, 'fail', { has: ['3 corps'] }],
    ['several pieces asked, three bodies', three, picks({ assembly: 'Plusieurs pièces' }), 'info', {
      has: ['3 corps'],
    }],
    ['moving parts, one body', report(), picks({ assembly: 'Pièces mobiles' }), 'info'],
    ['the AI chooses, two bodies', two, picks({ assembly: 'L’IA choisit' }), 'info', { has: ['2 corps'] }],
    ['unanswered, two bodies', two, NONE, 'info', { has: ['2 corps'] }],
  ]);
});

describe('size, exact dimensions', () => table('size', [
  ['all three hold', report(), DIMS, 'ok', { has: ['50 × 30 × 50 mm', '± 0,5 mm'] }],
  ['width at +0.5 mm holds', sized(50.5, 30, 50), DIMS, 'ok'],
  ['width at -0.5 mm holds', sized(49.5, 30, 50), DIMS, 'ok'],
  ['width beyond 0.5 mm fails, naming it', sized(50.51, 30, 50), DIMS, 'fail', {
    has: ['50,5 × 30 × 50 mm', 'la largeur ne tient pas'],
    details: {
      failing: [{ axis: 'x', name: 'largeur', measured: 50.51, asked: 50, tolerance: 0.5, ok: false }],
    },
  }],
  ['height at 1 % of 120 mm holds', sized(50, 30, 121.2), exact('50', '30', '120'), 'ok', {
    has: ['± 0,5 à 1,2 mm'],
  }],
  ['height beyond 1 % of 120 mm fails', sized(50, 30, 121.3), exact('50', '30', '120'), 'fail'],
  ['height under 1 % of 120 mm fails', sized(50, 30, 118.7), exact('50', '30', '120'), 'fail'],
  ['1 % of 70 mm holds at its bound', sized(50, 30, 70.7), exact('50', '30', '70'), 'ok'],
  ['two axes fail, both named', sized(48.5, 30, 52), DIMS, 'fail', {
    has: ['la largeur et la hauteur ne tiennent pas'], hasNot: ['côté'],
  }],
  ['only the width typed: the other axes are free', sized(50, 999, 999), exact('50', '', ''), 'ok', {
    has: ['50 × ? × ? mm'],
  }],
  ['only the depth typed, and off', sized(50, 40, 50), exact('', '30', ''), 'fail', {
    has: ['la profondeur ne tient pas'],
  }],
  ['decimal comma read', sized(12.5, 30, 50), exact('12,5', '', ''), 'ok'],
  ['decimal point read', sized(13.1, 30, 50), exact('12.5', '', ''), 'fail'],
  ['spaces around a number', sized(12.5, 30, 50), exact(' 12,5 ', '', ''), 'ok'],
  ['"abc", "0" and "-5" are not typed sizes', sized(999, 999, 50), exact('abc', '0', '-5'), 'info'],
  ['invalid axes ignored beside a valid one', sized(999, 999, 50), exact('abc', '0', '50'), 'ok'],
  ['nothing typed', report(), exact('', '', ''), 'info', { has: ['50 × 30 × 50 mm'] }],
  ['no customDims at all', report(), picks({ size: 'Dimensions exactes' }), 'info'],
  ['lying on another side', sized(80, 30, 50), exact('50', '30', '80'), 'fail', {
    has: ['autre côté'], details: { onSide: true },
  }],
  ['lying on another side, within tolerance', sized(80.6, 50.4, 30), exact('30', '50', '80'), 'fail', {
    has: ['autre côté'],
  }],
  ['sorted sizes differ: no remark', sized(90, 30, 50), exact('50', '30', '80'), 'fail', {
    hasNot: ['côté'], details: { onSide: false },
  }],
  ['two axes typed: no remark', sized(30, 50, 80), exact('50', '30', ''), 'fail', { hasNot: ['côté'] }],
]));

describe('size, presets', () => {
  const rows = [];
  for (const [answer, target] of [['Compact · ~5 cm', 50], ['Moyen · ~10 cm', 100], ['Grand · ~15 cm', 150]]) {
    const low = target * 0.8;
    const high = target * 1.2;
    const size = picks({ size: answer });
    rows.push(
      [`${answer} at its target`, sized(target, 10, 10), size, 'ok'],
      [`${answer} at -20 %`, sized(10, low, 10), size, 'ok'],
      [`${answer} at +20 %`, sized(10, 10, high), size, 'ok'],
      [`${answer} under -20 %`, sized(low - 0.1, 10, 10), size, 'warn'],
      [`${answer} over +20 %`, sized(10, high + 0.1, 10), size, 'warn'],
    );
  }
  const compact = picks({ size: 'Compact · ~5 cm' });
  rows.push(
    ['the warning gives the slicer scale', sized(75, 30, 20), compact, 'warn', {
      has: ['75 mm', '40 à 60 mm', 'Échelle à appliquer dans le trancheur : 66,7 %'],
      details: { largest: 75, target: 50 },
    }],
    ['the largest dimension is compared, on any axis', sized(10, 10, 100), compact, 'warn', {
      has: ['Échelle à appliquer dans le trancheur : 50 %'],
    }],
    ['unanswered size', report(), NONE, 'info', { has: ['50 × 30 × 50 mm'] }],
  );
  table('size', rows);
});

describe('scale', () => {
  const inch = 25.4;
  const medium = picks({ size: 'Moyen · ~10 cm' });
  table('scale', [
    ['inches against exact dimensions', sized(50 / inch, 30 / inch, 50 / inch), DIMS, 'fail', {
      has: ['pouces', '25,4'], details: { factor: 25.4 },
    }],
    ['centimetres', sized(5, 3, 5), DIMS, 'fail', { has: ['centimètres', '10'], details: { factor: 10 } }],
    ['metres', sized(0.05, 0.03, 0.05), DIMS, 'fail', { has: ['mètres', '1000'], details: { factor: 1000 } }],
    ['millimetres in a format in metres', sized(50000, 30000, 50000), DIMS, 'fail', {
      has: ['millimètres', '0,001'], details: { factor: 0.001 },
    }],
    ['inches against a preset', sized(4, 2, 1), medium, 'fail', { details: { factor: 25.4 } }],
    ['centimetres against a preset', sized(10, 3, 5), medium, 'fail', { details: { factor: 10 } }],
    ['one typed axis decides', sized(5, 999, 999), exact('50', '', ''), 'fail', { details: { factor: 10 } }],
    ['size holds', report(), DIMS, 'ok'],
    ['size off, no factor fits', sized(60, 30, 50), DIMS, 'ok'],
    ['huge against a size, no factor fits: no unit warning', sized(5000, 30, 50),
      picks({ size: 'Compact · ~5 cm' }), 'ok'],
    ['no size, under 1 mm', sized(0.9, 0.5, 0.5), NONE, 'warn', { has: ['0,9 mm'], details: { largest: 0.9 } }],
    ['no size, 1 mm', sized(1, 0.5, 0.5), NONE, 'ok'],
    ['no size, 2000 mm', sized(2000, 10, 10), NONE, 'ok'],
    ['no size, over 2000 mm', sized(10, 2000.5, 10), NONE, 'warn', { has: ['2000,5 mm'] }],
    ['no axis typed, over 2000 mm', sized(5000, 10, 10), exact('', '', ''), 'warn'],
  ]);
});

describe('build volume', () => {
  const A1 = picks({ printer: 'Bambu Lab A1 Mini' });
  const undecided = picks({ printer: 'Pas encore décidé' });
  const other = picks({ printer: 'Autre imprimante FDM' });
  const bodies = (...sizes) => ({ bodies: sizes.length / 3, bodySizes: Float64Array.from(sizes) });
  const twoHalves = sized(300, 100, 50, bodies(150, 100, 50, 150, 100, 50));
  table('build', [
    ['reference printer, fits at 180 mm', sized(180, 180, 180), A1, 'ok'],
    ['reference printer, over 180 mm', sized(180.1, 30, 50), A1, 'fail', {
      has: ['180,1 × 30 × 50 mm', '180 × 180 × 180 mm'],
    }],
    ['unanswered printer is the reference', sized(30, 200, 50), NONE, 'fail'],
    ['printer not decided is the reference', sized(30, 50, 200), undecided, 'fail'],
    ['as it stands: no turning onto the diagonal', sized(190, 20, 20), A1, 'fail'],
    ['other FDM printer gives the sizes', sized(300, 30, 50), other, 'info', {
      has: ['300 × 30 × 50 mm'],
    }],
    ['digital use', sized(300, 30, 50), picks({ printer: 'Usage numérique uniquement' }), 'info'],
    ['one piece: the whole must fit', twoHalves, picks({ assembly: 'Une seule pièce' }), 'fail', {
      details: { perBody: false },
    }],
    ['several pieces: each body fits', twoHalves, picks({ assembly: 'Plusieurs pièces' }), 'ok', {
      details: { perBody: true },
    }],
    ['moving parts: each body fits', twoHalves, picks({ assembly: 'Pièces mobiles' }), 'ok'],
    ['the AI chooses: the whole must fit', twoHalves, picks({ assembly: 'L’IA choisit' }), 'fail'],
    ['one body too large', sized(300, 100, 50, bodies(120, 100, 50, 190, 100, 50)),
      picks({ assembly: 'Plusieurs pièces' }), 'fail', {
        has: ['Une pièce mesure 190 × 100 × 50 mm'], details: { perBody: true, body: 1, sizes: [190, 100, 50] },
      }],
    ['the largest by its longest side is named',
      sized(400, 200, 200, bodies(185, 150, 150, 10, 10, 200, 20, 20, 20)),
      picks({ assembly: 'Pièces mobiles' }), 'fail', {
        has: ['2 pièces', '10 × 10 × 200 mm'], details: { body: 1, sizes: [10, 10, 200], outside: 2 },
      }],
  ]);
});

describe('mesh checks', () => {
  const printed = picks({ printer: 'Bambu Lab A1 Mini' });
  const open = { openEdges: 12, closed: false, volume: null };
  const unclosed = { closed: false, volume: null };
  const rows = [
    ['closed', 'closed', report(), 'ok', { has: ['42,5 cm³'] }],
    ['open edges', 'closed', report(open), 'fail', { has: ['12 arêtes ouvertes'] }],
    ['one open edge', 'closed', report({ ...open, openEdges: 1 }), 'fail', { has: ['1 arête ouverte'] }],
    ['manifold', 'manifold', report(), 'ok'],
    ['non-manifold edges', 'manifold', report({ ...unclosed, nonManifoldEdges: 3 }), 'fail', {
      has: ['3 arêtes sont partagées'],
    }],
    ['one non-manifold edge', 'manifold', report({ ...unclosed, nonManifoldEdges: 1 }), 'fail', {
      has: ['1 arête est partagée'],
    }],
    ['orientation consistent', 'orientation', report(), 'ok'],
    ['flipped edges', 'orientation', report({ ...unclosed, flippedEdges: 4 }), 'fail', {
      has: ['4 arêtes séparent'], details: { insideOut: false },
    }],
    ['inside out', 'orientation', report({ volume: -42.5 }), 'fail', {
      has: ['vers l’intérieur'], details: { insideOut: true },
    }],
    ['open mesh without a volume is not inside out', 'orientation', report(open), 'ok'],
    ['no degenerate triangle', 'degenerate', report(), 'ok'],
    ['degenerate triangles', 'degenerate', report({ degenerate: 5 }), 'warn', { has: ['5 triangles ont'] }],
    ['one degenerate triangle', 'degenerate', report({ degenerate: 1 }), 'warn', { has: ['1 triangle a'] }],
  ];
  for (const [name, check, rep, verdict, expectations] of rows) {
    describe(name, () => table(check, [[check, rep, printed, verdict, expectations]]));
  }

  const faulty = report({ ...open, nonManifoldEdges: 2, flippedEdges: 3, degenerate: 4 });

  test('another FDM printer fails the same faults', () => {
    const rows = checkModel(faulty, picks({ printer: 'Autre imprimante FDM' }));
    assert.deepEqual(rows.slice(5).map((r) => r.verdict), ['fail', 'fail', 'fail', 'warn']);
  });

  test('digital use turns every fault into information, with its figures', () => {
    const digital = picks({ printer: 'Usage numérique uniquement' });
    const told = checkModel(faulty, digital).slice(5);
    assert.deepEqual(told.map((r) => r.verdict), ['info', 'info', 'info', 'info']);
    assert.deepEqual(told.map((r) => r.sentence.match(/\d+/)[0]), ['12', '2', '3', '4']);
    assert.equal(rowOf('orientation', report({ volume: -1 }), digital).verdict, 'info');
    const sound = checkModel(report(), digital).slice(5);
    assert.deepEqual(sound.map((r) => r.verdict), ['info', 'info', 'info', 'info']);
  });
});

describe('verdictText', () => {
  const rows = [
    ['everything holds', report(), picks({ format: 'STL' }), 'Conforme au cahier des charges.'],
    ['information only', report({ bodies: 2 }), picks({ printer: 'Usage numérique uniquement' }),
      'Conforme au cahier des charges.'],
    ['one warning', report({ degenerate: 2 }), NONE, 'À corriger : 1 point.'],
    ['a failure and a warning', report({ format: 'OBJ', openEdges: 3, closed: false, volume: null }),
      picks({ format: 'STL' }), 'À corriger : 2 points.'],
  ];
  for (const [name, rep, answers, expected] of rows) {
    test(name, () => assert.equal(verdictText(checkModel(rep, answers)), expected));
  }
});
