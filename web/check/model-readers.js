// Turns the bytes of a model file into one triangle soup in millimetres, Z up.
// Three.js's loaders do the parsing; this module picks the loader, checks
// first what the loaders take on trust (so that a bad file gives a French
// ModelError, never a crash, a hang or a silently wrong shape), converts units
// and axes, and flattens every mesh, its world transform applied.
//
// Three.js is handed in rather than imported: the page, its worker and Node
// each load it from a different place.
import { formatCount, formatFileSize } from './french-numbers.js';
import { prepareGltf } from './gltf-checks.js';
import { ModelError } from './model-error.js';
import { prepare3mf } from './threemf-archive.js';
import { threeMfTriangles } from './threemf-mesh.js';

/** Files over this size are refused without being read; a 3MF part too, once inflated. */
export const MAX_FILE_BYTES = 1024 ** 3;
/** About a gigabyte of soup: more would not fit a browser tab's memory. */
export const MAX_TRIANGLES = 30_000_000;
export const FORMATS_READ = 'STL, 3MF, OBJ, GLB et glTF (données intégrées)';

/** @typedef {'STL' | 'OBJ' | '3MF' | 'GLB' | 'GLTF'} ModelFormat */

/** @type {Record<ModelFormat, string>} */
const LABELS = { STL: 'STL', OBJ: 'OBJ', '3MF': '3MF', GLB: 'GLB', GLTF: 'glTF' };

/** @type {Record<string, ModelFormat>} */
const BY_EXTENSION = { stl: 'STL', obj: 'OBJ', '3mf': '3MF', glb: 'GLB', gltf: 'GLTF' };

const STEP_MESSAGE = 'Le STEP se vérifie dans un logiciel de CAO : exporte un STL ou un 3MF depuis ce ' +
  'logiciel pour le vérifier ici.';

/**
 * Formats known by name and refused with a message of their own.
 * @type {Record<string, string>}
 */
const FOREIGN_EXTENSIONS = {
  step: 'STEP', stp: 'STEP', iges: 'IGES', igs: 'IGES', sldprt: 'SolidWorks', sldasm: 'SolidWorks',
  f3d: 'Fusion 360', ipt: 'Inventor', catpart: 'CATIA', x_t: 'Parasolid', sat: 'ACIS', fcstd: 'FreeCAD',
  dwg: 'DWG', dxf: 'DXF', skp: 'SketchUp', fbx: 'FBX', usdz: 'USDZ', usd: 'USD', usda: 'USD', usdc: 'USD',
  ply: 'PLY', dae: 'COLLADA', '3ds': '3DS', blend: 'Blender', max: '3ds Max', ma: 'Maya', mb: 'Maya',
  c4d: 'Cinema 4D', amf: 'AMF', x3d: 'X3D', wrl: 'VRML', vrml: 'VRML', off: 'OFF', '3dm': 'Rhino',
  scad: 'OpenSCAD', gcode: 'G-code', bgcode: 'G-code', png: 'PNG', jpg: 'JPEG', jpeg: 'JPEG', webp: 'WebP',
  gif: 'GIF', pdf: 'PDF', svg: 'SVG',
};
const CAD = new Set(['STEP', 'IGES', 'SolidWorks', 'Fusion ' +
  '360', 'Inventor', 'CATIA', 'Parasolid', 'ACIS', 'FreeCAD']);
const IMAGES = new Set(['PNG', 'JPEG', 'WebP', 'GIF', 'SVG']);
// ZIP archives that are not 3MF.
const FOREIGN_ZIPS = new Set(['usdz', 'fcstd', 'docx', 'xlsx', 'odt', 'jar', 'apk', 'epub']);

/** @param {Uint8Array} b @param {number} p */
const u32 = (b, p) => (b[p] | (b[p + 1] << 8) | (b[p + 2] << 16) | (b[p + 3] << 24)) >>> 0;

/**
 * @param {Uint8Array} bytes
 * @param {string} text ASCII
 * @param {number} [at]
 * @param {boolean} [anyCase]
 */
function startsWith(bytes, text, at = 0, anyCase = false) {
  if (at + text.length > bytes.length) return false;
  for (let i = 0; i < text.length; i++) {
    let c = bytes[at + i];
    if (anyCase && c >= 65 && c <= 90) c += 32;
    if (c !== text.charCodeAt(i)) return false;
  }
  return true;
}

/** @param {number} c */
const isSpace = (c) => c === 32 || (c >= 9 && c <= 13);

/**
 * Where the text starts, past a UTF-8 byte order mark and white space.
 * @param {Uint8Array} bytes
 */
function textStart(bytes) {
  let p = bytes[0] === 0xef && bytes[1] === 0xbb && bytes[2] === 0xbf ? 3 : 0;
  while (p < bytes.length && isSpace(bytes[p])) p++;
  return p;
}

/**
 * No control byte in the first kilobyte: text, whatever its encoding.
 * @param {Uint8Array} bytes
 */
function looksLikeText(bytes) {
  const end = Math.min(bytes.length, 1024);
  for (let i = 0; i < end; i++) {
    const c = bytes[i];
    if (c < 32 && !isSpace(c)) return false;
    if (c === 127) return false;
  }
  return end > 0;
}

/** @param {string | undefined} name */
function extensionOf(name) {
  const match = /\.([^./\\]+)$/.exec(name ?? '');
  return match ? match[1].toLowerCase() : '';
}

/**
 * A format that is not read here, told by its first bytes.
 * @param {Uint8Array} head
 * @returns {string | null}
 */
function foreignByContent(head) {
  const t = textStart(head);
  if (startsWith(head, 'ISO-10303-21', t)) return 'STEP';
  if (startsWith(head, 'Kaydara FBX Binary') || startsWith(head, '; FBX', t)) return 'FBX';
  if (startsWith(head, 'ply\n') || startsWith(head, 'ply\r\n')) return 'PLY';
  if (startsWith(head, 'PXR-USDC') || startsWith(head, '#usda', t)) return 'USD';
  if (startsWith(head, 'BLENDER')) return 'Blender';
  if (startsWith(head, '#VRML', t)) return 'VRML';
  if (startsWith(head, 'OFF', t) && isSpace(head[t + 3] ?? 0)) return 'OFF';
  if (startsWith(head, '\x89PNG')) return 'PNG';
  if (head[0] === 0xff && head[1] === 0xd8 && head[2] === 0xff) return 'JPEG';
  if (startsWith(head, 'GIF8')) return 'GIF';
  if (startsWith(head, 'RIFF') && startsWith(head, 'WEBP', 8)) return 'WebP';
  if (startsWith(head, '%PDF')) return 'PDF';
  if (head[t] === 60 /* < */) {
    const text = new TextDecoder().decode(head.subarray(t, t + 1024));
    if (/<COLLADA\b/.test(text)) return 'COLLADA';
    if (/<X3D\b/.test(text)) return 'X3D';
    if (/<amf\b/.test(text)) return 'AMF';
    if (/<svg\b/.test(text)) return 'SVG';
  }
  return null;
}

/**
 * The first line that says something starts with an OBJ statement.
 * @param {Uint8Array} head
 */
function looksLikeObj(head) {
  if (!looksLikeText(head)) return false;
  const lines = new TextDecoder().decode(head.subarray(0, 4096)).split('\n');
  for (const line of lines) {
    const trimmed = line.trim();
    if (!trimmed || trimmed.startsWith('#')) continue;
    return /^(v|vn|vt|vp|f|o|g|s|l|p|mtllib|usemtl)(\s|$)/.test(trimmed);
  }
  return false;
}

/**
 * Which reader a file needs: by its content first, then by its name.
 * @param {Uint8Array} head at least the first 512 bytes, or the whole file
 * @param {string} [name]
 * @returns {ModelFormat | null}
 */
export function detectModelFormat(head, name) {
  const extension = extensionOf(name);
  if (startsWith(head, 'glTF')) return 'GLB';
  if (startsWith(head, 'PK\x03\x04') || startsWith(head, 'PK\x05\x06')) {
    return FOREIGN_ZIPS.has(extension) ? null : '3MF';
  }
  if (head.length >= 84 && 84 + 50 * u32(head, 80) === head.length) return 'STL';
  if (foreignByContent(head)) return null;
  const t = textStart(head);
  if (startsWith(head, 'solid', t, true)) return 'STL';
  if (head[t] === 123 /* { */ && looksLikeText(head)) {
    const text = new TextDecoder().decode(head.subarray(t, t + 4096));
    if (/"(asset|accessors|bufferViews|buffers|meshes|nodes|scenes?)"\s*:/.test(text)) return 'GLTF';
  }
  if (looksLikeObj(head)) return 'OBJ';
  return BY_EXTENSION[extension] ?? null;
}

/**
 * The message for a file in a 3D or CAD format that is not read here, told by
 * its content or its name; null when it is not recognised as one. Meant for
 * files for which detectModelFormat gave null.
 * @param {Uint8Array} head
 * @param {string} [name]
 * @returns {string | null}
 */
export function unsupportedFormatMessage(head, name) {
  const extension = extensionOf(name);
  const format = foreignByContent(head) ??
    (Object.hasOwn(FOREIGN_EXTENSIONS, extension) ? FOREIGN_EXTENSIONS[extension] : null);
  if (!format) return null;
  if (format === 'STEP') return STEP_MESSAGE;
  if (CAD.has(format)) {
    return 'Le format ' + format + ' se vérifie dans un logiciel de CAO : exporte un STL ou un 3MF depuis ' +
      'ce logiciel pour le vérifier ici.';
  }
  if (IMAGES.has(format)) {
    return 'Ce fichier est une image (' + format + '), pas un modèle 3D : demande à ton IA le fichier du ' +
      'modèle, dans un des formats lus (' + FORMATS_READ + ').';
  }
  if (format === 'PDF') {
    return 'Ce fichier est un document PDF, pas un modèle 3D : demande à ton IA le fichier du modèle, dans ' +
      'un des formats lus (' + FORMATS_READ + ').';
  }
  if (format === 'OpenSCAD') {
    return 'Ce fichier est un programme OpenSCAD, pas encore un modèle : ouvre-le dans OpenSCAD et exporte ' +
      'un STL ou un 3MF pour le vérifier ici.';
  }
  if (format === 'G-code') {
    return 'Ce fichier est du G-code, déjà préparé pour une imprimante : vérifie plutôt le modèle dont il ' +
      'est tiré, dans un des formats lus (' + FORMATS_READ + ').';
  }
  return 'Le format ' + format + ' n’est pas lu ici : exporte le modèle dans un des formats lus ' +
    '(' + FORMATS_READ + ').';
}

/**
 * Refuses an empty file, or one over MAX_FILE_BYTES, before it is read.
 * @param {number} byteLength
 */
export function checkFileSize(byteLength) {
  if (byteLength === 0) throw new ModelError('Ce fichier est vide : il ne contient aucun triangle.');
  if (byteLength > MAX_FILE_BYTES) {
    const limit = formatFileSize(MAX_FILE_BYTES);
    throw new ModelError('Ce fichier pèse ' + formatFileSize(byteLength) + ' : les modèles sont lus ' +
      'jusqu’à ' + limit + '. Demande à ton IA un maillage plus léger.');
  }
}

/** @param {string} label */
const noTriangle = (label) => new ModelError('Ce fichier ' + label + ' ne contient aucun triangle : il n’y ' +
  'a rien à vérifier.');

/** @param {string} label */
const unreadable = (label) => new ModelError('Ce fichier ' + label + ' n’a pas pu être lu : il est abîmé, ' +
  'ou d’une variante du format qui n’est pas lue ici.');

/**
 * @typedef {object} ThreeKit the parts of Three.js the readers use
 * @property {new () => { parse(data: ArrayBuffer): any }} [STLLoader] for STL
 *   (three/examples/jsm/loaders/STLLoader.js)
 * @property {new () => { parse(text: string): any }} [OBJLoader] for OBJ
 *   (three/examples/jsm/loaders/OBJLoader.js)
 * @property {new () => GltfLoaderLike} [GLTFLoader] for GLB and glTF
 *   (three/examples/jsm/loaders/GLTFLoader.js)
 * @property {{ Inflate: any }} [fflate] for 3MF: the module
 *   three/examples/jsm/libs/fflate.module.js (its Inflate is used)
 */

/**
 * @typedef {object} GltfLoaderLike
 * @property {(plugin: (parser: any) => object) => void} register
 * @property {(json: object, path: string) => Promise<any>} parseAsync
 */

/** @type {Record<ModelFormat, (keyof ThreeKit)[]>} */
const NEEDS = {
  STL: ['STLLoader'],
  OBJ: ['OBJLoader'],
  '3MF': ['fflate'],
  GLB: ['GLTFLoader'],
  GLTF: ['GLTFLoader'],
};

/**
 * Reads a model file into a triangle soup: 9 floats per triangle, in
 * millimetres, Z up.
 * @param {ArrayBuffer} buffer the whole file
 * @param {string} name the file's name, for its extension
 * @param {ThreeKit} three the loaders the file's format needs
 * @param {{ onProgress?: (fraction: number) => void }} [options]
 * @returns {Promise<{ format: ModelFormat, positions: Float32Array }>}
 *   rejects with a ModelError, in French, when the file cannot be read
 */
export async function readModel(buffer, name, three, { onProgress } = {}) {
  const bytes = new Uint8Array(buffer);
  checkFileSize(bytes.length);
  const format = detectModelFormat(bytes, name);
  if (!format) {
    throw new ModelError(unsupportedFormatMessage(bytes, name) ??
      'Ce fichier n’est pas un modèle 3D lu ici : les formats lus sont ' + FORMATS_READ + '.');
  }
  for (const need of NEEDS[format]) {
    if (!three || !three[need]) throw new TypeError('readModel: ' + need + ' is needed to read ' + format);
  }
  const progress = typeof onProgress === 'function' ? onProgress : () => {};
  const label = LABELS[format];
  let positions;
  try {
    if (format === 'STL') positions = readStl(bytes, three);
    else if (format === 'OBJ') positions = readObj(bytes, three);
    else if (format === '3MF') positions = read3mf(bytes, three, progress);
    else positions = await readGltf(bytes, three, format === 'GLB', progress);
  } catch (error) {
    if (error instanceof ModelError) throw error;
    // Whatever a loader throws on a file that passed the checks, or memory
    // running out on a big one.
    const wrapped = error instanceof RangeError
      ? new ModelError('Ce fichier ' + label + ' n’a pas pu être lu : il est trop lourd pour la mémoire ' +
        'disponible, ou abîmé.')
      : unreadable(label);
    wrapped.cause = error;
    throw wrapped;
  }
  progress(1);
  return { format, positions };
}

// ---------------------------------------------------------------- STL

/**
 * @param {Uint8Array} bytes
 * @param {ThreeKit} three
 */
function readStl(bytes, three) {
  const length = bytes.length;
  if (length >= 84) {
    const count = u32(bytes, 80);
    const expected = 84 + 50 * count;
    // Binary by its size even when its header starts with "solid".
    if (expected === length) return readBinaryStl(bytes, count, three);
    if (!looksLikeText(bytes)) {
      if (expected > length) {
        const held = Math.floor((length - 84) / 50);
        throw new ModelError('Ce fichier STL binaire annonce ' + formatCount(count) +
          ' triangles mais n’en contient que ' + formatCount(held) + ' : il est tronqué ou abîmé.');
      }
      // Bytes after the last triangle are left, as other readers leave them.
      return readBinaryStl(bytes.subarray(0, expected), count, three);
    }
  } else if (!looksLikeText(bytes)) {
    throw new ModelError('Ce fichier STL est trop court pour contenir un seul triangle : il est tronqué ou ' +
      'abîmé.');
  }
  return readAsciiStl(bytes, three);
}

/** @param {Uint8Array} bytes */
function ownBuffer(bytes) {
  return bytes.byteOffset === 0 && bytes.byteLength === bytes.buffer.byteLength
    ? /** @type {ArrayBuffer} */ (bytes.buffer)
    : bytes.slice().buffer;
}

/**
 * @param {Uint8Array} bytes
 * @param {number} count
 * @param {ThreeKit} three
 */
function readBinaryStl(bytes, count, three) {
  if (!count) throw noTriangle('STL');
  if (count > MAX_TRIANGLES) throw tooManyTriangles('STL');
  const STLLoader = /** @type {NonNullable<ThreeKit['STLLoader']>} */ (three.STLLoader);
  const geometry = new STLLoader().parse(ownBuffer(bytes));
  const positions = geometry.getAttribute('position').array;
  if (!(positions instanceof Float32Array) || positions.length !== count * 9) throw unreadable('STL');
  return checkFinite(positions, 'STL');
}

// Bytes asked of the file at a time: the decoded triangles are welded while
// the next ones are read.
const STREAM_CHUNK = 1 << 20;
const STL_RECORD = 50;

/**
 * A binary STL read as it streams in, its triangles handed over in batches as
 * they are decoded, so that the caller measures them while the rest of the
 * file is read. It needs neither the whole file in memory nor three.js's
 * loader, which builds normals that nothing here uses: on the files of
 * millions of triangles that the services send, that was a third of the
 * check's time. Null when the file is no binary STL of exactly its size;
 * readModel reads it then, and says what is wrong with it.
 * @param {Blob} file
 * @param {(batch: Float32Array, count: number, total: number) => void} onBatch
 *   called with each batch of `count` triangles, 9 floats each from the
 *   batch's start, the triangles in the file's order; the batch's memory is
 *   used again for the next one
 * @param {Uint8Array} [head] the file's first bytes (4 KiB), when the caller has read them already
 * @returns {Promise<number | null>} how many triangles were handed over
 */
export async function streamBinaryStl(file, onBatch, head) {
  checkFileSize(file.size);
  if (!head || head.length < Math.min(file.size, 84)) head = new Uint8Array(await file.slice(0, 4096).arrayBuffer());
  if (head.length < 84) return null;
  // Its size makes it a binary STL, as it does for detectModelFormat given
  // the whole file, unless its first bytes say otherwise.
  const count = u32(head, 80);
  if (84 + STL_RECORD * count !== file.size) return null;
  const format = detectModelFormat(head, typeof File !== 'undefined' && file instanceof File ? file.name : '');
  if (format && format !== 'STL') return null;
  if (!count) throw noTriangle('STL');
  if (count > MAX_TRIANGLES) throw tooManyTriangles('STL');

  const stream = file.slice(84).stream();
  /** @type {any} */
  let reader;
  let byob = true;
  try {
    // Into one buffer over and over, rather than a fresh one per piece.
    reader = stream.getReader({ mode: 'byob' });
  } catch {
    reader = stream.getReader();
    byob = false;
  }
  // The bytes of a record cut by the end of a piece wait at the start.
  let staging = new Uint8Array(STREAM_CHUNK + STL_RECORD);
  // The decoded corners of a piece, as bit patterns: small enough to stay in
  // the processor's cache while they are welded, where the whole soup would
  // be fresh memory, slow to come by, written once and read once.
  let batch = new Int32Array(9 * Math.floor(staging.length / STL_RECORD));
  let waiting = 0;
  let done = 0;
  try {
    // Read up to the last triangle, and no further: the end of a file's
    // stream is not always reported to a read already waiting for more.
    while (done < count) {
      let piece;
      if (byob) {
        const { value, done: ended } = await reader.read(new Uint8Array(staging.buffer, waiting, STREAM_CHUNK));
        if (ended || !value) break;
        staging = new Uint8Array(value.buffer);
        piece = value.byteLength;
      } else {
        const { value, done: ended } = await reader.read();
        if (ended || !value) break;
        if (waiting + value.byteLength > staging.length) {
          const larger = new Uint8Array(waiting + value.byteLength + STL_RECORD);
          larger.set(staging.subarray(0, waiting));
          staging = larger;
          batch = new Int32Array(9 * Math.floor(staging.length / STL_RECORD));
        }
        staging.set(value, waiting);
        piece = value.byteLength;
      }
      const held = waiting + piece;
      const records = Math.min(Math.floor(held / STL_RECORD), count - done);
      if (!decodeRecords(new DataView(staging.buffer, 0, held), records, batch)) throw nonFinite('STL');
      done += records;
      waiting = held - records * STL_RECORD;
      staging.copyWithin(0, records * STL_RECORD, held);
      if (records > 0) onBatch(new Float32Array(batch.buffer, 0, 9 * records), records, count);
    }
  } finally {
    reader.cancel().catch(() => {});
    reader.releaseLock();
  }
  // The file changed while it was read.
  if (done !== count) throw unreadable('STL');
  return count;
}

/**
 * Copies the corners of the binary STL records at the start of `view` into
 * `out`, as bit patterns, little-endian like the file.
 * @param {DataView} view
 * @param {number} records
 * @param {Int32Array} out
 * @returns {boolean} false at a coordinate that is not finite
 */
function decodeRecords(view, records, out) {
  for (let r = 0, from = 12, o = 0; r < records; r++, from += STL_RECORD) {
    for (let k = 0; k < 36; k += 4, o++) {
      const word = view.getInt32(from + k, true);
      if ((word & 0x7f800000) === 0x7f800000) return false;
      out[o] = word;
    }
  }
  return true;
}

/**
 * Checks that the text is an ASCII STL the loader will read whole: keywords
 * in order, three vertices to a facet, numbers only where numbers go.
 * @param {Uint8Array} bytes
 * @returns {{ start: number, triangles: number, upperCase: boolean }}
 */
export function checkAsciiStl(bytes) {
  const n = bytes.length;
  let p = bytes[0] === 0xef && bytes[1] === 0xbb && bytes[2] === 0xbf ? 3 : 0;
  let line = 1;
  let tokenStart = 0;
  let tokenEnd = 0;
  let pending = false;
  let upperCase = false;

  const next = () => {
    if (pending) {
      pending = false;
      return true;
    }
    while (p < n && isSpace(bytes[p])) {
      if (bytes[p] === 10) line++;
      p++;
    }
    if (p >= n) return false;
    tokenStart = p;
    while (p < n && !isSpace(bytes[p])) p++;
    tokenEnd = p;
    return true;
  };
  /** @param {string} word lower case */
  const is = (word) => {
    if (tokenEnd - tokenStart !== word.length) return false;
    let upper = false;
    for (let i = 0; i < word.length; i++) {
      let c = bytes[tokenStart + i];
      if (c >= 65 && c <= 90) {
        c += 32;
        upper = true;
      }
      if (c !== word.charCodeAt(i)) return false;
    }
    if (upper) upperCase = true;
    return true;
  };
  const token = () =>
    new TextDecoder().decode(bytes.subarray(tokenStart, Math.min(tokenEnd, tokenStart + 24)));
  const truncated = () => new ModelError('Ce fichier STL texte s’arrête en cours de route ' +
    '(ligne ' + formatCount(line) +
    ') : il est tronqué.');
  // A word cut by the end of the file is a sign of truncation, not of damage.
  const cut = () => tokenEnd === n && !isSpace(bytes[n - 1] ?? 32);
  /** @param {string} expected */
  const unexpected = (expected) => (cut() ? truncated() : new ModelError('Ce fichier STL texte est abîmé : ' +
    'à la ligne ' + formatCount(line) + ', « ' + token() + ' » se trouve là où « ' + expected +
    ' » était attendu.'));
  /** @param {string} word */
  const expect = (word) => {
    if (!next()) throw truncated();
    if (!is(word)) throw unexpected(word);
  };
  const number = () => {
    if (!next()) throw truncated();
    if (isNumberToken(bytes, tokenStart, tokenEnd)) return;
    if (cut()) throw truncated();
    const text = token();
    if (/^[+-]?(nan|inf)/i.test(text)) {
      throw new ModelError('Ce fichier STL texte contient une valeur « ' + text + ' » à la ' +
        'ligne ' + formatCount(line) +
        ' : ce n’est pas un nombre, le modèle est abîmé.');
    }
    throw new ModelError('Ce fichier STL texte est abîmé : à la ligne ' + formatCount(line) + ', « ' + text +
      ' » n’est pas un nombre.');
  };
  // A solid's name runs to the end of its line.
  const skipName = () => {
    const nameLine = line;
    while (next()) {
      if (line !== nameLine || is('facet') || is('endsolid')) {
        pending = true;
        return;
      }
    }
  };

  if (!next() || !is('solid')) {
    throw new ModelError('Ce fichier n’est ni un STL binaire ni un STL texte : un STL texte commence par « ' +
      'solid ».');
  }
  const start = tokenStart;
  skipName();
  let triangles = 0;
  let open = true;
  while (next()) {
    if (open && is('facet')) {
      if (!next()) throw truncated();
      if (is('normal')) {
        number();
        number();
        number();
        if (!next()) throw truncated();
      }
      if (!is('outer')) throw unexpected('outer loop');
      expect('loop');
      const facetLine = line;
      let vertices = 0;
      for (;;) {
        if (!next()) throw truncated();
        if (is('endloop')) break;
        if (!is('vertex')) throw unexpected('vertex');
        number();
        number();
        number();
        vertices++;
      }
      if (vertices !== 3) {
        throw new ModelError('Ce fichier STL texte est abîmé : la facette de la ' +
          'ligne ' + formatCount(facetLine) + ' a ' +
          formatCount(vertices) + (vertices > 1 ? ' sommets' : ' sommet') + ' au lieu de 3.');
      }
      expect('endfacet');
      triangles++;
    } else if (open && is('endsolid')) {
      open = false;
      skipName();
    } else if (!open && is('solid')) {
      open = true;
      skipName();
    } else {
      throw unexpected(open ? 'facet' : 'solid');
    }
  }
  if (open) {
    throw new ModelError('Ce fichier STL texte s’arrête avant « endsolid » : il est tronqué.');
  }
  return { start, triangles, upperCase };
}

/**
 * A decimal number as the STL loader's pattern reads it: sign, digits, point,
 * exponent; never "nan" or "inf".
 * @param {Uint8Array} b
 * @param {number} s
 * @param {number} e
 */
function isNumberToken(b, s, e) {
  let i = s;
  if (b[i] === 43 || b[i] === 45) i++;
  let digits = 0;
  while (i < e && b[i] >= 48 && b[i] <= 57) (i++, digits++);
  if (i < e && b[i] === 46) {
    i++;
    while (i < e && b[i] >= 48 && b[i] <= 57) (i++, digits++);
  }
  if (!digits) return false;
  if (i < e && (b[i] === 101 || b[i] === 69)) {
    i++;
    if (b[i] === 43 || b[i] === 45) i++;
    let exponent = 0;
    while (i < e && b[i] >= 48 && b[i] <= 57) (i++, exponent++);
    if (!exponent) return false;
  }
  return i === e;
}

/**
 * @param {Uint8Array} bytes
 * @param {ThreeKit} three
 */
function readAsciiStl(bytes, three) {
  const { start, triangles, upperCase } = checkAsciiStl(bytes);
  if (!triangles) throw noTriangle('STL');
  if (triangles > MAX_TRIANGLES) throw tooManyTriangles('STL');
  // The loader looks for "solid" in the first bytes only, and for its
  // keywords in lower case. (A facet takes more than the 84 bytes under which
  // it would take the text for a truncated binary file.)
  let text = bytes.subarray(start);
  if (upperCase) {
    text = text.slice();
    for (let i = 0; i < text.length; i++) if (text[i] >= 65 && text[i] <= 90) text[i] += 32;
  }
  const STLLoader = /** @type {NonNullable<ThreeKit['STLLoader']>} */ (three.STLLoader);
  const geometry = new STLLoader().parse(ownBuffer(text));
  const positions = geometry.getAttribute('position').array;
  if (!(positions instanceof Float32Array) || positions.length !== triangles * 9) throw unreadable('STL');
  return checkFinite(positions, 'STL');
}

// ---------------------------------------------------------------- OBJ

/**
 * One pass over the bytes, as the OBJ loader splits them into lines: counts
 * the vertices, and checks every face's vertex indices against the vertices
 * read so far (a negative index counts back from them).
 * @param {Uint8Array} bytes
 * @returns {{ vertices: number, triangles: number }}
 */
export function checkObj(bytes) {
  const n = bytes.length;
  let p = 0;
  let line = 1;
  let vertices = 0;
  let triangles = 0;

  // A backslash before the end of a line joins it to the next.
  const joinLength = (/** @type {number} */ at) => (bytes[at] !== 92 ? 0
    : bytes[at + 1] === 10 ? 2 : bytes[at + 1] === 13 && bytes[at + 2] === 10 ? 3 : 0);
  const skipBlanks = () => {
    for (;;) {
      const c = bytes[p];
      if (c === 10 || p >= n) return;
      if (isSpace(c)) {
        p++;
        continue;
      }
      const join = joinLength(p);
      if (!join) return;
      p += join;
      line++;
    }
  };
  const tokenEnd = () => {
    let e = p;
    while (e < n && !isSpace(bytes[e]) && !joinLength(e)) e++;
    return e;
  };
  const skipLine = () => {
    while (p < n && bytes[p] !== 10) {
      const join = joinLength(p);
      if (join) {
        p += join;
        line++;
      } else p++;
    }
  };
  const text = (/** @type {number} */ s, /** @type {number} */ e) =>
    new TextDecoder().decode(bytes.subarray(s, Math.min(e, s + 24)));

  while (p < n) {
    skipBlanks();
    const c = bytes[p];
    if (c === 118 /* v */ && (isSpace(bytes[p + 1]) || p + 1 >= n || joinLength(p + 1))) {
      p++;
      const vertexLine = line;
      for (let k = 0; k < 3; k++) {
        skipBlanks();
        const e = tokenEnd();
        if (e === p || !isNumberToken(bytes, p, e)) {
          throw new ModelError('Ce fichier OBJ est abîmé : le sommet de la ligne ' + formatCount(vertexLine) +
            ' n’a pas trois coordonnées lisibles' + (e > p ? ' (« ' + text(p, e) + ' »)' : '') + '.');
        }
        p = e;
      }
      vertices++;
    } else if (c === 102 /* f */) {
      p++;
      const faceLine = line;
      let corners = 0;
      for (;;) {
        skipBlanks();
        if (p >= n || bytes[p] === 10) break;
        const e = tokenEnd();
        checkFaceIndex(p, e, faceLine, vertices);
        corners++;
        p = e;
      }
      if (corners >= 3) triangles += corners - 2;
    }
    skipLine();
    if (p < n) {
      p++;
      line++;
    }
  }
  return { vertices, triangles };

  /**
   * @param {number} s
   * @param {number} e
   * @param {number} faceLine
   * @param {number} count vertices read so far
   */
  function checkFaceIndex(s, e, faceLine, count) {
    let i = s;
    const negative = bytes[i] === 45;
    if (negative || bytes[i] === 43) i++;
    let value = 0;
    let digits = 0;
    while (i < e && bytes[i] >= 48 && bytes[i] <= 57) {
      if (digits < 16) value = value * 10 + bytes[i] - 48;
      i++;
      digits++;
    }
    if (!digits || (i < e && bytes[i] !== 47 /* / */)) {
      throw new ModelError('Ce fichier OBJ est abîmé : à la ligne ' + formatCount(faceLine) + ', ' +
        '« ' + text(s, e) +
        ' » n’est pas un numéro de sommet.');
    }
    if (value === 0) {
      throw new ModelError('Ce fichier OBJ est abîmé : la face de la ligne ' + formatCount(faceLine) +
        ' utilise le sommet 0, alors qu’un OBJ compte ses sommets à partir de 1.');
    }
    if (value > count) {
      throw new ModelError('Ce fichier OBJ est abîmé : la face de la ' +
        'ligne ' + formatCount(faceLine) + ' utilise le sommet ' +
        (negative ? '-' : '') + formatCount(value) + ', alors que seuls ' + formatCount(count) +
        ' sommets sont définis avant elle.');
    }
  }
}

/**
 * @param {Uint8Array} bytes
 * @param {ThreeKit} three
 */
function readObj(bytes, three) {
  const { vertices, triangles } = checkObj(bytes);
  if (!triangles) {
    if (vertices) {
      throw new ModelError('Ce fichier OBJ ' +
        'contient ' + formatCount(vertices) + (vertices > 1 ? ' sommets' : ' sommet') +
        ' mais aucune face : il n’a aucun triangle à vérifier.');
    }
    throw noTriangle('OBJ');
  }
  if (triangles > MAX_TRIANGLES) throw tooManyTriangles('OBJ');
  const OBJLoader = /** @type {NonNullable<ThreeKit['OBJLoader']>} */ (three.OBJLoader);
  const group = new OBJLoader().parse(new TextDecoder().decode(bytes));
  const positions = flattenScene(group, { scale: 1, yUp: false, label: 'OBJ' });
  if (positions.length !== triangles * 9) throw unreadable('OBJ');
  return positions;
}

// ---------------------------------------------------------------- 3MF and glTF

/**
 * @param {Uint8Array} bytes
 * @param {ThreeKit} three
 * @param {(fraction: number) => void} progress
 */
function read3mf(bytes, three, progress) {
  const fflate = /** @type {NonNullable<ThreeKit['fflate']>} */ (three.fflate);
  const { parts, scale } = prepare3mf(bytes, /** @type {any} */ (fflate), {
    maxPartBytes: MAX_FILE_BYTES,
    maxTotalBytes: 2 * MAX_FILE_BYTES,
    maxTriangles: MAX_TRIANGLES,
  });
  // Inflating and checking the parts takes about half the time, reading their triangles the rest.
  progress(0.5);
  const positions = threeMfTriangles(parts, scale);
  if (!positions.length) throw noTriangle('3MF');
  return checkFinite(positions, '3MF');
}

/**
 * @param {Uint8Array} bytes
 * @param {ThreeKit} three
 * @param {boolean} binary
 * @param {(fraction: number) => void} progress
 */
async function readGltf(bytes, three, binary, progress) {
  const label = binary ? 'GLB' : 'glTF';
  const prepared = prepareGltf(bytes, { binary, maxTriangles: MAX_TRIANGLES });
  if (!prepared.triangles) throw noTriangle(label);
  progress(0.3);
  const GLTFLoader = /** @type {NonNullable<ThreeKit['GLTFLoader']>} */ (three.GLTFLoader);
  const loader = new GLTFLoader();
  // Buffer views come from the checked bytes: no URI is ever fetched.
  loader.register(() => ({
    name: 'checked_buffer_views',
    loadBufferView: (/** @type {number} */ index) => Promise.resolve(prepared.loadBufferView(index)),
  }));
  const gltf = await loader.parseAsync(prepared.json, '');
  progress(0.8);
  // glTF is in metres, Y up.
  const positions = flattenScene(gltf.scene, { scale: 1000, yUp: true, label });
  if (positions.length !== prepared.triangles * 9) throw unreadable(label);
  return positions;
}

// ---------------------------------------------------------------- the soup

/** @param {string} label */
const tooManyTriangles = (label) => new ModelError('Ce fichier ' + label + ' compte plus de ' +
  formatCount(MAX_TRIANGLES) + ' triangles : c’est trop pour être vérifié ici. Demande à ton IA un ' +
    'maillage plus léger.');

/**
 * @param {Float32Array} positions
 * @param {string} label
 */
function checkFinite(positions, label) {
  for (let i = 0; i < positions.length; i++) {
    const v = positions[i];
    // NaN and infinities are the values for which v - v is not 0.
    if (v - v !== 0) throw nonFinite(label);
  }
  return positions;
}

/** @param {string} label */
function nonFinite(label) {
  return new ModelError('Ce fichier ' + label + ' est illisible : certaines coordonnées ne sont pas des ' +
    'nombres (ou sont démesurées).');
}

/**
 * Every mesh under `root`, its world transform (and each instance's) applied,
 * as one triangle soup: 9 floats per triangle, scaled to millimetres, and
 * turned to Z up when the model is Y up, as (x, y, z) → (x, −z, y).
 * @param {any} root a Three.js Object3D
 * @param {{ scale: number, yUp: boolean, label: string }} options
 * @returns {Float32Array}
 */
export function flattenScene(root, { scale, yUp, label }) {
  root.updateMatrixWorld(true);
  /** @type {any[]} */
  const meshes = [];
  let total = 0;
  root.traverse((/** @type {any} */ object) => {
    const position = object.isMesh ? object.geometry?.attributes?.position : undefined;
    if (!position) return;
    const corners = object.geometry.index ? object.geometry.index.count : position.count;
    if (corners % 3) throw unreadable(label);
    total += (corners / 3) * (object.isInstancedMesh ? object.count : 1);
    meshes.push(object);
  });
  if (total > MAX_TRIANGLES) throw tooManyTriangles(label);
  if (!total) throw noTriangle(label);
  const out = new Float32Array(total * 9);
  let at = 0;
  for (const mesh of meshes) {
    const world = mesh.matrixWorld.elements;
    if (mesh.isInstancedMesh) {
      const instances = mesh.instanceMatrix.array;
      for (let i = 0; i < mesh.count; i++) {
        at = writeMesh(mesh.geometry, multiply(world, instances, i * 16), scale, yUp, out, at, label);
      }
    } else {
      at = writeMesh(mesh.geometry, world, scale, yUp, out, at, label);
    }
  }
  return checkFinite(out, label);
}

/**
 * Column-major a × b, b read from `array` at `offset`.
 * @param {ArrayLike<number>} a
 * @param {ArrayLike<number>} array
 * @param {number} offset
 */
function multiply(a, array, offset) {
  const out = new Array(16);
  for (let c = 0; c < 4; c++) {
    for (let r = 0; r < 4; r++) {
      let sum = 0;
      for (let k = 0; k < 4; k++) sum += a[k * 4 + r] * array[offset + c * 4 + k];
      out[c * 4 + r] = sum;
    }
  }
  return out;
}

const IDENTITY = [1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1];

/**
 * @param {any} geometry
 * @param {ArrayLike<number>} m column-major world matrix
 * @param {number} s
 * @param {boolean} yUp
 * @param {Float32Array} out
 * @param {number} at
 * @param {string} label
 * @returns {number} where the next triangle goes
 */
function writeMesh(geometry, m, s, yUp, out, at, label) {
  const position = geometry.attributes.position;
  const index = geometry.index;
  const corners = index ? index.count : position.count;
  const plain = !position.isInterleavedBufferAttribute && !position.normalized && position.itemSize === 3;
  const array = plain ? position.array : null;

  if (!index && array instanceof Float32Array && s === 1 && !yUp && IDENTITY.every((v, i) => m[i] === v)) {
    out.set(array.subarray(0, corners * 3), at);
    return at + corners * 3;
  }
  // Rows of scale × axes × world, so that each coordinate is one dot product.
  const a0 = s * m[0], a1 = s * m[4], a2 = s * m[8], a3 = s * m[12];
  let b0 = s * m[1], b1 = s * m[5], b2 = s * m[9], b3 = s * m[13];
  let c0 = s * m[2], c1 = s * m[6], c2 = s * m[10], c3 = s * m[14];
  if (yUp) {
    [b0, b1, b2, b3, c0, c1, c2, c3] = [-c0, -c1, -c2, -c3, b0, b1, b2, b3];
  }
  const indices = index && !index.isInterleavedBufferAttribute ? index.array : null;
  const vertices = position.count;
  for (let k = 0; k < corners; k++) {
    const v = index ? (indices ? indices[k] : index.getX(k)) : k;
    if (!(v < vertices)) {
      throw new ModelError('Ce fichier ' + label + ' est abîmé : un de ses triangles renvoie à un sommet ' +
        'qui n’existe pas.');
    }
    let x, y, z;
    if (array) {
      x = array[v * 3];
      y = array[v * 3 + 1];
      z = array[v * 3 + 2];
    } else {
      x = position.getX(v);
      y = position.getY(v);
      z = position.getZ(v);
    }
    out[at++] = a0 * x + a1 * y + a2 * z + a3;
    out[at++] = b0 * x + b1 * y + b2 * z + b3;
    out[at++] = c0 * x + c1 * y + c2 * z + c3;
  }
  return at;
}
