// A 3MF archive checked before its model is read: the ZIP directory (a bomb
// is refused from its declared sizes, a lying size is caught while
// inflating), the model's unit, and components that include themselves, on
// which a reader would recurse without end, or that nest and repeat until
// their copies fill memory. What comes out is the model parts, inflated once.
import { formatCount, formatFileSize } from './french-numbers.js';
import { ModelError } from './model-error.js';

const GIB = 1024 ** 3;

/**
 * Millimetres per unit named by a 3MF model's `unit` attribute.
 * @type {Readonly<Record<string, number>>}
 */
export const UNIT_SCALES = Object.freeze({
  micron: 0.001,
  millimeter: 1,
  centimeter: 10,
  inch: 25.4,
  foot: 304.8,
  meter: 1000,
});

const NOT_3MF = 'Ce fichier ZIP n’est pas un 3MF : il ne contient pas de modèle 3D (3D/….model).';

/**
 * @typedef {object} ZipEntry
 * @property {string} name
 * @property {number} method 0 stored, 8 deflated
 * @property {number} compressedSize
 * @property {number} size declared uncompressed size
 * @property {number} dataOffset where the entry's data starts in the archive
 */

/** @param {Uint8Array} b @param {number} p */
const u16 = (b, p) => b[p] | (b[p + 1] << 8);
/** @param {Uint8Array} b @param {number} p */
const u32 = (b, p) => (b[p] | (b[p + 1] << 8) | (b[p + 2] << 16) | (b[p + 3] << 24)) >>> 0;
/** @param {Uint8Array} b @param {number} p */
const u64 = (b, p) => u32(b, p) + u32(b, p + 4) * 4294967296;

/** @param {string} detail */
function broken(detail) {
  return new ModelError('Cette archive 3MF est abîmée : ' + detail + '.');
}

/**
 * Reads the central directory as fflate does, zip64 included. Every entry's
 * declared size is held to `maxPartBytes`, and their sum to `maxTotalBytes`,
 * before a single byte is inflated.
 * @param {Uint8Array} bytes
 * @param {{ maxPartBytes?: number, maxTotalBytes?: number }} [limits]
 * @returns {ZipEntry[]}
 */
export function readZipDirectory(bytes, { maxPartBytes = GIB, maxTotalBytes = 2 * GIB } = {}) {
  const length = bytes.length;
  const isZip = length >= 4 && u32(bytes, 0) === 0x04034b50;
  let end = length - 22;
  // The end record sits in the last 64 KiB, behind an optional comment.
  while (end >= 0 && u32(bytes, end) !== 0x06054b50) {
    if (length - end > 65558) { end = -1; break; }
    end -= 1;
  }
  if (end < 0) {
    throw isZip ? broken('la fin de l’archive manque, le fichier est sans doute tronqué')
      : new ModelError('Ce fichier n’est pas une archive 3MF : un 3MF est un fichier ZIP, et celui-ci n’en ' +
        'est pas un.');
  }
  let count = u16(bytes, end + 8);
  let offset = u32(bytes, end + 16);
  let zip64 = end >= 20 && u32(bytes, end - 20) === 0x07064b50;
  if (zip64) {
    const record = u32(bytes, end - 12);
    zip64 = record + 56 <= length && u32(bytes, record) === 0x06064b50;
    if (zip64) {
      count = u32(bytes, record + 32);
      offset = u32(bytes, record + 48);
    }
  }
  if (count * 46 > length) throw broken('son répertoire annonce plus de fichiers qu’elle ne peut en ' +
    'contenir');

  /** @type {ZipEntry[]} */
  const entries = [];
  let total = 0;
  for (let i = 0; i < count; i++) {
    if (offset + 46 > length || u32(bytes, offset) !== 0x02014b50) {
      throw broken('son répertoire de fichiers est illisible');
    }
    const flags = u16(bytes, offset + 8);
    const method = u16(bytes, offset + 10);
    let compressedSize = u32(bytes, offset + 20);
    let size = u32(bytes, offset + 24);
    const nameLength = u16(bytes, offset + 28);
    const extraLength = u16(bytes, offset + 30);
    const commentLength = u16(bytes, offset + 32);
    let local = u32(bytes, offset + 42);
    const nameStart = offset + 46;
    const extraStart = nameStart + nameLength;
    const next = extraStart + extraLength + commentLength;
    if (next > length) throw broken('son répertoire de fichiers est tronqué');
    const name = decodeName(bytes.subarray(nameStart, extraStart), (flags & 2048) !== 0);

    const wideSize = size === 0xffffffff;
    const wideCompressed = compressedSize === 0xffffffff;
    const wideOffset = local === 0xffffffff;
    if (zip64 && (wideSize || wideCompressed || wideOffset)) {
      let found = false;
      for (let p = extraStart; p + 4 < extraStart + extraLength; p += 4 + u16(bytes, p + 2)) {
        if (u16(bytes, p) !== 1) continue;
        const field = p + 4;
        const fieldEnd = field + 8 * (Number(wideSize) + Number(wideCompressed) + Number(wideOffset));
        if (fieldEnd > extraStart + extraLength) break;
        if (wideCompressed) compressedSize = u64(bytes, field + 8 * Number(wideSize));
        if (wideSize) size = u64(bytes, field);
        if (wideOffset) local = u64(bytes, field + 8 * (Number(wideSize) + Number(wideCompressed)));
        found = true;
        break;
      }
      if (!found) throw broken('les tailles de « ' + name + ' » sont illisibles');
    }

    if (size > maxPartBytes) {
      throw new ModelError('Ce 3MF contient un fichier (« ' + name + ' ») qui ' +
        'ferait ' + formatFileSize(size) +
        ' une fois décompressé, au-delà de la limite de ' + formatFileSize(maxPartBytes) +
        ' : il est refusé sans être décompressé.');
    }
    total += size;
    if (total > maxTotalBytes) {
      throw new ModelError('Ce 3MF ferait plus de ' + formatFileSize(maxTotalBytes) +
        ' une fois décompressé : il est refusé sans être décompressé.');
    }
    if (local + 30 > length || u32(bytes, local) !== 0x04034b50) {
      throw broken('l’en-tête de « ' + name + ' » est introuvable');
    }
    const dataOffset = local + 30 + u16(bytes, local + 26) + u16(bytes, local + 28);
    if (dataOffset + compressedSize > length) {
      throw broken('les données de « ' + name + ' » dépassent la fin du fichier, il est sans doute tronqué');
    }
    entries.push({ name, method, compressedSize, size, dataOffset });
    offset = next;
  }
  return entries;
}

/**
 * @param {Uint8Array} raw
 * @param {boolean} utf8
 */
function decodeName(raw, utf8) {
  if (utf8) return new TextDecoder().decode(raw);
  let text = '';
  for (let i = 0; i < raw.length; i++) text += String.fromCharCode(raw[i]);
  return text;
}

// Deflate expands at most about a thousandfold: a bomb is stopped at most
// some 64 MB past its declared size.
const INFLATE_STEP = 65536;

/**
 * Inflates one entry, never past its declared size: the output is counted as
 * it comes, so a size that lies is caught before the data can fill memory.
 * @param {Uint8Array} bytes the archive
 * @param {ZipEntry} entry
 * @param {{ Inflate: new (ondata?: (chunk: Uint8Array, final: boolean) => void) => any }} fflate
 * @returns {Uint8Array}
 */
export function inflateZipEntry(bytes, entry, fflate) {
  const { name, method, compressedSize, size, dataOffset } = entry;
  const data = bytes.subarray(dataOffset, dataOffset + compressedSize);
  if (method === 0) {
    if (compressedSize !== size) throw broken('la taille de « ' + name + ' » ne correspond pas à son ' +
      'contenu');
    return data;
  }
  if (method !== 8) {
    throw new ModelError('Ce 3MF compresse « ' + name + ' » d’une façon que TIVAL ne lit pas (méthode ' +
      method + ') : réenregistre-le depuis ton logiciel.');
  }
  /** @type {Uint8Array[]} */
  const chunks = [];
  let total = 0;
  const inflater = new fflate.Inflate(function (chunk) {
    total += chunk.length;
    if (total > size) {
      throw new ModelError('Ce 3MF contient un fichier (« ' + name + ' ») qui se décompresse en plus que ' +
        'les ' + formatFileSize(size) + ' annoncés : il est refusé.');
    }
    if (chunk.length) chunks.push(chunk);
  });
  try {
    if (data.length === 0) inflater.push(data, true);
    for (let p = 0; p < data.length; p += INFLATE_STEP) {
      inflater.push(data.subarray(p, p + INFLATE_STEP), p + INFLATE_STEP >= data.length);
    }
  } catch (error) {
    if (error instanceof ModelError) throw error;
    throw broken('« ' + name + ' » ne se décompresse pas');
  }
  if (total !== size) throw broken('« ' + name + ' » ne fait pas la taille annoncée');
  if (chunks.length === 1) return chunks[0];
  const out = new Uint8Array(total);
  let at = 0;
  for (const chunk of chunks) {
    out.set(chunk, at);
    at += chunk.length;
  }
  return out;
}

/**
 * @typedef {object} ModelXmlSummary
 * @property {string | null} root local name of the root element
 * @property {string | null} unit the root's `unit` attribute
 * @property {boolean} complete whether the root element is closed
 * @property {Map<string, string[]>} objects object id → ids of its components' objects
 *   (none for an object with a mesh, whose components are left unread)
 * @property {Map<string, number>} meshTriangles object id → triangles of its mesh
 * @property {string[]} items object ids of the build items
 */

const LT = 60;
const GT = 62;

/**
 * Reads what the checks need from a 3MF model part: the root element, its
 * unit, each object's components and the build items. A byte scan, so that a
 * model part of hundreds of megabytes is never turned into a string here.
 * @param {Uint8Array} bytes
 * @returns {ModelXmlSummary}
 */
export function scanModelXml(bytes) {
  /** @type {ModelXmlSummary} */
  const summary = {
    root: null, unit: null, complete: false, objects: new Map(), meshTriangles: new Map(), items: [],
  };
  /** @type {string[] | null} */
  let current = null;
  let currentId = '';
  let triangles = -1;
  let p = bytes.indexOf(LT);
  while (p >= 0) {
    const c = bytes[p + 1];
    if (c === 33 /* ! */ || c === 63 /* ? */) {
      p = endOfMarkup(bytes, p);
    } else if (c === 47 /* / */) {
      const name = localName(bytes, p + 2);
      if (name === summary.root) summary.complete = true;
      if (name === 'object') {
        if (current && triangles >= 0) {
          summary.meshTriangles.set(currentId, triangles);
          current.length = 0;
        }
        current = null;
        triangles = -1;
      }
      p += 2;
    } else {
      const name = localName(bytes, p + 1);
      if (name === 'triangle') {
        if (triangles >= 0) triangles++;
      } else if (summary.root === null) {
        const tag = readTag(bytes, p);
        summary.root = name;
        summary.unit = tag.attributes.get('unit') ?? null;
      } else if (name === 'object') {
        const tag = readTag(bytes, p);
        const id = tag.attributes.get('id') ?? '';
        const components = summary.objects.get(id) ?? [];
        summary.objects.set(id, components);
        current = tag.selfClosing ? null : components;
        currentId = id;
        triangles = -1;
      } else if (name === 'mesh') {
        if (current && triangles < 0) triangles = 0;
      } else if (name === 'component') {
        const objectId = readTag(bytes, p).attributes.get('objectid');
        if (current && objectId !== undefined) current.push(objectId);
      } else if (name === 'item') {
        const objectId = readTag(bytes, p).attributes.get('objectid');
        if (objectId !== undefined) summary.items.push(objectId);
      }
      p += 1;
    }
    if (p < 0) break;
    p = bytes.indexOf(LT, p);
  }
  return summary;
}

/**
 * Where the comment, CDATA section, declaration or processing instruction
 * that starts at `p` ("<!" or "<?") ends: comments and CDATA may hold text
 * that looks like tags, so they are skipped whole.
 * @param {Uint8Array} bytes
 * @param {number} p
 * @returns {number} index of its last byte, or -1 when it never ends
 */
export function endOfMarkup(bytes, p) {
  if (bytes[p + 1] === 63) return indexOfSequence(bytes, [63, 62], p + 2);
  if (bytes[p + 2] === 45 && bytes[p + 3] === 45) return indexOfSequence(bytes, [45, 45, 62], p + 4);
  if (bytes[p + 2] === 91) return indexOfSequence(bytes, [93, 93, 62], p + 3);
  return bytes.indexOf(GT, p);
}

/**
 * @param {Uint8Array} bytes
 * @param {number[]} sequence
 * @param {number} from
 * @returns {number} index of the sequence's last byte, or -1
 */
function indexOfSequence(bytes, sequence, from) {
  let p = bytes.indexOf(sequence[0], from);
  while (p >= 0) {
    let k = 1;
    while (k < sequence.length && bytes[p + k] === sequence[k]) k++;
    if (k === sequence.length) return p + k - 1;
    p = bytes.indexOf(sequence[0], p + 1);
  }
  return -1;
}

/** @param {number} c */
const isNameByte = (c) => c > 32 && c !== 47 && c !== GT && c !== 61;

/**
 * The element name starting at `p`, without its namespace prefix; only the
 * few names the checks use are built as strings.
 * @param {Uint8Array} bytes
 * @param {number} p
 */
function localName(bytes, p) {
  let start = p;
  let end = p;
  while (end < bytes.length && isNameByte(bytes[end])) {
    if (bytes[end] === 58 /* : */) start = end + 1;
    end++;
    if (end - p > 64) return '';
  }
  if (end - start > 9) return '';
  let name = '';
  for (let i = start; i < end; i++) name += String.fromCharCode(bytes[i]);
  return name;
}

/**
 * The attributes of the start tag at `p` (quotes honoured, since '>' may
 * appear inside a value).
 * @param {Uint8Array} bytes
 * @param {number} p
 */
export function readTag(bytes, p) {
  // A tag left open would otherwise send each later scan to the end of the file.
  const limit = Math.min(bytes.length, p + 65536);
  let end = p + 1;
  let quote = 0;
  for (; end < limit; end++) {
    const c = bytes[end];
    if (quote) {
      if (c === quote) quote = 0;
    } else if (c === 34 || c === 39) {
      quote = c;
    } else if (c === GT) {
      break;
    }
  }
  if (end === bytes.length) throw new ModelError('Ce 3MF est abîmé : son modèle 3D s’arrête en cours de route.');
  if (end === limit) throw new ModelError('Ce 3MF est abîmé : une balise de son modèle 3D ne se ferme pas.');
  const text = new TextDecoder().decode(bytes.subarray(p + 1, end));
  /** @type {Map<string, string>} */
  const attributes = new Map();
  for (const match of text.matchAll(/([^\s=/<>]+)\s*=\s*(?:"([^"]*)"|'([^']*)')/g)) {
    // By their full names, as an XML parser's getAttribute reads them.
    if (!attributes.has(match[1])) attributes.set(match[1], decodeEntities(match[2] ?? match[3]));
  }
  return { attributes, selfClosing: text.trimEnd().endsWith('/') };
}

/** @type {Record<string, string>} */
const ENTITIES = { lt: '<', gt: '>', amp: '&', quot: '"', apos: '\'' };

/** @param {string} value */
function decodeEntities(value) {
  if (!value.includes('&')) return value;
  return value.replace(/&(lt|gt|amp|quot|apos);/g, (_, /** @type {string} */ e) => ENTITIES[e]);
}

/**
 * Millimetres per unit of a 3MF model.
 * @param {string | null | undefined} unit the model's `unit` attribute
 * @returns {number}
 */
export function unitScale(unit) {
  if (unit === null || unit === undefined || unit === '') return 1;
  const scale = Object.hasOwn(UNIT_SCALES, unit) ? UNIT_SCALES[unit] : undefined;
  if (scale === undefined) {
    throw new ModelError('Ce 3MF annonce une unité inconnue (« ' + unit.slice(0, 40) +
      ' ») : les unités d’un 3MF sont micron, millimeter, centimeter, inch, foot ou meter.');
  }
  return scale;
}

/**
 * A chain of components that comes back to where it started, or null.
 * @param {Map<string, string[]>} objects object id → ids its components include
 * @returns {string[] | null} e.g. ['1', '2', '1']
 */
export function findComponentCycle(objects) {
  /** @type {Map<string, number>} 1 on the current path, 2 done */
  const state = new Map();
  for (const start of objects.keys()) {
    if (state.has(start)) continue;
    /** @type {{ id: string, next: number }[]} */
    const path = [{ id: start, next: 0 }];
    state.set(start, 1);
    while (path.length) {
      const top = path[path.length - 1];
      const children = objects.get(top.id) ?? [];
      if (top.next >= children.length) {
        state.set(top.id, 2);
        path.pop();
        continue;
      }
      const child = children[top.next++];
      const seen = state.get(child);
      if (seen === 1) {
        const from = path.findIndex((step) => step.id === child);
        return [...path.slice(from).map((step) => step.id), child];
      }
      if (seen === undefined && objects.has(child)) {
        state.set(child, 1);
        path.push({ id: child, next: 0 });
      }
    }
  }
  return null;
}

/**
 * @param {string[]} cycle
 */
function cycleMessage(cycle) {
  if (cycle.length === 2) {
    return 'Ce 3MF est abîmé : l’objet ' + cycle[0] + ' s’inclut lui-même comme composant, sans fin.';
  }
  return 'Ce 3MF est abîmé : les objets ' + cycle.join(' → ') + ' s’incluent les uns les autres en boucle, ' +
    'sans fin.';
}

// Reading copies an object's whole tree for each component that uses it.
const MAX_NODES = 1_000_000;

/**
 * Refuses components that repeat and nest until reading would build more
 * triangles or objects than memory holds: each level may double the last.
 * @param {ModelXmlSummary[]} summaries the root first
 * @param {string[]} items
 * @param {number} maxTriangles
 */
function checkExpansion(summaries, items, maxTriangles) {
  /** @type {Map<string, string[]>} */
  const objects = new Map();
  /** @type {Map<string, number>} */
  const meshTriangles = new Map();
  // The root's objects are read last and win.
  for (const summary of [...summaries.slice(1), summaries[0]]) {
    for (const [id, components] of summary.objects) objects.set(id, components);
    for (const [id, count] of summary.meshTriangles) meshTriangles.set(id, count);
  }
  // Parts may name each other's objects: a cycle can run across them.
  const cycle = findComponentCycle(objects);
  if (cycle) throw new ModelError(cycleMessage(cycle));
  /** @type {Map<string, { nodes: number, triangles: number }>} */
  const sizes = new Map();
  /** @param {string} id */
  const sizeOf = (id) => sizes.get(id) ?? { nodes: 1, triangles: 0 };
  for (const start of objects.keys()) {
    if (sizes.has(start)) continue;
    // Depth first without recursion, each object sized after its components.
    const path = [{ id: start, next: 0 }];
    while (path.length) {
      const top = path[path.length - 1];
      const components = objects.get(top.id) ?? [];
      if (top.next < components.length) {
        const component = components[top.next++];
        if (!sizes.has(component) && objects.has(component)) path.push({ id: component, next: 0 });
        continue;
      }
      path.pop();
      let nodes = 1;
      let triangles = meshTriangles.get(top.id) ?? 0;
      for (const component of components) {
        nodes += sizeOf(component).nodes;
        triangles += sizeOf(component).triangles;
      }
      sizes.set(top.id, { nodes, triangles });
    }
  }
  let nodes = 0;
  for (const size of sizes.values()) nodes += size.nodes;
  let triangles = 0;
  for (const id of items) {
    nodes += sizeOf(id).nodes;
    triangles += sizeOf(id).triangles;
  }
  if (triangles > maxTriangles || nodes > MAX_NODES) {
    throw new ModelError('Ce 3MF répète ses composants les uns dans les autres au point de compter ' +
      (triangles > maxTriangles ? 'plus de ' + formatCount(maxTriangles) + ' triangles' : 'plus de ' +
        formatCount(MAX_NODES) + ' pièces') + ' : c’est trop pour être vérifié ici.');
  }
}

const MODEL_TYPE = 'http://schemas.microsoft.com/3dmanufacturing/2013/01/3dmodel';

/**
 * The root model part: the one `_rels/.rels` names, or else the 3D/*.model.
 * @param {ZipEntry[]} entries
 * @param {Uint8Array} bytes
 * @param {{ Inflate: any }} fflate
 */
function findRootModel(entries, bytes, fflate) {
  const byName = new Map(entries.map((entry) => [entry.name, entry]));
  const rels = byName.get('_rels/.rels') ?? entries.find((entry) => /(^|\/)_rels\/\.rels$/.test(entry.name));
  if (rels) {
    const text = new TextDecoder().decode(inflateZipEntry(bytes, rels, fflate));
    /** @type {{ target: string, type: string }[]} */
    const targets = [];
    for (const match of text.matchAll(/<(?:[\w.-]+:)?Relationship\b[^>]*>/g)) {
      const target = /\bTarget\s*=\s*(?:"([^"]*)"|'([^']*)')/.exec(match[0]);
      const type = /\bType\s*=\s*(?:"([^"]*)"|'([^']*)')/.exec(match[0]);
      if (target) targets.push({ target: target[1] ?? target[2], type: type ? type[1] ?? type[2] : '' });
    }
    const chosen = targets.find((rel) => rel.type === MODEL_TYPE) ??
      targets.find((rel) => /\.model$/i.test(rel.target));
    if (chosen) {
      let path = chosen.target.replace(/^\//, '');
      try {
        path = decodeURIComponent(path);
      } catch {
        // A target that is not valid percent-encoding is taken as written.
      }
      const entry = byName.get(path) ??
        entries.find((candidate) => candidate.name.toLowerCase() === path.toLowerCase());
      if (entry) return entry;
      if (!entries.some((candidate) => /^3D\/[^/]+\.model$/i.test(candidate.name))) {
        throw new ModelError('Ce 3MF est incomplet : le modèle 3D qu’il annonce ' +
          '(« ' + chosen.target.slice(0, 80) +
          ' ») n’est pas dans l’archive.');
      }
    }
  }
  const fallback = entries.find((entry) => /^3D\/[^/]+\.model$/i.test(entry.name));
  if (!fallback) throw new ModelError(NOT_3MF);
  return fallback;
}

/**
 * Checks a 3MF archive and inflates the model parts that are read.
 * @param {Uint8Array} bytes the 3MF file
 * @param {{ Inflate: any }} fflate
 * @param {{ maxPartBytes?: number, maxTotalBytes?: number, maxTriangles?: number }} [limits]
 * @returns {{ parts: { name: string, data: Uint8Array }[], scale: number }} the
 *   root model part first, then the sub-models, and the millimetres per model unit
 */
export function prepare3mf(bytes, fflate, limits) {
  const entries = readZipDirectory(bytes, limits);
  if (!entries.length) throw new ModelError(NOT_3MF);
  const root = findRootModel(entries, bytes, fflate);
  // Sub-models are read only from folders under 3D/, as three.js's 3MF loader reads them.
  const subModels = entries.filter((entry) => entry !== root && /^3D\/.*\/[^/]*\.model$/.test(entry.name));

  /** @type {{ name: string, data: Uint8Array }[]} */
  const parts = [];
  /** @type {Set<string>} */
  const allIds = new Set();
  /** @type {{ name: string, summary: ModelXmlSummary }[]} */
  const summaries = [];
  let scale = 1;
  for (const entry of [root, ...subModels]) {
    const data = inflateZipEntry(bytes, entry, fflate);
    const summary = scanModelXml(data);
    if (summary.root !== 'model') {
      throw new ModelError('Ce 3MF est abîmé : « ' + entry.name + ' » n’est pas un modèle 3D lisible.');
    }
    if (!summary.complete) {
      throw new ModelError('Ce 3MF est abîmé : son modèle 3D « ' + entry.name + ' » s’arrête en cours ' +
        'de route.');
    }
    const partScale = unitScale(summary.unit);
    if (entry === root) scale = partScale;
    else if (partScale !== scale) {
      throw new ModelError('Ce 3MF mélange plusieurs unités d’un fichier à l’autre : TIVAL ne sait pas le ' +
        'lire. Réexporte-le en une seule unité.');
    }
    for (const id of summary.objects.keys()) allIds.add(id);
    summaries.push({ name: entry.name, summary });
    parts.push({ name: entry.name, data });
  }
  // A reference to an object that does not exist would leave a hole unsaid.
  for (const { summary } of summaries) {
    for (const components of summary.objects.values()) {
      const missing = components.find((id) => !allIds.has(id));
      if (missing !== undefined) {
        throw new ModelError('Ce 3MF est abîmé : un composant renvoie à l’objet ' + missing.slice(0, 20) +
          ', qui n’existe pas.');
      }
    }
  }
  const rootItems = summaries[0].summary.items;
  checkExpansion(summaries.map((s) => s.summary), rootItems, limits?.maxTriangles ?? Infinity);
  const missingItem = rootItems.find((id) => !allIds.has(id));
  if (missingItem !== undefined) {
    throw new ModelError('Ce 3MF est abîmé : il demande d’imprimer l’objet ' + missingItem.slice(0, 20) +
      ', qui n’existe pas.');
  }
  if (!rootItems.length) {
    throw new ModelError('Ce 3MF ne contient aucun triangle à imprimer : sa liste de construction est vide.');
  }
  return { parts, scale };
}
