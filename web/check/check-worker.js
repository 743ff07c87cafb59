// Reads and measures a model off the page's thread, so that a file of two
// million triangles never holds up the page: the file itself is read here
// too. The page starts the worker when the check screen opens, so that the
// library is loaded before a file comes; each file loads only its reader,
// and a binary STL none.
// The page ends the worker to cancel.
import { coarseCopy } from './coarse-copy.js';
import { MeshMeasure } from './mesh-measures.js';
import { ModelError } from './model-error.js';
import { detectModelFormat, readModel, streamBinaryStl } from './model-readers.js';

const LIBRARY = '../three/build/three.module.js';
const READERS = {
  STLLoader: '../three/examples/jsm/loaders/STLLoader.js',
  OBJLoader: '../three/examples/jsm/loaders/OBJLoader.js',
  GLTFLoader: '../three/examples/jsm/loaders/GLTFLoader.js',
  fflate: '../three/examples/jsm/libs/fflate.module.js',
};
const library = import(LIBRARY);
// Each reader when a file first needs it: a binary STL, what the services
// send most, is read without any.
/** @type {Record<string, Promise<any>>} */
const loaded = {};

/** @param {keyof READERS} name */
function reader(name) {
  if (!loaded[name]) loaded[name] = import(READERS[name]);
  // fflate is a module of functions, the loaders each one class.
  return loaded[name].then((module) => (name === 'fflate' ? module : module[name]));
}

// The reader each format needs; a file not recognised needs none, and
// readModel says why it is refused.
const READER_OF = { STL: 'STLLoader', OBJ: 'OBJLoader', '3MF': 'fflate', GLB: 'GLTFLoader', GLTF: 'GLTFLoader' };

/**
 * The parts of three.js that these bytes need: the library and the reader of
 * their format, and no other.
 * @param {Uint8Array} bytes
 * @param {string} name
 */
async function kitFor(bytes, name) {
  const kit = { ...(await library) };
  const format = detectModelFormat(bytes, name);
  const wanted = format && /** @type {Record<string, keyof READERS>} */ (READER_OF)[format];
  if (wanted) kit[wanted] = await reader(wanted);
  return kit;
}

/**
 * @param {number} id
 * @param {number} from
 * @param {number} to
 */
function progressBetween(id, from, to) {
  /** @param {number} fraction */
  return function (fraction) {
    self.postMessage({ id, type: 'progress', value: from + (to - from) * Math.min(1, Math.max(0, fraction)) });
  };
}

/**
 * A binary STL measured while it streams in; null for any other file.
 * @param {number} id
 * @param {File} file
 * @param {Uint8Array} [head] its first bytes, as the page read them
 */
async function measureStreamedStl(id, file, head) {
  const progress = progressBetween(id, 0, 0.85);
  /** @type {MeshMeasure | null} */
  let measure = null;
  let told = 0;
  const count = await streamBinaryStl(file, function (batch, triangles, total) {
    if (!measure) measure = new MeshMeasure(total);
    measure.weldBatch(batch, triangles);
    const fraction = measure.welded / total;
    if (fraction - told >= 0.02 || fraction === 1) {
      told = fraction;
      progress(fraction);
    }
  }, head);
  if (!count || !measure) return null;
  return { measure, figures: measure.finish(progressBetween(id, 0.85, 1)) };
}

/**
 * Any other file: read whole, then measured.
 * @param {number} id
 * @param {File} file
 */
async function measureWhole(id, file) {
  const buffer = await file.arrayBuffer();
  self.postMessage({ id, type: 'progress', value: 0.1 });
  const kit = await kitFor(new Uint8Array(buffer), file.name);
  const { format, positions } = await readModel(buffer, file.name, kit, { onProgress: progressBetween(id, 0.1, 0.4) });
  const measure = new MeshMeasure(positions);
  const progress = progressBetween(id, 0.4, 1);
  measure.weldAll(progress);
  return { format, measure, figures: measure.finish(progress) };
}

/** @param {MessageEvent} event */
async function work(event) {
  const { id, file, head } = event.data;
  try {
    const streamed = await measureStreamedStl(id, file, head);
    const { format, measure, figures } = streamed
      ? { format: 'STL', ...streamed }
      : await measureWhole(id, file);
    const { bodyOfTriangle, faultEdges, ...counts } = figures;
    // The report first: the view's data follows, its lighter copy made
    // while the page draws the report.
    self.postMessage({ id, type: 'report', format, figures: counts });
    // The view draws the welded mesh: a fraction of the soup's memory, and
    // the same surface, as it is lit facet by facet.
    const mesh = measure.weldedMesh();
    /** @type {ReturnType<typeof coarseCopy>} */
    let coarse = null;
    try {
      coarse = coarseCopy(mesh, figures.bodies > 1 ? bodyOfTriangle : null, figures.min, figures.max);
    } catch {
      // Memory short after all the rest: the view draws the model as it is.
    }
    const transfers = [mesh.vertexPositions.buffer, mesh.cornerVertex.buffer, bodyOfTriangle.buffer,
      faultEdges.open.buffer, faultEdges.nonManifold.buffer, faultEdges.flipped.buffer];
    if (coarse) transfers.push(coarse.positions.buffer);
    if (coarse && coarse.bodyOfTriangle) transfers.push(coarse.bodyOfTriangle.buffer);
    self.postMessage({ id, type: 'view', mesh, bodyOfTriangle, faultEdges, coarse }, transfers);
  } catch (error) {
    if (error instanceof ModelError) {
      self.postMessage({ id, type: 'error', message: error.message });
    } else {
      // A fault of ours, or memory exhausted: said plainly, never a hang.
      self.postMessage({
        id, type: 'error',
        message: 'Ce fichier n’a pas pu être lu : il est peut-être abîmé, ou trop lourd pour la mémoire disponible.',
      });
    }
  }
}

self.addEventListener('message', work);
