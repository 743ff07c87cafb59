// Writes the model the check's benchmark reads: a binary STL of a torus of
// 60 mm lying on the bed (Z up, in mm), a million triangles whose corners are
// copied from one table of points, as an exporter writes a shared mesh, with
// three faults planted: a hole of 2 × 3 cells, one triangle turned over, and
// a loose 6 mm cube beside the ring. What a correct check must find is known
// here by construction, and written as JSON beside the file.
// Usage: node bench/mesh_fixture.mjs OUT.stl [ring] [tube]
//   writes OUT.stl and OUT.stl.json
import { writeFileSync } from 'node:fs';

const out = process.argv[2];
if (!out) {
  console.error('usage: node bench/mesh_fixture.mjs OUT.stl [ring] [tube]');
  process.exit(2);
}
// Cells around the ring and around the tube; 2 triangles a cell.
const ring = Number(process.argv[3] || 1000);
const tube = Number(process.argv[4] || 500);
const R = 22;
const r = 8;
// The hole: cells [i, i + 2) × [j, j + 3) left out, 12 triangles. Its edge is
// the rectangle's outline, 2 × (2 + 3) edges, and the 2 points inside it are
// no longer a corner of any triangle.
const HOLE = { i: Math.floor(ring / 10), j: Math.floor(tube / 10), di: 2, dj: 3 };
// The triangle turned over, far from the hole: each of its 3 edges is then
// run the same way by it and by its neighbour.
const FLIP = { i: Math.floor((6 * ring) / 10), j: Math.floor((6 * tube) / 10) };
const CUBE = { min: [40, -3, 0], max: [46, 3, 6] };
if (ring < 20 || tube < 20) throw new Error('the ring and the tube need 20 cells at least');

// Float32 coordinates, −0 made 0 as every reader compares them.
const f32 = (x) => Math.fround(x) + 0;
const points = new Float32Array(3 * ring * tube);
for (let i = 0; i < ring; i++) {
  const u = (2 * Math.PI * i) / ring;
  for (let j = 0; j < tube; j++) {
    const v = (2 * Math.PI * j) / tube;
    const p = 3 * (i * tube + j);
    points[p] = f32((R + r * Math.cos(v)) * Math.cos(u));
    points[p + 1] = f32((R + r * Math.cos(v)) * Math.sin(u));
    points[p + 2] = f32(r + r * Math.sin(v));
  }
}
assertDistinct(points);

const inHole = (i, j) => i >= HOLE.i && i < HOLE.i + HOLE.di && j >= HOLE.j && j < HOLE.j + HOLE.dj;
const cubeCorners = [];
for (let k = 0; k < 8; k++) {
  cubeCorners.push(k & 1 ? CUBE.max[0] : CUBE.min[0], k & 2 ? CUBE.max[1] : CUBE.min[1], k & 4 ? CUBE.max[2] : CUBE.min[2]);
}
// The six faces as pairs of triangles, counter-clockwise seen from outside.
const CUBE_FACES = [[0, 2, 3, 1], [4, 5, 7, 6], [0, 1, 5, 4], [2, 6, 7, 3], [0, 4, 6, 2], [1, 3, 7, 5]]
  .flatMap(([a, b, c, d]) => [a, b, c, a, c, d]);

const torusTriangles = 2 * ring * tube - 2 * HOLE.di * HOLE.dj;
const triangles = torusTriangles + CUBE_FACES.length / 3;
const bytes = Buffer.alloc(84 + 50 * triangles);
bytes.write('binary STL: a torus of 60 mm with a hole, a flipped triangle and a loose cube', 0, 'latin1');
bytes.writeUInt32LE(triangles, 80);
const min = [Infinity, Infinity, Infinity];
const max = [-Infinity, -Infinity, -Infinity];
let at = 84;
let volume6 = 0;
const corner = new Float64Array(9);

// One facet: its normal from its own winding, as an exporter computes it.
function facet() {
  const ux = corner[3] - corner[0], uy = corner[4] - corner[1], uz = corner[5] - corner[2];
  const vx = corner[6] - corner[0], vy = corner[7] - corner[1], vz = corner[8] - corner[2];
  const nx = uy * vz - uz * vy, ny = uz * vx - ux * vz, nz = ux * vy - uy * vx;
  const n = Math.hypot(nx, ny, nz) || 1;
  bytes.writeFloatLE(nx / n, at);
  bytes.writeFloatLE(ny / n, at + 4);
  bytes.writeFloatLE(nz / n, at + 8);
  for (let k = 0; k < 9; k++) {
    bytes.writeFloatLE(corner[k], at + 12 + 4 * k);
    const axis = k % 3;
    if (corner[k] < min[axis]) min[axis] = corner[k];
    if (corner[k] > max[axis]) max[axis] = corner[k];
  }
  const [ax, ay, az, bx, by, bz, cx, cy, cz] = corner;
  volume6 += ax * (by * cz - bz * cy) - ay * (bx * cz - bz * cx) + az * (bx * cy - by * cx);
  at += 50;
}
function torusFacet(a, b, c) {
  for (const [k, [i, j]] of [a, b, c].entries()) {
    const p = 3 * ((i % ring) * tube + (j % tube));
    corner[3 * k] = points[p];
    corner[3 * k + 1] = points[p + 1];
    corner[3 * k + 2] = points[p + 2];
  }
  facet();
}

for (let i = 0; i < ring; i++) {
  for (let j = 0; j < tube; j++) {
    if (inHole(i, j)) continue;
    if (i === FLIP.i && j === FLIP.j) torusFacet([i, j], [i + 1, j + 1], [i + 1, j]);
    else torusFacet([i, j], [i + 1, j], [i + 1, j + 1]);
    torusFacet([i, j], [i + 1, j + 1], [i, j + 1]);
  }
}
const torusVolume6 = volume6;
for (let t = 0; t < CUBE_FACES.length; t += 3) {
  for (let k = 0; k < 3; k++) for (let axis = 0; axis < 3; axis++) corner[3 * k + axis] = cubeCorners[3 * CUBE_FACES[t + k] + axis];
  facet();
}
if (at !== bytes.length) throw new Error(`wrote ${at} bytes of ${bytes.length}`);
// Both bodies face out: the cube's signed volume is its own, the torus's
// about that of the smooth one.
const cubeVolume = (volume6 - torusVolume6) / 6;
const smoothTorus = 2 * Math.PI ** 2 * R * r * r;
if (Math.abs(cubeVolume - 216) > 1e-9 || Math.abs(torusVolume6 / 6 / smoothTorus - 1) > 0.01) {
  throw new Error(`a body faces in: cube ${cubeVolume} mm³, torus ${torusVolume6 / 6} mm³`);
}
writeFileSync(out, bytes);

const truth = {
  triangles,
  // The two points inside the hole are gone; the cube adds its eight.
  vertices: ring * tube - (HOLE.di - 1) * (HOLE.dj - 1) + 8,
  bodies: 2,
  openEdges: 2 * (HOLE.di + HOLE.dj),
  nonManifoldEdges: 0,
  flippedEdges: 3,
  degenerate: 0,
  closed: false,
  min,
  max,
  sizeX: max[0] - min[0],
  sizeY: max[1] - min[1],
  sizeZ: max[2] - min[2],
  bytes: bytes.length,
  shape: { ring, tube, R, r, hole: HOLE, flipped: FLIP, cube: CUBE },
};
writeFileSync(`${out}.json`, JSON.stringify(truth, null, 1));
console.error(`bench: wrote ${out}: ${triangles} triangles, ${bytes.length} bytes`);

// Two grid points that round to the same floats would make one vertex, and
// the counts above wrong: the points are sorted by their bit patterns and
// neighbours compared.
function assertDistinct(coords) {
  const bits = new Int32Array(coords.buffer);
  const order = new Uint32Array(coords.length / 3).map((_, k) => k);
  order.sort((a, b) => bits[3 * a] - bits[3 * b] || bits[3 * a + 1] - bits[3 * b + 1] || bits[3 * a + 2] - bits[3 * b + 2]);
  for (let k = 1; k < order.length; k++) {
    const a = 3 * order[k - 1], b = 3 * order[k];
    if (bits[a] === bits[b] && bits[a + 1] === bits[b + 1] && bits[a + 2] === bits[b + 2]) {
      throw new Error(`grid points ${order[k - 1]} and ${order[k]} are the same point in float32`);
    }
  }
}
