// The triangles that a 3MF builds: each build item's object, its components
// and their transforms applied, in the model's unit times `scale`. Read by a
// byte scan of the model parts, so that it runs in the worker: three.js's 3MF
// loader needs the browser's XML parser, which workers lack, and on the
// page's thread a model of a million triangles held the page for seconds.
// The parts have passed the archive checks (no cycle, no missing object,
// a bounded expansion), and objects resolve as that loader resolves them:
// by id across the parts, the root's last so that they win, and an object's
// mesh before its components.
import { ModelError } from './model-error.js';
import { endOfMarkup, readTag } from './threemf-archive.js';

const LT = 60;
const GT = 62;
const SLASH = 47;
const COLON = 58;
const EQUALS = 61;
const DOT = 46;
const MINUS = 45;
const PLUS = 43;

/**
 * A 3 × 4 affine matrix, row by row: x' = m[0] x + m[1] y + m[2] z + m[3].
 * @typedef {number[]} Affine
 */

/**
 * @typedef {object} MeshObject
 * @property {Float32Array} vertices x, y, z of each vertex, as float32 as the loader keeps them
 * @property {number} vertexCount
 * @property {Uint32Array} corners three vertex numbers per triangle
 * @property {number} triangleCount
 * @property {boolean} hasMesh
 * @property {{ objectId: string, transform: Affine | null }[]} components
 */

const IDENTITY = [1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0];

// Powers of ten that a double holds exactly.
const POW10 = Array.from({ length: 23 }, (_, i) => Number('1e' + i));

/** @param {string} detail */
function broken(detail) {
  return new ModelError('Ce 3MF est abîmé : ' + detail + '.');
}

/** @param {Uint8Array} bytes @param {number} start @param {number} end */
function textOf(bytes, start, end) {
  let text = '';
  for (let i = start; i < end; i++) text += String.fromCharCode(bytes[i]);
  return text;
}

/**
 * A decimal number written in bytes[start, end), as parseFloat reads it:
 * the common forms are computed from their digits, exactly (a mantissa under
 * 2^53 and a power of ten a double holds give the correctly rounded value),
 * and the rest is handed to parseFloat.
 * @param {Uint8Array} bytes
 * @param {number} start
 * @param {number} end
 */
function numberIn(bytes, start, end) {
  let i = start;
  while (i < end && bytes[i] <= 32) i++;
  while (end > i && bytes[end - 1] <= 32) end--;
  const negative = bytes[i] === MINUS;
  if (negative || bytes[i] === PLUS) i++;
  let mantissa = 0;
  let digits = 0;
  let fraction = 0;
  let d;
  while (i < end && (d = bytes[i] - 48) >= 0 && d <= 9) {
    mantissa = mantissa * 10 + d;
    digits++;
    i++;
  }
  if (i < end && bytes[i] === DOT) {
    i++;
    while (i < end && (d = bytes[i] - 48) >= 0 && d <= 9) {
      mantissa = mantissa * 10 + d;
      digits++;
      fraction++;
      i++;
    }
  }
  let exponent = 0;
  if (digits > 0 && i < end && (bytes[i] | 32) === 101 /* e */) {
    let j = i + 1;
    const negativeExponent = bytes[j] === MINUS;
    if (negativeExponent || bytes[j] === PLUS) j++;
    const first = j;
    while (j < end && (d = bytes[j] - 48) >= 0 && d <= 9 && j - first < 5) {
      exponent = exponent * 10 + d;
      j++;
    }
    if (negativeExponent) exponent = -exponent;
    i = j;
  }
  const power = exponent - fraction;
  if (digits === 0 || digits > 15 || i !== end || power < -22 || power > 22) {
    return parseFloat(textOf(bytes, start, end));
  }
  const value = power < 0 ? mantissa / POW10[-power] : mantissa * POW10[power];
  return negative ? -value : value;
}

/**
 * A vertex number written in bytes[start, end), or -1 when it is not a
 * plain non-negative integer.
 * @param {Uint8Array} bytes
 * @param {number} start
 * @param {number} end
 */
function indexIn(bytes, start, end) {
  let i = start;
  while (i < end && bytes[i] <= 32) i++;
  while (end > i && bytes[end - 1] <= 32) end--;
  if (i === end || end - i > 10) return -1;
  let value = 0;
  for (; i < end; i++) {
    const d = bytes[i] - 48;
    if (d < 0 || d > 9) return -1;
    value = value * 10 + d;
  }
  return value;
}

/**
 * Calls `take(nameStart, nameEnd, valueStart, valueEnd)` for each attribute
 * of the start tag whose name ends at `p`, and gives where the tag ends.
 * @param {Uint8Array} bytes
 * @param {number} p
 * @param {(nameStart: number, nameEnd: number, valueStart: number, valueEnd: number) => void} take
 */
function eachAttribute(bytes, p, take) {
  const length = bytes.length;
  for (;;) {
    while (p < length && bytes[p] <= 32) p++;
    const c = bytes[p];
    if (p >= length) throw broken('son modèle 3D s’arrête en cours de route');
    if (c === GT || c === SLASH) return p;
    const nameStart = p;
    while (p < length && bytes[p] > 32 && bytes[p] !== EQUALS && bytes[p] !== GT) p++;
    const nameEnd = p;
    while (p < length && bytes[p] <= 32) p++;
    if (bytes[p] !== EQUALS) throw broken('une balise de son modèle 3D est illisible');
    p++;
    while (p < length && bytes[p] <= 32) p++;
    const quote = bytes[p];
    if (quote !== 34 && quote !== 39) throw broken('une balise de son modèle 3D est illisible');
    const close = bytes.indexOf(quote, p + 1);
    if (close < 0) throw broken('son modèle 3D s’arrête en cours de route');
    take(nameStart, nameEnd, p + 1, close);
    p = close + 1;
  }
}

/**
 * A transform attribute: twelve numbers, as the 3MF writes them, column
 * after column of the affine matrix.
 * @param {string | undefined} text
 * @returns {Affine | null}
 */
function transformOf(text) {
  if (text === undefined || text.trim() === '') return null;
  const t = text.trim().split(/\s+/).map(Number);
  if (t.length !== 12 || !t.every(Number.isFinite)) {
    throw broken('une de ses transformations n’est pas formée de douze nombres');
  }
  return [t[0], t[3], t[6], t[9], t[1], t[4], t[7], t[10], t[2], t[5], t[8], t[11]];
}

/**
 * The object that a component or a build item places, and how.
 * @param {Uint8Array} bytes
 * @param {number} p where its tag starts
 * @returns {{ objectId: string, transform: Affine | null }}
 */
function placementAt(bytes, p) {
  const attributes = readTag(bytes, p).attributes;
  return { objectId: attributes.get('objectid') ?? '', transform: transformOf(attributes.get('transform')) };
}

/** a × b, b applied first. @param {Affine} a @param {Affine} b @returns {Affine} */
function compose(a, b) {
  const out = new Array(12);
  for (let r = 0; r < 3; r++) {
    for (let c = 0; c < 4; c++) {
      out[r * 4 + c] = a[r * 4] * b[c] + a[r * 4 + 1] * b[4 + c] + a[r * 4 + 2] * b[8 + c] +
        (c === 3 ? a[r * 4 + 3] : 0);
    }
  }
  return out;
}

/** @param {Float32Array | Uint32Array} array @param {number} needed */
function grown(array, needed) {
  if (needed <= array.length) return array;
  const bigger = new /** @type {any} */ (array.constructor)(Math.max(needed, array.length * 2));
  bigger.set(array);
  return bigger;
}

/** @returns {MeshObject} */
function newObject() {
  return {
    vertices: new Float32Array(0), vertexCount: 0, corners: new Uint32Array(0), triangleCount: 0,
    hasMesh: false, components: [],
  };
}

/**
 * The local name of the element whose name starts at `p`, and where the
 * name ends: only short names become strings, the rest are never looked for.
 * @param {Uint8Array} bytes
 * @param {number} p
 */
function nameAt(bytes, p) {
  let start = p;
  let end = p;
  while (end < bytes.length && bytes[end] > 32 && bytes[end] !== SLASH && bytes[end] !== GT) {
    if (bytes[end] === COLON) start = end + 1;
    end++;
  }
  return { name: end - start <= 10 ? textOf(bytes, start, end) : '', end };
}

/**
 * Reads one model part's objects into `objects`, and, from the root, its
 * build items.
 * @param {Uint8Array} bytes
 * @param {Map<string, MeshObject>} objects
 * @param {{ objectId: string, transform: Affine | null }[] | null} items where the root's go
 */
function readPart(bytes, objects, items) {
  /** @type {MeshObject | null} */
  let object = null;
  let inMesh = false;
  let inVertices = false;
  let inTriangles = false;
  let inComponents = false;
  let inBuild = false;
  const xyz = [NaN, NaN, NaN];
  const abc = [-1, -1, -1];
  /** @type {(ns: number, ne: number, vs: number, ve: number) => void} */
  const vertexAttribute = (ns, ne, vs, ve) => {
    if (ne - ns !== 1) return;
    const axis = bytes[ns] - 120; // x, y, z
    if (axis >= 0 && axis < 3) xyz[axis] = numberIn(bytes, vs, ve);
  };
  /** @type {(ns: number, ne: number, vs: number, ve: number) => void} */
  const triangleAttribute = (ns, ne, vs, ve) => {
    if (ne - ns !== 2 || bytes[ns] !== 118 /* v */) return;
    const corner = bytes[ns + 1] - 49; // 1, 2, 3
    if (corner >= 0 && corner < 3) abc[corner] = indexIn(bytes, vs, ve);
  };

  let p = bytes.indexOf(LT);
  while (p >= 0) {
    const c = bytes[p + 1];
    if (c === 33 /* ! */ || c === 63 /* ? */) {
      p = endOfMarkup(bytes, p);
    } else if (c === SLASH) {
      const { name } = nameAt(bytes, p + 2);
      if (name === 'object') object = null;
      else if (name === 'mesh') inMesh = false;
      else if (name === 'vertices') inVertices = false;
      else if (name === 'triangles') inTriangles = false;
      else if (name === 'components') inComponents = false;
      else if (name === 'build') inBuild = false;
      p += 2;
    } else {
      const { name, end } = nameAt(bytes, p + 1);
      if (name === 'vertex' && inVertices && object) {
        xyz[0] = xyz[1] = xyz[2] = NaN;
        p = eachAttribute(bytes, end, vertexAttribute);
        const at = object.vertexCount * 3;
        object.vertices = /** @type {Float32Array} */ (grown(object.vertices, at + 3));
        object.vertices[at] = xyz[0];
        object.vertices[at + 1] = xyz[1];
        object.vertices[at + 2] = xyz[2];
        object.vertexCount++;
      } else if (name === 'triangle' && inTriangles && object) {
        abc[0] = abc[1] = abc[2] = -1;
        p = eachAttribute(bytes, end, triangleAttribute);
        const at = object.triangleCount * 3;
        object.corners = /** @type {Uint32Array} */ (grown(object.corners, at + 3));
        // -1 becomes a number past every vertex, refused when the triangle is built.
        object.corners[at] = abc[0];
        object.corners[at + 1] = abc[1];
        object.corners[at + 2] = abc[2];
        object.triangleCount++;
      } else if (name === 'object') {
        const tag = readTag(bytes, p);
        const fresh = newObject();
        objects.set(tag.attributes.get('id') ?? '', fresh);
        object = tag.selfClosing ? null : fresh;
        inMesh = inVertices = inTriangles = inComponents = false;
      } else if (name === 'mesh' || name === 'vertices' || name === 'triangles' || name === 'components' ||
        name === 'build') {
        const open = !readTag(bytes, p).selfClosing;
        if (name === 'mesh' && object) {
          object.hasMesh = true;
          inMesh = open;
        } else if (name === 'vertices') inVertices = open && inMesh;
        else if (name === 'triangles') inTriangles = open && inMesh;
        else if (name === 'components') inComponents = open && !inMesh;
        else inBuild = open;
      } else if (name === 'component' && inComponents && object) {
        object.components.push(placementAt(bytes, p));
      } else if (name === 'item' && inBuild && items) {
        items.push(placementAt(bytes, p));
      }
      p += 1;
    }
    if (p < 0) break;
    p = bytes.indexOf(LT, p);
  }
}

/**
 * The build's triangles as one soup: 9 floats per triangle, in the model's
 * unit times `scale`, in the order of the build items and their components.
 * @param {{ name: string, data: Uint8Array }[]} parts the root model part first
 * @param {number} scale
 * @returns {Float32Array}
 */
export function threeMfTriangles(parts, scale) {
  /** @type {Map<string, MeshObject>} */
  const objects = new Map();
  /** @type {{ objectId: string, transform: Affine | null }[]} */
  const items = [];
  for (const part of parts.slice(1)) readPart(part.data, objects, null);
  readPart(parts[0].data, objects, items);

  /** @type {Map<string, number>} */
  const counts = new Map();
  /** @param {string} id @returns {number} */
  const trianglesOf = (id) => {
    const known = counts.get(id);
    if (known !== undefined) return known;
    const object = objects.get(id);
    if (!object) throw broken('un composant renvoie à l’objet ' + id.slice(0, 20) + ', qui n’existe pas');
    counts.set(id, 0);
    const count = object.hasMesh
      ? object.triangleCount
      : object.components.reduce((sum, component) => sum + trianglesOf(component.objectId), 0);
    counts.set(id, count);
    return count;
  };
  const total = items.reduce((sum, item) => sum + trianglesOf(item.objectId), 0);

  const out = new Float32Array(total * 9);
  let at = 0;
  /** @param {string} id @param {Affine} m */
  const emit = (id, m) => {
    const object = /** @type {MeshObject} */ (objects.get(id));
    if (!object.hasMesh) {
      for (const component of object.components) {
        emit(component.objectId, component.transform ? compose(m, component.transform) : m);
      }
      return;
    }
    const a0 = scale * m[0], a1 = scale * m[1], a2 = scale * m[2], a3 = scale * m[3];
    const b0 = scale * m[4], b1 = scale * m[5], b2 = scale * m[6], b3 = scale * m[7];
    const c0 = scale * m[8], c1 = scale * m[9], c2 = scale * m[10], c3 = scale * m[11];
    const { vertices, corners, vertexCount } = object;
    const end = object.triangleCount * 3;
    for (let k = 0; k < end; k++) {
      const v = corners[k];
      if (!(v < vertexCount)) {
        throw new ModelError('Ce fichier 3MF est abîmé : un de ses triangles renvoie à un sommet qui ' +
          'n’existe pas.');
      }
      const x = vertices[v * 3];
      const y = vertices[v * 3 + 1];
      const z = vertices[v * 3 + 2];
      out[at++] = a0 * x + a1 * y + a2 * z + a3;
      out[at++] = b0 * x + b1 * y + b2 * z + b3;
      out[at++] = c0 * x + c1 * y + c2 * z + c3;
    }
  };
  for (const item of items) emit(item.objectId, item.transform ? item.transform : IDENTITY);
  return out;
}
