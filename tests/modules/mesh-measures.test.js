import { test } from 'node:test';
import assert from 'node:assert/strict';
import { MeshMeasure, measureMesh } from '../../web/check/mesh-measures.js';
import { ModelError } from '../../web/check/model-error.js';
import {
  cube, triangle, concat, flipTriangle, insideOut, shuffled, withNegativeZeros, nudged,
  seededRandom, cubeWithoutTop, cubeWithFlippedTop, twoCubesApart, twoCubesSharingAnEdge,
  cubeWithDegenerateTriangle,
} from './fixtures/meshes.js';

const S = 10;
const CUBE_CM3 = S ** 3 / 1000;
const NO_FAULT = { openEdges: 0, nonManifoldEdges: 0, flippedEdges: 0, closed: true };

// Each row: a soup and the figures it must give (volume in cm³, null when not closed).
const CASES = [
  {
    name: 'closed cube away from the origin',
    soup: cube({ size: S, at: [5, -3, 2] }),
    want: { triangles: 12, vertices: 8, bodies: 1, degenerate: 0, ...NO_FAULT, volume: CUBE_CM3,
      sizeX: S, sizeY: S, sizeZ: S, min: [5, -3, 2], max: [15, 7, 12] },
  },
  {
    name: 'cube without its top face',
    soup: cubeWithoutTop({ size: S }),
    want: { triangles: 10, vertices: 8, openEdges: 4, nonManifoldEdges: 0, flippedEdges: 0, closed: false,
      volume: null },
  },
  {
    name: 'cube with one triangle flipped',
    soup: flipTriangle(cube({ size: S }), 5),
    want: { vertices: 8, openEdges: 0, nonManifoldEdges: 0, flippedEdges: 3, closed: false, volume: null },
  },
  {
    // Its diagonal still runs both ways; only the four sides of the face do not.
    name: 'cube with its top face flipped',
    soup: cubeWithFlippedTop({ size: S }),
    want: { openEdges: 0, nonManifoldEdges: 0, flippedEdges: 4, closed: false, volume: null },
  },
  {
    name: 'cube inside out',
    soup: insideOut(cube({ size: S })),
    want: { vertices: 8, bodies: 1, ...NO_FAULT, volume: -CUBE_CM3 },
  },
  {
    name: 'two cubes apart',
    soup: twoCubesApart({ size: S }),
    want: { triangles: 24, vertices: 16, bodies: 2, ...NO_FAULT, volume: 2 * CUBE_CM3, sizeX: 3 * S },
  },
  {
    // Two faces of each cube meet along the shared edge: four triangles on it.
    name: 'two cubes sharing an edge',
    soup: twoCubesSharingAnEdge({ size: S }),
    want: { triangles: 24, vertices: 14, bodies: 1, openEdges: 0, nonManifoldEdges: 1, flippedEdges: 0,
      closed: false, volume: null, sizeX: 2 * S, sizeY: 2 * S, sizeZ: S },
  },
  {
    // A shared corner joins the bodies but leaves every edge with two triangles.
    name: 'two cubes sharing a corner only',
    soup: concat(cube({ size: S }), cube({ size: S, at: [S, S, S] })),
    want: { vertices: 15, bodies: 1, ...NO_FAULT, volume: 2 * CUBE_CM3 },
  },
  {
    name: 'cube with a triangle squashed onto one of its edges',
    soup: cubeWithDegenerateTriangle({ size: S }),
    want: { triangles: 13, vertices: 8, bodies: 1, degenerate: 1, ...NO_FAULT, volume: CUBE_CM3 },
  },
  {
    name: 'cube with a triangle of a single point, away from it',
    soup: concat(cube({ size: S }), triangle([50, 0, 0], [50, 0, 0], [50, 0, 0])),
    want: { triangles: 13, vertices: 9, bodies: 2, degenerate: 1, ...NO_FAULT, sizeX: 50 },
  },
  {
    name: 'cube as an STL writes it: each triangle with its own corners, in another order',
    soup: shuffled(cube({ size: S }), 7),
    want: { vertices: 8, bodies: 1, ...NO_FAULT, volume: CUBE_CM3 },
  },
  {
    name: 'cube with −0 in some triangles and 0 in others',
    soup: withNegativeZeros(cube({ size: S }), (t) => t % 2 === 0),
    want: { vertices: 8, ...NO_FAULT, volume: CUBE_CM3, min: [0, 0, 0] },
  },
  {
    // The corner one float step away is a vertex of its own: the two sides of
    // its triangle through it, and the two sides they no longer match, are open.
    name: 'cube with one corner a float step off',
    soup: nudged(cube({ size: S }), 9 + 3 + 1),
    want: { vertices: 9, bodies: 1, openEdges: 4, nonManifoldEdges: 0, flippedEdges: 0, closed: false },
  },
];

test('measures each kind of mesh', () => {
  for (const { name, soup, want } of CASES) {
    const got = measureMesh(soup);
    for (const [key, value] of Object.entries(want)) {
      if (typeof value === 'number') assert.ok(Math.abs(got[key] - value) < 1e-9, `${name}: ${key} ${got[key]}`);
      else assert.deepEqual(got[key], value, `${name}: ${key}`);
    }
    const faults = got.faultEdges;
    assert.ok(faults.open instanceof Float32Array && faults.open.length === 6 * got.openEdges, name);
    assert.ok(faults.nonManifold instanceof Float32Array && faults.nonManifold.length === 6 * got.nonManifoldEdges,
      name);
    assert.ok(faults.flipped instanceof Float32Array && faults.flipped.length === 6 * got.flippedEdges, name);
    assert.ok(got.bodyOfTriangle instanceof Uint32Array && got.bodyOfTriangle.length === got.triangles, name);
    assert.ok(got.bodySizes instanceof Float64Array && got.bodySizes.length === 3 * got.bodies, name);
  }
});

// A file streams in by pieces that cut it anywhere: the measures must not
// depend on where the batches end, nor on whether the soup was ever whole.
test('measures triangles welded batch by batch as it does the whole soup', () => {
  for (const { name, soup } of CASES) {
    const whole = measureMesh(soup);
    for (const steps of [[1], [5, 6, 1], [0, 3, 3, 100]]) {
      const inPlace = new MeshMeasure(soup);
      const batched = new MeshMeasure(soup.length / 9);
      // One buffer for every batch, as a reader reuses its own.
      const batch = new Float32Array(9 * Math.max(...steps));
      let end = 0;
      for (let i = 0; end < inPlace.triangles; i++) {
        const from = end;
        end = Math.min(inPlace.triangles, end + steps[i % steps.length]);
        inPlace.weldTo(end);
        batch.fill(NaN).set(soup.subarray(9 * from, 9 * end));
        batched.weldBatch(batch, end - from);
      }
      assert.deepEqual(inPlace.finish(), whole, `${name}, batches of ${steps}`);
      assert.deepEqual(batched.finish(), whole, `${name}, batches of ${steps} apart from the soup`);
    }
  }
  assert.throws(() => new MeshMeasure(cube()).finish(), /still to be welded/);
  const counted = new MeshMeasure(12);
  assert.throws(() => counted.weldBatch(cube(), 13), RangeError, 'more triangles than announced');
  assert.throws(() => counted.weldTo(12), /comes in batches/);
  assert.throws(() => new MeshMeasure(cube()).weldBatch(cube(), 12), /read whole/);
});

const sortedSegments = (floats) => {
  const out = [];
  for (let i = 0; i < floats.length; i += 6) {
    const ends = [[...floats.subarray(i, i + 3)], [...floats.subarray(i + 3, i + 6)]].map(String).sort();
    out.push(ends.join(' – '));
  }
  return out.sort();
};

test('gives the end points of each faulty edge', () => {
  const open = measureMesh(cubeWithoutTop());
  assert.deepEqual(sortedSegments(open.faultEdges.open), [
    '0,0,1 – 0,1,1', '0,0,1 – 1,0,1', '0,1,1 – 1,1,1', '1,0,1 – 1,1,1',
  ]);
  const shared = measureMesh(twoCubesSharingAnEdge());
  assert.deepEqual(sortedSegments(shared.faultEdges.nonManifold), ['1,1,0 – 1,1,1']);
  // Triangle 1 is the second half of the bottom face.
  const flipped = measureMesh(flipTriangle(cube(), 1));
  assert.deepEqual(sortedSegments(flipped.faultEdges.flipped), [
    '0,0,0 – 1,0,0', '0,0,0 – 1,1,0', '1,0,0 – 1,1,0',
  ]);
});

test('numbers bodies in the order of their first triangle, each with its own size', () => {
  const big = cube({ size: 4, at: [100, 0, 0] });
  // The big cube, the small one, a loose triangle, then one more triangle of the big cube.
  const soup = concat(big, cube({ size: 2 }), triangle([0, 0, 9], [1, 0, 9], [0, 3, 9]), big.subarray(0, 9));
  const got = measureMesh(soup);
  assert.equal(got.bodies, 3);
  assert.deepEqual([...got.bodySizes], [4, 4, 4, 2, 2, 2, 1, 3, 0]);
  assert.deepEqual([...got.bodyOfTriangle], [...Array(12).fill(0), ...Array(12).fill(1), 2, 0]);
  assert.deepEqual([got.sizeX, got.sizeY, got.sizeZ], [104, 4, 9]);
});

test('refuses soups it cannot measure with a ModelError', () => {
  const bad = [
    ['NaN', Object.assign(cube(), { [20]: NaN })],
    ['+Infinity', Object.assign(cube(), { [107]: Infinity })],
    ['−Infinity', Object.assign(cube(), { [0]: -Infinity })],
    ['no triangle', new Float32Array(0)],
    ['a triangle cut short', cube().subarray(0, 9 * 12 - 4)],
  ];
  for (const [name, soup] of bad) {
    assert.throws(() => measureMesh(soup), (err) => err instanceof ModelError && err.message.length > 0, name);
  }
  assert.throws(() => measureMesh(cube().fill(NaN, 50, 51)),
    { message: 'Le fichier contient des coordonnées invalides (NaN ou infini) : il est illisible.' });
  assert.throws(() => measureMesh(new Float32Array(0)), { message: 'Le fichier ne contient aucun triangle.' });
});

test('reads a soup that is a view into a larger buffer, and leaves it as it was', () => {
  const soup = withNegativeZeros(cube({ size: S }));
  const whole = concat(new Float32Array([NaN, NaN, NaN]), soup, new Float32Array([NaN]));
  const before = new Uint8Array(whole.buffer).slice();
  const got = measureMesh(whole.subarray(3, 3 + soup.length));
  assert.equal(got.vertices, 8);
  assert.equal(got.volume, CUBE_CM3);
  assert.deepEqual(new Uint8Array(whole.buffer), before);
});

test('reports progress a bounded number of times, ending at 1', () => {
  for (const soup of [cube(), concat(...Array.from({ length: 100 }, (_, i) => cube({ at: [2 * i, 0, 0] })))]) {
    const seen = [];
    measureMesh(soup, { onProgress: (f) => seen.push(f) });
    assert.ok(seen.length > 0 && seen.length <= 40, `${seen.length} calls`);
    assert.ok(seen.every((f, i) => f >= 0 && f <= 1 && (i === 0 || f >= seen[i - 1])));
    assert.equal(seen.at(-1), 1);
  }
});

test('keeps its figures when a soup outgrows the starting size of its tables', () => {
  // Loose triangles have three vertices and three edges each, far more than a
  // closed surface, so the tables must grow on the way; cubes among them
  // check that what was welded before is still found after. The loose ones
  // are stacked, so that many vertices differ in height only.
  const loose = 1500;
  const cubes = 100;
  const parts = [];
  for (let i = 0; i < loose; i++) parts.push(triangle([-5, -5, i], [-4, -5, i], [-5, -4, i]));
  for (let i = 0; i < cubes; i++) parts.push(cube({ at: [2 * (i % 10), 2 * Math.floor(i / 10), 0] }));
  const got = measureMesh(shuffled(concat(...parts), 3));
  assert.equal(got.vertices, 3 * loose + 8 * cubes);
  assert.equal(got.bodies, loose + cubes);
  assert.equal(got.openEdges, 3 * loose);
  assert.equal(got.nonManifoldEdges + got.flippedEdges, 0);
  const perBody = new Uint32Array(got.bodies);
  for (const b of got.bodyOfTriangle) perBody[b]++;
  assert.equal(perBody.filter((n) => n === 12).length, cubes);
  assert.equal(perBody.filter((n) => n === 1).length, loose);
});

// The figures by their definitions, with nothing but Maps and strings, for small soups.
function reference(soup) {
  const ids = new Map();
  const vertexOf = (t, k) => {
    // String(-0) is '0': the two zeros share a key.
    const key = Array.from(soup.subarray(9 * t + 3 * k, 9 * t + 3 * k + 3), String).join(',');
    if (!ids.has(key)) ids.set(key, ids.size);
    return ids.get(key);
  };
  const edges = new Map();
  const parent = [];
  const find = (v) => (parent[v] === v ? v : (parent[v] = find(parent[v])));
  const firsts = [];
  let degenerate = 0;
  for (let t = 0; t < soup.length / 9; t++) {
    const tri = [0, 1, 2].map((k) => vertexOf(t, k));
    for (const v of tri) parent[v] ??= v;
    parent[find(tri[1])] = find(tri[0]);
    parent[find(tri[2])] = find(tri[0]);
    firsts.push(tri[0]);
    if (new Set(tri).size < 3) {
      degenerate++;
      continue;
    }
    for (let k = 0; k < 3; k++) {
      const [u, v] = [tri[k], tri[(k + 1) % 3]];
      const key = `${Math.min(u, v)}-${Math.max(u, v)}`;
      const e = edges.get(key) ?? { count: 0, forward: 0 };
      e.count++;
      if (u < v) e.forward++;
      edges.set(key, e);
    }
  }
  const all = [...edges.values()];
  return {
    vertices: ids.size,
    degenerate,
    bodies: new Set(firsts.map(find)).size,
    edges: all.length,
    openEdges: all.filter((e) => e.count === 1).length,
    nonManifoldEdges: all.filter((e) => e.count >= 3).length,
    flippedEdges: all.filter((e) => e.count === 2 && e.forward !== 1).length,
  };
}

test('agrees with the definitions on random soups from a few points', () => {
  const random = seededRandom(20240611);
  // Zeros of both signs, a subnormal, and values far apart in size.
  const pool = [0, -0, 1, 2.5, -1, 1e-40, 1e-30, 3e7];
  for (let round = 0; round < 300; round++) {
    const label = `round ${round}`;
    const points = Array.from({ length: 2 + Math.floor(random() * 8) },
      () => [0, 1, 2].map(() => pool[Math.floor(random() * pool.length)]));
    const T = 1 + Math.floor(random() * 40);
    const soup = new Float32Array(9 * T);
    for (let i = 0; i < 3 * T; i++) soup.set(points[Math.floor(random() * points.length)], 3 * i);
    if (random() < 0.05) soup[Math.floor(random() * soup.length)] = random() < 0.5 ? NaN : -Infinity;
    const input = random() < 0.03 ? soup.subarray(0, soup.length - 1 - Math.floor(random() * 8)) : soup;

    let got;
    try {
      got = measureMesh(input);
    } catch (err) {
      assert.ok(err instanceof ModelError, `${label}: ${err}`);
      assert.ok(input.length % 9 !== 0 || input.some((x) => !Number.isFinite(x)), `${label}: ${err}`);
      continue;
    }
    const want = reference(input);
    for (const key of ['vertices', 'degenerate', 'bodies', 'openEdges', 'nonManifoldEdges', 'flippedEdges']) {
      assert.equal(got[key], want[key], `${label}: ${key}`);
    }
    assert.ok(got.openEdges + got.nonManifoldEdges + got.flippedEdges <= want.edges, label);
    assert.ok(got.degenerate <= got.triangles && got.bodies <= got.vertices, label);
    assert.equal(got.closed, got.openEdges + got.nonManifoldEdges + got.flippedEdges === 0, label);
    assert.equal(got.volume === null, !got.closed, label);
    const perBody = new Array(got.bodies).fill(0);
    for (const b of got.bodyOfTriangle) perBody[b]++;
    assert.equal(perBody.reduce((a, b) => a + b, 0), got.triangles, label);
    assert.ok(perBody.every((n) => n > 0), label);
    // In order of first appearance: no triangle opens a body past the next number.
    let next = 0;
    for (const b of got.bodyOfTriangle) {
      assert.ok(b <= next, label);
      if (b === next) next++;
    }
  }
});
