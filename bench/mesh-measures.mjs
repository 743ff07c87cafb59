// Times measureMesh on a closed torus of 2 × ring × tube triangles (by default
// 1000 × 500 cells: a million triangles), its corners copied from one table of
// points so that they weld exactly. The first call is the one that counts: a
// Worker measures each file once, with nothing compiled yet and every array
// freshly allocated; the later calls show the same code once the engine has
// settled.
// Usage: node bench/mesh-measures.mjs [ring] [tube] [calls]
import { measureMesh } from '../web/check/mesh-measures.js';

const ring = Number(process.argv[2] || 1000);
const tube = Number(process.argv[3] || 500);
const calls = Number(process.argv[4] || 7);
const R = 40;
const r = 12;

const points = new Float32Array(3 * ring * tube);
for (let i = 0; i < ring; i++) {
  const u = (2 * Math.PI * i) / ring;
  for (let j = 0; j < tube; j++) {
    const v = (2 * Math.PI * j) / tube;
    const p = 3 * (i * tube + j);
    points[p] = (R + r * Math.cos(v)) * Math.cos(u);
    points[p + 1] = (R + r * Math.cos(v)) * Math.sin(u);
    points[p + 2] = r * Math.sin(v);
  }
}
const soup = new Float32Array(2 * ring * tube * 9);
let at = 0;
const put = (i, j) => {
  const p = 3 * ((i % ring) * tube + (j % tube));
  soup[at++] = points[p];
  soup[at++] = points[p + 1];
  soup[at++] = points[p + 2];
};
for (let i = 0; i < ring; i++) {
  for (let j = 0; j < tube; j++) {
    put(i, j); put(i + 1, j); put(i + 1, j + 1);
    put(i, j); put(i + 1, j + 1); put(i, j + 1);
  }
}

const times = [];
let result;
let peak = 0;
for (let k = 0; k < calls; k++) {
  const start = performance.now();
  result = measureMesh(soup);
  times.push(performance.now() - start);
  peak = Math.max(peak, process.memoryUsage().rss);
}
const later = times.slice(1).sort((a, b) => a - b);
const { triangles, vertices, bodies, closed, volume, openEdges, nonManifoldEdges, flippedEdges } = result;
const exact = 2 * Math.PI ** 2 * R * r * r / 1000;
console.log(JSON.stringify({ triangles, vertices, bodies, closed, openEdges, nonManifoldEdges, flippedEdges }));
console.log(`volume ${volume.toFixed(3)} cm³ (smooth torus ${exact.toFixed(3)} cm³)`);
console.log(`first call ${times[0].toFixed(0)} ms; later calls: median ${later[later.length >> 1].toFixed(0)} ms, ` +
  `best ${later[0].toFixed(0)} ms; peak resident ${(peak / 2 ** 20).toFixed(0)} MiB`);
