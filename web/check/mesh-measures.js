// Turns a triangle soup into the figures the check screen shows: size, welded
// vertices, bodies, the edges that keep the surface from being closed, and the
// enclosed volume. Models of a few million triangles are common, so all of it
// runs over typed arrays, in as few passes and as little fresh memory as the
// figures allow, with memory read nearly in order wherever it can be: a
// lookup far from the last one costs more than all the arithmetic around it.
import { ModelError } from './model-error.js';

/**
 * @typedef {object} MeshMeasures
 * @property {number} triangles
 * @property {number} vertices distinct corner positions
 * @property {number} bodies groups of triangles joined through shared vertices
 * @property {number} sizeX
 * @property {number} sizeY
 * @property {number} sizeZ
 * @property {number[]} min
 * @property {number[]} max
 * @property {number} openEdges edges of a single triangle
 * @property {number} nonManifoldEdges edges of three triangles or more
 * @property {number} flippedEdges edges of two triangles running it the same way
 * @property {number} degenerate triangles with two corners at the same vertex
 * @property {boolean} closed no open, non-manifold or flipped edge
 * @property {number | null} volume signed, in cm³, when closed
 * @property {Float64Array} bodySizes sizeX, sizeY, sizeZ of each body
 * @property {Uint32Array} bodyOfTriangle
 * @property {{ open: Float32Array, nonManifold: Float32Array, flipped: Float32Array }} faultEdges
 *   6 floats (both end points) per edge
 */

// Bit patterns are read as signed integers, which the engine keeps unboxed.
const NEGATIVE_ZERO = 0x80000000 | 0;
const EXPONENT = 0x7f800000;
// A slot of the vertex table holds 3 bits of the hash above the vertex number.
const TAG_SHIFT = 28;
const ID_MASK = (1 << TAG_SHIFT) - 1;
const MAX_VERTICES = ID_MASK - 1;
const PROGRESS_STEPS = 32;
// Share of the run spent welding, for the progress bar.
const WELD_SHARE = 0.7;

const OPEN = 1;
const NON_MANIFOLD = 2;
const FLIPPED = 3;

const ignore = () => {};

// Float bit patterns of round figures end in long runs of zeros, so all
// three words go through a full avalanche before the low bits are used.
const hashPosition = (x, y, z) => {
  let h = Math.imul(x, 0x9e3779b1);
  h = Math.imul(h ^ (h >>> 15) ^ y, 0x85ebca6b);
  h = Math.imul(h ^ (h >>> 13) ^ z, 0xc2b2ae35);
  h ^= h >>> 16;
  h = Math.imul(h, 0x7feb352d);
  return h ^ (h >>> 15);
};

/**
 * Vertices by exact position (open addressing, linear probing), with what the
 * later passes need per vertex: the union–find forest of the bodies and how
 * many triangle sides have it as their lower end. The table holds only vertex
 * numbers: the positions sit in vertex order, where the vertices a file
 * refers to next are mostly ones it has just written, so comparing keys
 * seldom leaves the cache.
 */
class VertexTable {
  /** @param {number} expected */
  constructor(expected) {
    let size = 16;
    while (size < 2 * expected) size *= 2;
    this.size = size;
    this.mask = size - 1;
    this.count = 0;
    // Per slot: vertex number + 1 (0 when free), a tag of 3 hash bits above.
    this.slots = new Int32Array(size);
    // x, y, z bit patterns of each vertex, −0 made 0.
    this.keys = new Int32Array(3 * (size >>> 1));
    this.parent = new Int32Array(size >>> 1);
    // One more than there can be vertices, for the sums of the edge pass.
    this.lowerSides = new Int32Array((size >>> 1) + 1);
  }

  /** Number of the vertex at this position, new if it was not seen yet. */
  add(x, y, z) {
    const slots = this.slots;
    const keys = this.keys;
    const mask = this.mask;
    const h = hashPosition(x, y, z);
    const tag = (h >>> 29) << TAG_SHIFT;
    let i = h & mask;
    for (let s = slots[i]; s !== 0; s = slots[i]) {
      if ((s & ~ID_MASK) === tag) {
        const k = 3 * ((s & ID_MASK) - 1);
        if (keys[k] === x && keys[k + 1] === y && keys[k + 2] === z) return (s & ID_MASK) - 1;
      }
      i = (i + 1) & mask;
    }
    const v = this.count;
    if (2 * (v + 1) > this.size) {
      if (v >= MAX_VERTICES) throw new ModelError('Le fichier a trop de sommets pour être vérifié ici.');
      this.grow();
      return this.add(x, y, z);
    }
    slots[i] = tag | (v + 1);
    keys[3 * v] = x;
    keys[3 * v + 1] = y;
    keys[3 * v + 2] = z;
    this.parent[v] = v;
    this.count = v + 1;
    return v;
  }

  grow() {
    this.size *= 2;
    const mask = (this.mask = this.size - 1);
    const slots = (this.slots = new Int32Array(this.size));
    const keys = new Int32Array(3 * (this.size >>> 1));
    keys.set(this.keys);
    this.keys = keys;
    const parent = new Int32Array(this.size >>> 1);
    parent.set(this.parent);
    this.parent = parent;
    const lowerSides = new Int32Array((this.size >>> 1) + 1);
    lowerSides.set(this.lowerSides);
    this.lowerSides = lowerSides;
    for (let v = 0; v < this.count; v++) {
      const h = hashPosition(keys[3 * v], keys[3 * v + 1], keys[3 * v + 2]);
      let i = h & mask;
      while (slots[i] !== 0) i = (i + 1) & mask;
      slots[i] = ((h >>> 29) << TAG_SHIFT) | (v + 1);
    }
  }

  /** Root of the body of vertex v, halving the path on the way. */
  find(v) {
    const parent = this.parent;
    while (parent[v] !== v) {
      const up = parent[parent[v]];
      parent[v] = up;
      v = up;
    }
    return v;
  }

  union(a, b) {
    const ra = this.find(a);
    const rb = this.find(b);
    if (ra < rb) this.parent[rb] = ra;
    else if (rb < ra) this.parent[ra] = rb;
  }

  /**
   * Zeros, one per vertex, in the table's own memory: once every corner is
   * welded the table is no longer looked up, and fresh memory costs more than
   * clearing memory already in use.
   */
  scratch() {
    return this.slots.subarray(0, this.count).fill(0);
  }
}

/** A list of (lower vertex, higher vertex, fault) that grows as needed. */
class FaultList {
  constructor() {
    this.items = new Int32Array(3 * 64);
    this.length = 0;
  }

  push(lo, hi, fault) {
    if (3 * this.length === this.items.length) {
      const items = new Int32Array(2 * this.items.length);
      items.set(this.items);
      this.items = items;
    }
    const at = 3 * this.length++;
    this.items[at] = lo;
    this.items[at + 1] = hi;
    this.items[at + 2] = fault;
  }
}

/**
 * Measures a triangle soup: 9 floats per triangle (x, y, z of its 3 corners), in mm.
 * @param {Float32Array} positions
 * @param {{ onProgress?: (fraction: number) => void }} [options] onProgress gets 0..1 a few dozen times
 * @returns {MeshMeasures}
 */
export function measureMesh(positions, { onProgress } = {}) {
  const progress = typeof onProgress === 'function' ? onProgress : ignore;
  const measure = new MeshMeasure(positions);
  measure.weldAll(progress);
  return measure.finish(progress);
}

/**
 * The measures of a soup whose triangles arrive in order, as a file streams
 * in: each batch is welded as soon as it is in place, so that reading the
 * file and welding it overlap, and only the passes over the whole remain
 * once the last triangle is there. A soup read whole is welded from where it
 * lies; a streamed one batch by batch from the reader's own buffer, and then
 * never held whole: the welded vertices and corners say all it says.
 */
export class MeshMeasure {
  /**
   * @param {Float32Array | number} soup every triangle, 9 floats each, filled in
   *   order (see weldTo); or how many triangles will come in batches (see weldBatch)
   */
  constructor(soup) {
    const whole = soup instanceof Float32Array;
    if (!whole && !Number.isSafeInteger(soup)) throw new TypeError('soup must be a Float32Array or a count');
    if (whole && soup.length % 9 !== 0) {
      throw new ModelError('Le fichier est mal lu : ses triangles sont incomplets.');
    }
    const T = whole ? soup.length / 9 : /** @type {number} */ (soup);
    if (T <= 0) throw new ModelError('Le fichier ne contient aucun triangle.');
    /** @type {Float32Array | null} */
    this.positions = whole ? soup : null;
    this.triangles = T;
    this.welded = 0;
    // A closed surface has about half as many vertices as triangles; the
    // table grows when a soup has more.
    this.vertices = new VertexTable(T >>> 1);
    this.cornerVertex = new Int32Array(3 * T);
    // Degenerate triangles, then six times the volume relative to the first
    // corner (which keeps the products small for models far from the
    // origin), and that corner. Kept in an array rather than in locals: a
    // long loop runs in code compiled while it runs, which boxes a local
    // double on every step.
    this.sums = new Float64Array(5);
  }

  /** Welds the triangles from the last one welded up to `end`, which must all be in place. */
  weldTo(end) {
    if (!this.positions) throw new Error('weldTo: this soup comes in batches');
    end = Math.min(end, this.triangles);
    if (end > this.welded) weldCorners(this, this.positions, 0, this.welded, end);
    this.welded = Math.max(this.welded, end);
  }

  /**
   * Welds the next triangles of a soup that comes in batches.
   * @param {Float32Array} batch 9 floats per triangle, from its start; free to be reused once this returns
   * @param {number} count triangles in the batch
   */
  weldBatch(batch, count) {
    if (this.positions) throw new Error('weldBatch: this soup is read whole');
    if (this.welded + count > this.triangles || 9 * count > batch.length) {
      throw new RangeError('weldBatch: more triangles than announced');
    }
    if (count > 0) weldCorners(this, batch, this.welded, this.welded, this.welded + count);
    this.welded += count;
  }

  /**
   * Welds every triangle not welded yet, all of them being in place.
   * @param {(fraction: number) => void} [progress] told a few dozen times, up to the weld's share of the work
   */
  weldAll(progress = ignore) {
    const T = this.triangles;
    const chunk = Math.ceil(T / PROGRESS_STEPS);
    for (let end = this.welded + chunk; this.welded < T; end += chunk) {
      this.weldTo(Math.min(T, end));
      progress((WELD_SHARE * this.welded) / T);
    }
  }

  /**
   * The mesh as welded: each vertex's position and each corner's vertex.
   * @returns {{ vertexPositions: Float32Array, cornerVertex: Int32Array }}
   */
  weldedMesh() {
    const count = this.vertices.count;
    return {
      vertexPositions: new Float32Array(this.vertices.keys.buffer, 0, 3 * count),
      cornerVertex: this.cornerVertex.subarray(0, 3 * this.welded),
    };
  }

  /**
   * The figures, once every triangle is welded.
   * @param {(fraction: number) => void} [progress]
   * @returns {MeshMeasures}
   */
  finish(progress = ignore) {
    if (this.welded !== this.triangles) throw new Error('finish: triangles are still to be welded');
    const { vertices, cornerVertex } = this;
    const edges = countEdges(cornerVertex, vertices);
    progress(0.9);
    const body = numberBodies(cornerVertex, vertices);
    const faultEdges = edgePoints(edges.faults, vertices.keys);

    const { openEdges, nonManifoldEdges, flippedEdges } = edges;
    const closed = openEdges === 0 && nonManifoldEdges === 0 && flippedEdges === 0;
    const { min, max } = body;
    progress(1);
    return {
      triangles: this.triangles,
      vertices: vertices.count,
      bodies: body.bodies,
      sizeX: max[0] - min[0],
      sizeY: max[1] - min[1],
      sizeZ: max[2] - min[2],
      min,
      max,
      openEdges,
      nonManifoldEdges,
      flippedEdges,
      degenerate: this.sums[0],
      closed,
      volume: closed ? this.sums[1] / 6 / 1000 : null,
      bodySizes: body.bodySizes,
      bodyOfTriangle: body.bodyOfTriangle,
      faultEdges,
    };
  }
}

/**
 * One pass over triangles [from, to): every corner to its vertex, the
 * degenerate triangles, the bodies' unions, the sides per lower vertex and
 * the volume.
 * @param {MeshMeasure} measure
 * @param {Float32Array} floats the corners of triangle `first` onwards, from its start
 * @param {number} first
 * @param {number} from
 * @param {number} to
 */
function weldCorners(measure, floats, first, from, to) {
  const { vertices, cornerVertex, sums } = measure;
  const bits = new Int32Array(floats.buffer, floats.byteOffset, floats.length);
  if (from === 0) {
    sums[2] = floats[0];
    sums[3] = floats[1];
    sums[4] = floats[2];
  }
  const rx = sums[2], ry = sums[3], rz = sums[4];
  for (let t = from; t < to; t++) {
    const base = 9 * (t - first);
    for (let k = 0; k < 3; k++) {
      const p = base + 3 * k;
      let x = bits[p], y = bits[p + 1], z = bits[p + 2];
      if ((x & EXPONENT) === EXPONENT || (y & EXPONENT) === EXPONENT || (z & EXPONENT) === EXPONENT) {
        throw new ModelError('Le fichier contient des coordonnées invalides (NaN ou infini) : il est illisible.');
      }
      if (x === NEGATIVE_ZERO) x = 0;
      if (y === NEGATIVE_ZERO) y = 0;
      if (z === NEGATIVE_ZERO) z = 0;
      cornerVertex[3 * t + k] = vertices.add(x, y, z);
    }
    const a = cornerVertex[3 * t], b = cornerVertex[3 * t + 1], c = cornerVertex[3 * t + 2];
    vertices.union(a, b);
    vertices.union(a, c);
    if (a === b || b === c || a === c) {
      sums[0]++;
      continue;
    }
    const lowerSides = vertices.lowerSides;
    lowerSides[a < b ? a : b]++;
    lowerSides[b < c ? b : c]++;
    lowerSides[c < a ? c : a]++;
    const ax = floats[base] - rx, ay = floats[base + 1] - ry, az = floats[base + 2] - rz;
    const bx = floats[base + 3] - rx, by = floats[base + 4] - ry, bz = floats[base + 5] - rz;
    const cx = floats[base + 6] - rx, cy = floats[base + 7] - ry, cz = floats[base + 8] - rz;
    sums[1] += ax * (by * cz - bz * cy) - ay * (bx * cz - bz * cx) + az * (bx * cy - by * cx);
  }
}

/**
 * Edges by their lower vertex: the sides of the non-degenerate triangles,
 * already counted per lower vertex, are laid out in one array by a counting
 * sort, and the sides that share both ends are gathered vertex by vertex.
 * Unlike a hash table of edges, every step walks its arrays nearly in order.
 * @param {Int32Array} cornerVertex
 * @param {VertexTable} vertices
 */
function countEdges(cornerVertex, vertices) {
  const V = vertices.count;
  // Summed so that at[v] is where the sides of v end; laying them out from
  // the back leaves at[v] where they start, and at[V] where the last end.
  const at = vertices.lowerSides;
  for (let v = 1; v < V; v++) at[v] += at[v - 1];
  const sides = (at[V] = at[V - 1]);
  // Each side as its higher vertex × 2, + 1 when the triangle runs it from
  // lower to higher.
  const higher = new Int32Array(sides);
  for (let t = 0; t < cornerVertex.length; t += 3) {
    const a = cornerVertex[t], b = cornerVertex[t + 1], c = cornerVertex[t + 2];
    if (a === b || b === c || a === c) continue;
    if (a < b) higher[--at[a]] = 2 * b + 1;
    else higher[--at[b]] = 2 * a;
    if (b < c) higher[--at[b]] = 2 * c + 1;
    else higher[--at[c]] = 2 * b;
    if (c < a) higher[--at[c]] = 2 * a + 1;
    else higher[--at[a]] = 2 * c;
  }

  // While the sides of vertex lo are gathered, owner[h] === lo + 1 says that
  // tally[h] holds the edge lo–h: its triangles in bits 0–1 and the forward
  // runs in bits 2–3, both stopping at 3, as past two triangles the
  // directions no longer matter.
  const owner = vertices.scratch();
  const tally = new Uint8Array(V);
  const faults = new FaultList();
  let openEdges = 0, nonManifoldEdges = 0, flippedEdges = 0;
  for (let lo = 0; lo < V; lo++) {
    const from = at[lo];
    const to = at[lo + 1];
    const mark = lo + 1;
    for (let j = from; j < to; j++) {
      const side = higher[j];
      const h = side >>> 1;
      if (owner[h] !== mark) {
        owner[h] = mark;
        tally[h] = 1 | ((side & 1) << 2);
      } else {
        let w = tally[h];
        if ((w & 3) !== 3) w += 1;
        if ((side & 1) !== 0 && (w & 12) !== 12) w += 4;
        tally[h] = w;
      }
    }
    for (let j = from; j < to; j++) {
      const h = higher[j] >>> 1;
      if (owner[h] !== mark) continue;
      owner[h] = 0;
      const w = tally[h];
      const n = w & 3;
      if (n === 2 && (w & 12) === 4) continue;
      if (n === 1) {
        openEdges++;
        faults.push(lo, h, OPEN);
      } else if (n === 2) {
        flippedEdges++;
        faults.push(lo, h, FLIPPED);
      } else {
        nonManifoldEdges++;
        faults.push(lo, h, NON_MANIFOLD);
      }
    }
  }
  return { openEdges, nonManifoldEdges, flippedEdges, faults };
}

/**
 * Bodies numbered in the order their first triangle comes, each one's box,
 * and the box of the whole soup.
 * @param {Int32Array} cornerVertex
 * @param {VertexTable} vertices
 */
function numberBodies(cornerVertex, vertices) {
  const T = cornerVertex.length / 3;
  const V = vertices.count;
  const bodyOfRoot = vertices.scratch();
  const bodyOfTriangle = new Uint32Array(T);
  let bodies = 0;
  for (let t = 0; t < T; t++) {
    const root = vertices.find(cornerVertex[3 * t]);
    let body = bodyOfRoot[root];
    if (body === 0) body = bodyOfRoot[root] = ++bodies;
    bodyOfTriangle[t] = body - 1;
  }

  // Min x, y, z, max x, y, z of each body, then of the whole soup.
  const box = new Float64Array(6 * (bodies + 1));
  for (let o = 0; o < box.length; o += 6) {
    box[o] = box[o + 1] = box[o + 2] = Infinity;
    box[o + 3] = box[o + 4] = box[o + 5] = -Infinity;
  }
  // Every corner is at a vertex, so the vertices give the same boxes as the
  // corners, in a sixth of the reads; their keys have −0 made 0.
  const coords = new Float32Array(vertices.keys.buffer);
  for (let v = 0; v < V; v++) {
    const o = 6 * (bodyOfRoot[vertices.find(v)] - 1);
    const x = coords[3 * v], y = coords[3 * v + 1], z = coords[3 * v + 2];
    if (x < box[o]) box[o] = x;
    if (y < box[o + 1]) box[o + 1] = y;
    if (z < box[o + 2]) box[o + 2] = z;
    if (x > box[o + 3]) box[o + 3] = x;
    if (y > box[o + 4]) box[o + 4] = y;
    if (z > box[o + 5]) box[o + 5] = z;
  }
  const all = 6 * bodies;
  const bodySizes = new Float64Array(3 * bodies);
  for (let b = 0; b < bodies; b++) {
    for (let i = 0; i < 3; i++) {
      const low = box[6 * b + i], high = box[6 * b + 3 + i];
      bodySizes[3 * b + i] = high - low;
      if (low < box[all + i]) box[all + i] = low;
      if (high > box[all + 3 + i]) box[all + 3 + i] = high;
    }
  }
  const min = [box[all], box[all + 1], box[all + 2]];
  const max = [box[all + 3], box[all + 4], box[all + 5]];
  return { bodies, bodySizes, bodyOfTriangle, min, max };
}

/**
 * Both end points of each faulty edge, by fault.
 * @param {FaultList} faults
 * @param {Int32Array} keys vertex positions as bit patterns
 */
function edgePoints(faults, keys) {
  const coords = new Float32Array(keys.buffer);
  const items = faults.items;
  const counts = [0, 0, 0, 0];
  for (let i = 0; i < faults.length; i++) counts[items[3 * i + 2]]++;
  const lists = counts.map((n) => new Float32Array(6 * n));
  const filled = [0, 0, 0, 0];
  for (let i = 0; i < faults.length; i++) {
    const fault = items[3 * i + 2];
    const list = lists[fault];
    const at = filled[fault];
    const p = 3 * items[3 * i], q = 3 * items[3 * i + 1];
    list[at] = coords[p];
    list[at + 1] = coords[p + 1];
    list[at + 2] = coords[p + 2];
    list[at + 3] = coords[q];
    list[at + 4] = coords[q + 1];
    list[at + 5] = coords[q + 2];
    filled[fault] = at + 6;
  }
  return { open: lists[OPEN], nonManifold: lists[NON_MANIFOLD], flipped: lists[FLIPPED] };
}
