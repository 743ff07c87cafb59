// What Three.js's glTF loader takes on trust, checked before it runs: the GLB
// container, every buffer, view and accessor that a triangle primitive of the
// scene uses, and every index. The loader is then handed a new JSON holding
// only that scene's nodes and triangle primitives (no material, texture,
// image, skin, animation or camera, so nothing is decoded or fetched), and
// reads the checked bytes through a plugin instead of fetching any URI.
import { formatCount } from './french-numbers.js';
import { ModelError } from './model-error.js';

const JSON_CHUNK = 0x4e4f534a;
const BIN_CHUNK = 0x004e4942;

/** @type {Record<number, number>} bytes per component, by componentType */
const COMPONENT_BYTES = { 5120: 1, 5121: 1, 5122: 2, 5123: 2, 5125: 4, 5126: 4 };
/** @type {Record<string, number>} */
const TYPE_SIZES = { SCALAR: 1, VEC2: 2, VEC3: 3, VEC4: 4, MAT2: 4, MAT3: 9, MAT4: 16 };
/** @type {Record<number, Uint8ArrayConstructor | Uint16ArrayConstructor | Uint32ArrayConstructor>} */
const INDEX_ARRAYS = { 5121: Uint8Array, 5123: Uint16Array, 5125: Uint32Array };

/** @type {Record<string, string>} */
const COMPRESSIONS = {
  KHR_draco_mesh_compression: 'Draco',
  EXT_meshopt_compression: 'meshopt',
  KHR_meshopt_compression: 'meshopt',
};

// An accessor without data is a run of zeros the loader allocates.
const MAX_ZERO_BYTES = 256 * 1024 * 1024;
// The loader builds the node tree by recursion.
const MAX_DEPTH = 1000;
/** @type {[string, number][]} */
const TRANSFORM_LENGTHS = [['translation', 3], ['rotation', 4], ['scale', 3]];

/** @param {Uint8Array} b @param {number} p */
const u32 = (b, p) => (b[p] | (b[p + 1] << 8) | (b[p + 2] << 16) | (b[p + 3] << 24)) >>> 0;

/**
 * Splits a GLB into its JSON and its binary chunk, checking the header and
 * that every chunk lies within the file.
 * @param {Uint8Array} bytes
 * @returns {{ json: unknown, bin: Uint8Array | null }}
 */
export function readGlbContainer(bytes) {
  if (bytes.length < 12 || u32(bytes, 0) !== 0x46546c67) {
    throw new ModelError('Ce fichier n’a pas l’en-tête d’un GLB (il devrait commencer par « glTF ») : il ' +
      'est abîmé, ou d’un autre format.');
  }
  const version = u32(bytes, 4);
  if (version !== 2) {
    throw new ModelError('Ce fichier GLB est en version ' + formatCount(version) +
      ' du format : seule la version 2 est lue. Réexporte-le depuis ton logiciel.');
  }
  const length = u32(bytes, 8);
  if (length !== bytes.length) {
    throw new ModelError('Ce fichier GLB annonce ' + formatCount(length) + ' octets mais en fait ' +
      formatCount(bytes.length) + ' : il est tronqué ou abîmé.');
  }
  /** @type {Uint8Array | null} */
  let jsonBytes = null;
  /** @type {Uint8Array | null} */
  let bin = null;
  for (let p = 12, n = 0; p < length; n++) {
    if (p + 8 > length) throw broken('GLB', 'son dernier bloc est tronqué');
    const chunkLength = u32(bytes, p);
    const type = u32(bytes, p + 4);
    const start = p + 8;
    if (chunkLength > length - start) throw broken('GLB', 'un de ses blocs dépasse la fin du fichier');
    const chunk = bytes.subarray(start, start + chunkLength);
    if (n === 0) {
      if (type !== JSON_CHUNK) throw broken('GLB', 'il ne commence pas par son bloc JSON');
      jsonBytes = chunk;
    } else if (type === BIN_CHUNK && !bin) {
      bin = chunk;
    }
    p = start + chunkLength;
  }
  if (!jsonBytes) throw broken('GLB', 'son bloc JSON manque');
  return { json: parseJson(jsonBytes, 'GLB'), bin };
}

/**
 * @param {Uint8Array} bytes
 * @param {string} label
 */
function parseJson(bytes, label) {
  try {
    return JSON.parse(new TextDecoder().decode(bytes).replace(/^\uFEFF/, ''));
  } catch {
    throw broken(label, 'sa description JSON est illisible');
  }
}

/**
 * @param {string} label
 * @param {string} detail
 */
function broken(label, detail) {
  return new ModelError('Ce fichier ' + label + ' est abîmé : ' + detail + '.');
}

/**
 * @param {unknown} value
 * @returns {value is Record<string, any>}
 */
const isObject = (value) => typeof value === 'object' && value !== null && !Array.isArray(value);

/**
 * @param {unknown} value
 * @param {number} length
 */
const isFiniteArray = (value, length) =>
  Array.isArray(value) && value.length === length &&
  value.every((x) => typeof x === 'number' && Number.isFinite(x));

/**
 * @param {unknown} value
 * @param {unknown[] | undefined} list
 * @returns {value is number}
 */
const isIndexOf = (value, list) =>
  Number.isInteger(value) && /** @type {number} */ (value) >= 0 && Array.isArray(list) &&
  /** @type {number} */ (value) < list.length;

/**
 * @param {unknown} value
 * @returns {value is number}
 */
const isCount = (value) => Number.isInteger(value) && /** @type {number} */ (value) >= 0;

/**
 * @typedef {object} PreparedGltf
 * @property {object} json what the loader is to parse
 * @property {(index: number) => ArrayBuffer} loadBufferView the bytes of a checked buffer view
 * @property {number} triangles how many triangles the scene holds
 */

/**
 * Checks a GLB or a .gltf with embedded data and prepares it for the loader.
 * @param {Uint8Array} bytes
 * @param {{ binary: boolean, maxTriangles: number }} options
 * @returns {PreparedGltf}
 */
export function prepareGltf(bytes, { binary, maxTriangles }) {
  const label = binary ? 'GLB' : 'glTF';
  const fail = (/** @type {string} */ detail) => broken(label, detail);
  const container = binary ? readGlbContainer(bytes) : { json: parseJson(bytes, label), bin: null };
  const json = container.json;
  if (!isObject(json) || !isObject(json.asset) || typeof json.asset.version !== 'string') {
    throw new ModelError('Ce fichier ' + label + ' n’a pas de description glTF lisible : il est abîmé, ou ' +
      'd’un autre format.');
  }
  if (!/^2\./.test(json.asset.version)) {
    throw new ModelError('Ce fichier ' + label + ' est en version ' + json.asset.version.slice(0, 10) +
      ' du format glTF : seule la version 2 est lue. Réexporte-le depuis ton logiciel.');
  }
  refuseCompression(json, label);

  const buffers = Array.isArray(json.buffers) ? json.buffers : [];
  for (const buffer of buffers) {
    const uri = isObject(buffer) ? buffer.uri : undefined;
    if (typeof uri === 'string' && !uri.startsWith('data:')) {
      throw new ModelError('Ce fichier ' + label + ' s’appuie sur un fichier séparé (« ' + uri.slice(0, 80) +
        ' ») que TIVAL ne reçoit pas : exporte le modèle en GLB, qui réunit tout dans un seul fichier.');
    }
  }

  /** @type {Map<number, Uint8Array>} */
  const bufferData = new Map();
  /** @param {unknown} index */
  function bufferBytes(index) {
    if (!isIndexOf(index, buffers) || !isObject(buffers[index])) {
      throw fail('une de ses vues de données renvoie à un tampon qui n’existe pas');
    }
    const cached = bufferData.get(index);
    if (cached) return cached;
    const def = buffers[index];
    let data;
    if (def.uri === undefined) {
      if (!binary || index !== 0 || !container.bin) throw fail('le tampon ' + index + ' n’a pas de données');
      data = container.bin;
    } else {
      data = decodeDataUri(def.uri, fail);
    }
    if (!isCount(def.byteLength)) throw fail('la taille du tampon ' + index + ' est illisible');
    if (def.byteLength > data.length) {
      throw fail('le tampon ' + index + ' annonce ' + formatCount(def.byteLength) +
        ' octets mais n’en contient que ' + formatCount(data.length));
    }
    data = data.subarray(0, def.byteLength);
    bufferData.set(index, data);
    return data;
  }

  const bufferViews = Array.isArray(json.bufferViews) ? json.bufferViews : [];
  /** @type {Map<number, { data: Uint8Array, stride: number | undefined }>} */
  const views = new Map();
  /** @type {Map<number, number>} bytes the loader reads past a strided view's end */
  const paddedLength = new Map();
  /** @param {unknown} index */
  function bufferView(index) {
    if (!isIndexOf(index, bufferViews) || !isObject(bufferViews[index])) {
      throw fail('un accesseur renvoie à une vue de données qui n’existe pas');
    }
    const cached = views.get(index);
    if (cached) return cached;
    const def = bufferViews[index];
    const offset = def.byteOffset ?? 0;
    const length = def.byteLength;
    if (!isCount(offset) || !isCount(length)) throw fail('la vue de données ' + index + ' est illisible');
    const stride = def.byteStride;
    if (stride !== undefined && (!Number.isInteger(stride) || stride < 4 || stride > 252 || stride % 4)) {
      throw fail('le pas de la vue de données ' + index + ' est invalide');
    }
    const data = bufferBytes(def.buffer);
    if (offset + length > data.length) throw fail('la vue de données ' + index + ' dépasse la fin de son ' +
      'tampon');
    const view = { data: data.subarray(offset, offset + length), stride };
    views.set(index, view);
    return view;
  }

  const accessors = Array.isArray(json.accessors) ? json.accessors : [];
  /** @type {Map<number, object>} */
  const checkedAccessors = new Map();
  /**
   * @param {unknown} index
   * @param {string} type
   * @param {number[]} componentTypes
   * @returns {{ def: Record<string, any>, index: number }}
   */
  function accessor(index, type, componentTypes) {
    if (!isIndexOf(index, accessors) || !isObject(accessors[index])) {
      throw fail('une primitive renvoie à un accesseur qui n’existe pas');
    }
    const def = accessors[index];
    if (def.type !== type || !componentTypes.includes(def.componentType)) {
      throw fail('l’accesseur ' + index + ' n’a pas le type attendu');
    }
    if (!checkedAccessors.has(index)) {
      checkAccessorData(def, index);
      checkedAccessors.set(index, sanitizeAccessor(def));
    }
    return { def, index };
  }

  /**
   * @param {Record<string, any>} def
   * @param {number} index
   */
  function checkAccessorData(def, index) {
    const componentBytes = COMPONENT_BYTES[def.componentType];
    const itemBytes = componentBytes * TYPE_SIZES[def.type];
    const count = def.count;
    const offset = def.byteOffset ?? 0;
    if (!isCount(count) || !isCount(offset) || offset % componentBytes) {
      throw fail('l’accesseur ' + index + ' est illisible');
    }
    if (def.bufferView === undefined) {
      if (count * itemBytes > MAX_ZERO_BYTES) throw fail('l’accesseur ' + index + ' est démesuré');
    } else {
      const view = bufferView(def.bufferView);
      const stride = view.stride;
      const overrun = fail('les données de l’accesseur ' + index + ' dépassent la fin de leur vue de ' +
        'données');
      if (stride && stride !== itemBytes) {
        if (stride % componentBytes || stride < itemBytes || (offset % stride) + itemBytes > stride) {
          throw fail('l’accesseur ' + index + ' ne tient pas dans le pas de sa vue de données');
        }
        if (count && offset + stride * (count - 1) + itemBytes > view.data.length) throw overrun;
        // The loader views whole strides, the last one included.
        const read = (Math.floor(offset / stride) + count) * stride;
        paddedLength.set(def.bufferView, Math.max(paddedLength.get(def.bufferView) ?? 0, read));
      } else if (offset + count * itemBytes > view.data.length) {
        throw overrun;
      }
    }
    if (def.sparse !== undefined) checkSparse(def, index, componentBytes * TYPE_SIZES[def.type]);
  }

  /**
   * @param {Record<string, any>} def
   * @param {number} index
   * @param {number} itemBytes
   */
  function checkSparse(def, index, itemBytes) {
    const sparse = def.sparse;
    const bad = fail('les valeurs éparses de l’accesseur ' + index + ' sont illisibles');
    if (!isObject(sparse) || !isObject(sparse.indices) || !isObject(sparse.values)) throw bad;
    const count = sparse.count;
    if (!Number.isInteger(count) || count < 1 || count > def.count) throw bad;
    const indexType = INDEX_ARRAYS[sparse.indices.componentType];
    if (!indexType) throw bad;
    const indices = readArray(sparse.indices, indexType, count, bad);
    for (let i = 0; i < indices.length; i++) {
      if (indices[i] >= def.count) throw fail('une valeur éparse de l’accesseur ' + index + ' vise un ' +
        'élément qui n’existe pas');
    }
    const valuesOffset = sparse.values.byteOffset ?? 0;
    if (!isCount(valuesOffset) || valuesOffset % COMPONENT_BYTES[def.componentType]) throw bad;
    const values = bufferView(sparse.values.bufferView);
    if (valuesOffset + count * itemBytes > values.data.length) throw bad;
  }

  /**
   * A checked typed array over a view, copied when the bytes are not aligned.
   * @template {Uint8ArrayConstructor | Uint16ArrayConstructor | Uint32ArrayConstructor} T
   * @param {{ bufferView?: unknown, byteOffset?: unknown }} def
   * @param {T} Type
   * @param {number} count
   * @param {ModelError} bad
   */
  function readArray(def, Type, count, bad) {
    const offset = def.byteOffset ?? 0;
    if (!isCount(offset) || offset % Type.BYTES_PER_ELEMENT) throw bad;
    const view = bufferView(def.bufferView);
    if (view.stride && view.stride !== Type.BYTES_PER_ELEMENT) throw bad;
    const byteLength = count * Type.BYTES_PER_ELEMENT;
    if (offset + byteLength > view.data.length) throw bad;
    const start = view.data.byteOffset + offset;
    const buffer = /** @type {ArrayBuffer} */ (view.data.buffer);
    if (start % Type.BYTES_PER_ELEMENT === 0) return new Type(buffer, start, count);
    return new Type(/** @type {ArrayBuffer} */ (view.data.slice(offset, offset + byteLength).buffer));
  }

  const meshes = Array.isArray(json.meshes) ? json.meshes : [];
  /** @type {Map<number, { mesh: { primitives: object[] }, triangles: number }>} */
  const checkedMeshes = new Map();
  /** @param {unknown} index */
  function mesh(index) {
    if (!isIndexOf(index, meshes) || !isObject(meshes[index]) || !Array.isArray(meshes[index].primitives)) {
      throw fail('un nœud renvoie à un maillage qui n’existe pas');
    }
    const cached = checkedMeshes.get(index);
    if (cached) return cached;
    const primitives = [];
    let triangles = 0;
    for (const primitive of meshes[index].primitives) {
      const checked = trianglePrimitive(primitive);
      if (checked) {
        primitives.push(checked.primitive);
        triangles += checked.triangles;
      }
    }
    const result = { mesh: { primitives }, triangles };
    checkedMeshes.set(index, result);
    return result;
  }

  /** @param {unknown} primitive */
  function trianglePrimitive(primitive) {
    if (!isObject(primitive)) throw fail('une primitive de maillage est illisible');
    const mode = primitive.mode ?? 4;
    if (!Number.isInteger(mode) || mode < 0 || mode > 6) throw fail('une primitive a un mode de tracé ' +
      'inconnu');
    // Points and lines have no surface to check.
    const attributes = primitive.attributes;
    if (mode < 4 || !isObject(attributes) || attributes.POSITION === undefined) return null;
    const position = accessor(primitive.attributes.POSITION, 'VEC3', [5126, 5120, 5121, 5122, 5123]);
    const vertices = position.def.count;
    let corners = vertices;
    /** @type {Record<string, any>} */
    const checked = { mode, attributes: { POSITION: position.index } };
    if (primitive.indices !== undefined) {
      const indices = accessor(primitive.indices, 'SCALAR', [5121, 5123, 5125]);
      const bad = fail('les indices de l’accesseur ' + indices.index + ' sont illisibles');
      if (indices.def.bufferView === undefined || indices.def.sparse !== undefined) throw bad;
      const values = readArray(indices.def, INDEX_ARRAYS[indices.def.componentType], indices.def.count, bad);
      let max = 0;
      for (let i = 0; i < values.length; i++) if (values[i] > max) max = values[i];
      if (values.length && max >= vertices) {
        throw fail('un indice (' + formatCount(max) + ') dépasse le nombre de sommets de sa primitive (' +
          formatCount(vertices) + ')');
      }
      corners = values.length;
      checked.indices = indices.index;
    }
    if (mode === 4) {
      if (corners % 3) throw fail('une primitive de triangles a un nombre de sommets qui n’est pas un ' +
        'multiple de 3');
      return { primitive: checked, triangles: corners / 3 };
    }
    return corners < 3 ? null : { primitive: checked, triangles: corners - 2 };
  }

  const nodes = Array.isArray(json.nodes) ? json.nodes : [];
  let roots;
  if (Array.isArray(json.scenes) && json.scenes.length) {
    const sceneIndex = json.scene ?? 0;
    if (!isIndexOf(sceneIndex, json.scenes) || !isObject(json.scenes[sceneIndex])) {
      throw fail('sa scène par défaut n’existe pas');
    }
    roots = json.scenes[sceneIndex].nodes ?? [];
    if (!Array.isArray(roots)) throw fail('sa scène est illisible');
  } else {
    // Without a scene, every node without a parent is taken, as importers do.
    const children = new Set(nodes.flatMap((node) =>
      (isObject(node) && Array.isArray(node.children) ? node.children : [])));
    roots = nodes.map((_, i) => i).filter((i) => !children.has(i));
  }

  /** @type {object[]} */
  const checkedNodes = nodes.map(() => ({}));
  const visited = new Uint8Array(nodes.length);
  let triangles = 0;
  /** @type {[unknown, number][]} */
  const stack = roots.map((root) => [root, 0]);
  while (stack.length) {
    const [index, depth] = /** @type {[unknown, number]} */ (stack.pop());
    if (!isIndexOf(index, nodes) || !isObject(nodes[index])) throw fail('sa scène renvoie à un nœud qui ' +
      'n’existe pas');
    if (visited[index]) throw fail('sa hiérarchie de nœuds boucle sur elle-même ou partage un nœud entre ' +
      'deux parents');
    if (depth > MAX_DEPTH) throw fail('sa hiérarchie de nœuds est trop profonde');
    visited[index] = 1;
    const def = nodes[index];
    /** @type {Record<string, any>} */
    const node = {};
    if (def.matrix !== undefined) {
      if (!isFiniteArray(def.matrix, 16)) throw fail('la matrice du nœud ' + index + ' est illisible');
      node.matrix = def.matrix;
    } else {
      for (const [key, length] of TRANSFORM_LENGTHS) {
        if (def[key] === undefined) continue;
        if (!isFiniteArray(def[key], length)) throw fail('la transformation du nœud ' + index + ' est ' +
          'illisible');
        node[key] = def[key];
      }
    }
    if (def.children !== undefined) {
      if (!Array.isArray(def.children)) throw fail('les enfants du nœud ' + index + ' sont illisibles');
      node.children = def.children;
      for (const child of def.children) stack.push([child, depth + 1]);
    }
    if (def.mesh !== undefined) {
      const checked = mesh(def.mesh);
      if (checked.mesh.primitives.length) {
        node.mesh = def.mesh;
        let instances = 1;
        const instancing = isObject(def.extensions) ? def.extensions.EXT_mesh_gpu_instancing : undefined;
        if (isObject(instancing) && isObject(instancing.attributes)) {
          const kept = instanceAttributes(instancing.attributes);
          if (kept) {
            node.extensions = { EXT_mesh_gpu_instancing: { attributes: kept.attributes } };
            instances = kept.count;
          }
        }
        triangles += checked.triangles * instances;
        if (triangles > maxTriangles) {
          throw new ModelError('Ce fichier ' + label + ' compte plus de ' + formatCount(maxTriangles) +
            ' triangles : c’est trop pour être vérifié ici. Demande à ton IA un maillage plus léger.');
        }
      }
    }
    checkedNodes[index] = node;
  }

  /** @param {Record<string, unknown>} attributes */
  function instanceAttributes(attributes) {
    /** @type {Record<string, number>} */
    const kept = {};
    let count = -1;
    for (const [key, type] of [['TRANSLATION', 'VEC3'], ['ROTATION', 'VEC4'], ['SCALE', 'VEC3']]) {
      if (attributes[key] === undefined) continue;
      const checked = accessor(attributes[key], type, [5126, 5120, 5121, 5122, 5123]);
      if (count >= 0 && checked.def.count !== count) throw fail('ses instances n’ont pas toutes le même ' +
        'nombre de valeurs');
      count = checked.def.count;
      kept[key] = checked.index;
    }
    return count < 0 ? null : { attributes: kept, count };
  }

  const prepared = {
    asset: { version: '2.0' },
    scene: 0,
    scenes: [{ nodes: roots }],
    nodes: checkedNodes,
    meshes: meshes.map((_, i) => checkedMeshes.get(i)?.mesh ?? { primitives: [] }),
    accessors: accessors.map((_, i) => checkedAccessors.get(i) ?? {}),
    bufferViews: bufferViews.map((def, i) => (views.has(i)
      ? { buffer: 0, byteOffset: 0, byteLength: def.byteLength, byteStride: def.byteStride }
      : {})),
    buffers: [],
  };

  return {
    json: prepared,
    triangles,
    loadBufferView(index) {
      const view = views.get(index);
      if (!view) throw fail('une vue de données non vérifiée a été demandée');
      const length = Math.max(view.data.length, paddedLength.get(index) ?? 0);
      const copy = new Uint8Array(length);
      copy.set(view.data);
      return /** @type {ArrayBuffer} */ (copy.buffer);
    },
  };
}

/**
 * @param {Record<string, any>} def
 */
function sanitizeAccessor(def) {
  const itemSize = TYPE_SIZES[def.type];
  /** @type {Record<string, unknown>} */
  const out = {
    componentType: def.componentType,
    count: def.count,
    type: def.type,
    normalized: def.normalized === true,
    byteOffset: def.byteOffset ?? 0,
  };
  if (def.bufferView !== undefined) out.bufferView = def.bufferView;
  if (def.sparse !== undefined) out.sparse = def.sparse;
  if (isFiniteArray(def.min, itemSize) && isFiniteArray(def.max, itemSize)) {
    out.min = def.min;
    out.max = def.max;
  }
  return out;
}

/**
 * @param {Record<string, any>} json
 * @param {string} label
 */
function refuseCompression(json, label) {
  const declared = [
    ...(Array.isArray(json.extensionsUsed) ? json.extensionsUsed : []),
    ...(Array.isArray(json.extensionsRequired) ? json.extensionsRequired : []),
  ];
  let found = declared.find((name) => Object.hasOwn(COMPRESSIONS, name));
  if (!found) {
    const primitives = (Array.isArray(json.meshes) ? json.meshes : [])
      .flatMap((mesh) => (isObject(mesh) && Array.isArray(mesh.primitives) ? mesh.primitives : []));
    if (primitives.some((p) => isObject(p) && isObject(p.extensions) &&
      p.extensions.KHR_draco_mesh_compression)) {
      found = 'KHR_draco_mesh_compression';
    }
    const views = Array.isArray(json.bufferViews) ? json.bufferViews : [];
    const meshopt = views.find((v) => isObject(v) && isObject(v.extensions) &&
      (v.extensions.EXT_meshopt_compression || v.extensions.KHR_meshopt_compression));
    if (meshopt) found = 'EXT_meshopt_compression';
  }
  if (found) {
    throw new ModelError('Ce fichier ' + label + ' est compressé (' + COMPRESSIONS[found] +
      ') : TIVAL ne lit pas les modèles compressés. Exporte-le à nouveau sans compression.');
  }
}

/**
 * @param {unknown} uri
 * @param {(detail: string) => ModelError} fail
 * @returns {Uint8Array}
 */
function decodeDataUri(uri, fail) {
  const text = String(uri);
  const comma = text.indexOf(',');
  if (comma < 0 || !/;base64$/i.test(text.slice(0, comma))) throw fail('ses données intégrées sont ' +
    'illisibles');
  let binary;
  try {
    binary = atob(text.slice(comma + 1));
  } catch {
    throw fail('ses données intégrées sont illisibles');
  }
  const out = new Uint8Array(binary.length);
  for (let i = 0; i < binary.length; i++) out[i] = binary.charCodeAt(i);
  return out;
}
