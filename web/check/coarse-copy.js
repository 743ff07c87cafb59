// A lighter copy of a heavy model, for the 3D view to draw while it moves:
// a software renderer (a machine without a graphics driver) turns a million
// triangles at a few frames a second, and under a hundred thousand
// smoothly. Made by the check's worker from the welded mesh, off the page's
// thread, once the report is out.

// Models up to this many triangles are drawn as they are.
const COARSE_ABOVE = 150000;
// Cells along the model's longest side at first, and the triangles the copy
// may keep.
const COARSE_CELLS = 200;
const COARSE_TRIANGLES = 75000;
const COARSE_TRIES = 5;
const COARSE_TABLE_BITS = 20;
// Bits of a cell's number per axis: room for the first grid's cells.
const AXIS_BITS = 10;

/**
 * A coarser copy of a welded mesh: every vertex moves to the first vertex
 * seen in its cell of a grid, and the triangles left with two corners in one
 * cell go. Null when the model is light enough as it is, or when no grid
 * would make it much lighter.
 * @param {{ vertexPositions: Float32Array, cornerVertex: Int32Array }} mesh
 *   x, y, z of each vertex; the vertex of each corner, 3 per triangle
 * @param {Uint32Array | null} bodyOfTriangle the body of each triangle, when it is to be kept
 * @param {number[]} min
 * @param {number[]} max
 * @returns {{ positions: Float32Array, bodyOfTriangle: Uint32Array | null } | null}
 *   9 floats per triangle kept, and its body
 */
export function coarseCopy(mesh, bodyOfTriangle, min, max) {
  const triangles = mesh.cornerVertex.length / 3;
  if (triangles <= COARSE_ABOVE) return null;
  const longest = Math.max(max[0] - min[0], max[1] - min[1], max[2] - min[2]);
  if (!(longest > 0)) return null;
  const budget = Math.min(COARSE_TRIANGLES, triangles / 2);
  let cells = COARSE_CELLS;
  for (let tries = 0; tries < COARSE_TRIES && cells >= 4; tries++) {
    const kept = keptTriangles(mesh, snappedVertices(mesh.vertexPositions, min, cells / longest));
    if (kept.count <= budget) return copyOf(mesh, kept, bodyOfTriangle);
    // A surface's cells go as the square of the cells along a side; a
    // little less, as some triangles span several cells.
    cells = Math.floor(cells * Math.min(0.7, Math.sqrt(budget / kept.count) * 0.9));
  }
  return null;
}

/**
 * The vertex that stands for each vertex's cell, or null when the grid has
 * more cells in use than its table holds.
 * @param {Float32Array} points
 * @param {number[]} min
 * @param {number} scale cells per mm
 */
function snappedVertices(points, min, scale) {
  const vertices = points.length / 3;
  const capacity = 1 << COARSE_TABLE_BITS;
  const mask = capacity - 1;
  // Cells by number (open addressing), each with the vertex that stands for it.
  const cellOf = new Int32Array(capacity).fill(-1);
  const vertexOf = new Int32Array(capacity);
  const standIn = new Int32Array(vertices);
  const [x0, y0, z0] = min;
  let used = 0;
  for (let v = 0, p = 0; v < vertices; v++, p += 3) {
    // Never below the minimum: truncation floors.
    const cell = (((((points[p] - x0) * scale) | 0) << AXIS_BITS | (((points[p + 1] - y0) * scale) | 0)) << AXIS_BITS)
      | (((points[p + 2] - z0) * scale) | 0);
    let slot = Math.imul(cell, 0x9e3779b1) >>> (32 - COARSE_TABLE_BITS);
    let held = cellOf[slot];
    while (held !== -1 && held !== cell) {
      slot = (slot + 1) & mask;
      held = cellOf[slot];
    }
    if (held === -1) {
      cellOf[slot] = cell;
      vertexOf[slot] = v;
      used += 1;
      if (used > capacity * 0.7) return null;
    }
    standIn[v] = vertexOf[slot];
  }
  return standIn;
}

/**
 * The triangles whose corners stay in three cells.
 * @param {{ cornerVertex: Int32Array }} mesh
 * @param {Int32Array | null} standIn
 */
function keptTriangles({ cornerVertex }, standIn) {
  if (!standIn) return { count: Infinity, standIn, keep: null };
  const triangles = cornerVertex.length / 3;
  const keep = new Uint8Array(triangles);
  let count = 0;
  for (let t = 0, c = 0; t < triangles; t++, c += 3) {
    const a = standIn[cornerVertex[c]];
    const b = standIn[cornerVertex[c + 1]];
    const d = standIn[cornerVertex[c + 2]];
    if (a !== b && b !== d && a !== d) {
      keep[t] = 1;
      count += 1;
    }
  }
  return { count, standIn, keep };
}

/**
 * @param {{ vertexPositions: Float32Array, cornerVertex: Int32Array }} mesh
 * @param {{ count: number, standIn: Int32Array | null, keep: Uint8Array | null }} kept
 * @param {Uint32Array | null} bodyOfTriangle
 */
function copyOf({ vertexPositions, cornerVertex }, { count, standIn, keep }, bodyOfTriangle) {
  const out = new Float32Array(9 * count);
  const bodies = bodyOfTriangle ? new Uint32Array(count) : null;
  if (!standIn || !keep) return { positions: out, bodyOfTriangle: bodies };
  for (let t = 0, o = 0, k = 0; t < keep.length; t++) {
    if (!keep[t]) continue;
    for (let i = 0; i < 3; i++) {
      const from = 3 * standIn[cornerVertex[3 * t + i]];
      out[o++] = vertexPositions[from];
      out[o++] = vertexPositions[from + 1];
      out[o++] = vertexPositions[from + 2];
    }
    if (bodies && bodyOfTriangle) bodies[k++] = bodyOfTriangle[t];
  }
  return { positions: out, bodyOfTriangle: bodies };
}
