// A lighter copy of a heavy model, for the 3D view to draw while it moves:
// a software renderer turns a million triangles at a few frames a second,
// and a few hundred thousand smoothly. Made by the check's worker, off the
// page's thread, once the report is out.

// Models up to this many triangles are drawn as they are.
const COARSE_ABOVE = 300000;
// Cells along the model's longest side at first, and the triangles the copy
// may keep.
const COARSE_CELLS = 200;
const COARSE_TRIANGLES = 150000;
const COARSE_TRIES = 4;
const COARSE_TABLE_BITS = 20;

/**
 * A coarser copy of the soup, to draw while the view moves: every corner
 * moves to the first corner seen in its cell of a grid, and the triangles
 * left with two corners in one cell go. Null when that would not make it
 * much lighter, or when the model is light enough as it is.
 * @param {Float32Array} positions
 * @param {Uint32Array | null} bodyOfTriangle
 * @param {number[]} min
 * @param {number[]} max
 */
export function coarseCopy(positions, bodyOfTriangle, min, max) {
  if (positions.length / 9 <= COARSE_ABOVE) return null;
  const longest = Math.max(max[0] - min[0], max[1] - min[1], max[2] - min[2]);
  if (!(longest > 0)) return null;
  const budget = Math.min(COARSE_TRIANGLES, positions.length / 18);
  let cells = COARSE_CELLS;
  for (let tries = 0; tries < COARSE_TRIES && cells >= 4; tries++) {
    const copy = snappedToCells(positions, bodyOfTriangle, min, max, cells / longest);
    const kept = copy ? copy.positions.length / 9 : Infinity;
    if (kept <= budget) return copy;
    // A surface's cells go as the square of the cells along a side; a
    // little less, as some triangles span several cells.
    cells = Math.floor(cells * Math.min(0.7, Math.sqrt(budget / kept) * 0.9));
  }
  return null;
}

/**
 * @param {Float32Array} positions
 * @param {Uint32Array | null} bodyOfTriangle
 * @param {number[]} min
 * @param {number[]} max
 * @param {number} scale cells per mm
 */
function snappedToCells(positions, bodyOfTriangle, min, max, scale) {
  const corners = positions.length / 3;
  const ny = Math.floor((max[1] - min[1]) * scale) + 1;
  const nz = Math.floor((max[2] - min[2]) * scale) + 1;
  const capacity = 1 << COARSE_TABLE_BITS;
  const mask = capacity - 1;
  // Cells by number (open addressing), each with the corner that stands for it.
  const cellOf = new Int32Array(capacity).fill(-1);
  const cornerOf = new Int32Array(capacity);
  const slotOfCorner = new Int32Array(corners);
  const [x0, y0, z0] = min;
  let used = 0;
  // The corners of a triangle mostly share a cell: the last one is kept at hand.
  let lastCell = -1;
  let lastSlot = 0;
  for (let c = 0, p = 0; c < corners; c++, p += 3) {
    // Never below the minimum: truncation floors.
    const cell = ((((positions[p] - x0) * scale) | 0) * ny + (((positions[p + 1] - y0) * scale) | 0)) * nz
      + (((positions[p + 2] - z0) * scale) | 0);
    if (cell === lastCell) {
      slotOfCorner[c] = lastSlot;
      continue;
    }
    let slot = Math.imul(cell, 0x9e3779b1) >>> (32 - COARSE_TABLE_BITS);
    let held = cellOf[slot];
    while (held !== -1 && held !== cell) {
      slot = (slot + 1) & mask;
      held = cellOf[slot];
    }
    if (held === -1) {
      cellOf[slot] = cell;
      cornerOf[slot] = p;
      used += 1;
      if (used > capacity * 0.7) return null;
    }
    slotOfCorner[c] = slot;
    lastCell = cell;
    lastSlot = slot;
  }
  const triangles = corners / 3;
  let kept = 0;
  for (let t = 0, c = 0; t < triangles; t++, c += 3) {
    const a = slotOfCorner[c];
    const b = slotOfCorner[c + 1];
    const d = slotOfCorner[c + 2];
    if (a !== b && b !== d && a !== d) kept += 1;
  }
  const out = new Float32Array(9 * kept);
  const bodies = bodyOfTriangle ? new Uint32Array(kept) : null;
  for (let t = 0, c = 0, o = 0, k = 0; t < triangles; t++, c += 3) {
    const a = slotOfCorner[c];
    const b = slotOfCorner[c + 1];
    const d = slotOfCorner[c + 2];
    if (a === b || b === d || a === d) continue;
    for (let i = 0; i < 3; i++) {
      const from = cornerOf[slotOfCorner[c + i]];
      out[o++] = positions[from];
      out[o++] = positions[from + 1];
      out[o++] = positions[from + 2];
    }
    if (bodies && bodyOfTriangle) bodies[k++] = bodyOfTriangle[t];
  }
  return { positions: out, bodyOfTriangle: bodies };
}
