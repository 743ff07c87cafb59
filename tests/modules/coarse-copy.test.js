import assert from 'node:assert/strict';
import { test } from 'node:test';
import { coarseCopy } from '../../web/check/coarse-copy.js';
import { MeshMeasure, measureMesh } from '../../web/check/mesh-measures.js';
import { cube, concat } from './fixtures/meshes.js';

/**
 * A closed cube of `size` at `at` whose faces are each cut into n × n
 * squares: 12 n² triangles.
 */
function finelyCutCube(size, n, at = [0, 0, 0]) {
  const soup = cube({ size: 1 });
  const out = new Float32Array(soup.length * n * n);
  let o = 0;
  // Each face of the unit cube is two triangles; each is cut into n² copies
  // shifted over the face's own grid.
  for (let t = 0; t < 12; t += 2) {
    const p = soup.subarray(9 * t, 9 * t + 18);
    const corners = [];
    for (let k = 0; k < 6; k++) corners.push([p[3 * k], p[3 * k + 1], p[3 * k + 2]]);
    const flat = [0, 1, 2].find((axis) => corners.every((c) => c[axis] === corners[0][axis]));
    const [u, v] = [0, 1, 2].filter((axis) => axis !== flat);
    for (let i = 0; i < n; i++) {
      for (let j = 0; j < n; j++) {
        for (const c of corners) {
          const q = [...c];
          q[u] = (i + c[u]) / n;
          q[v] = (j + c[v]) / n;
          for (let axis = 0; axis < 3; axis++) out[o++] = at[axis] + size * q[axis];
        }
      }
    }
  }
  return out;
}

/** The soup welded as the worker has it, and its figures. */
function welded(soup) {
  const measure = new MeshMeasure(soup);
  measure.weldAll();
  return { mesh: measure.weldedMesh(), figures: measure.finish() };
}

test('a light model is drawn as it is: no copy', () => {
  const { mesh, figures } = welded(finelyCutCube(10, 100));
  assert.equal(coarseCopy(mesh, null, figures.min, figures.max), null);
});

test('a heavy model gets a lighter copy of its own corners, each body keeping its own', () => {
  const big = finelyCutCube(40, 100);
  const small = finelyCutCube(10, 60, [60, 0, 0]);
  const soup = concat(big, small);
  const { mesh, figures } = welded(soup);
  assert.equal(figures.bodies, 2);
  assert.equal(figures.openEdges + figures.nonManifoldEdges + figures.flippedEdges, 0, 'the fixture is closed');

  const copy = coarseCopy(mesh, figures.bodyOfTriangle, figures.min, figures.max);
  assert.ok(copy, 'a copy is made');
  const kept = copy.positions.length / 9;
  assert.ok(kept > 1000 && kept <= 75000, `${kept} triangles kept of ${figures.triangles}`);
  assert.equal(copy.bodyOfTriangle.length, kept);

  const cornersOf = (positions) => new Set(Array.from({ length: positions.length / 3 },
    (_, c) => positions.subarray(3 * c, 3 * c + 3).join()));
  const original = cornersOf(soup);
  for (const corner of cornersOf(copy.positions)) assert.ok(original.has(corner), `${corner} is one of the model's`);

  // The copy keeps the model's box, and each triangle the body it came from.
  const seen = measureMesh(copy.positions.slice());
  assert.deepEqual([seen.min, seen.max], [figures.min, figures.max]);
  for (let t = 0; t < kept; t++) {
    const x = copy.positions[9 * t];
    assert.equal(copy.bodyOfTriangle[t], x >= 60 ? 1 : 0, `triangle ${t}`);
  }
});
