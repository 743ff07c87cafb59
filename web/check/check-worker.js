// Reads and measures a model off the page's thread, so that a file of two
// million triangles never holds up the page: the file itself is read here
// too. The page starts the worker when the check screen opens, so that the
// library is loaded before a file comes; each file loads only its reader.
// The page ends the worker to cancel.
import { measureMesh } from './mesh-measures.js';
import { ModelError } from './model-error.js';
import { detectModelFormat, readModel } from './model-readers.js';

const LIBRARY = '../three/build/three.module.js';
const READERS = {
  STLLoader: '../three/examples/jsm/loaders/STLLoader.js',
  OBJLoader: '../three/examples/jsm/loaders/OBJLoader.js',
  GLTFLoader: '../three/examples/jsm/loaders/GLTFLoader.js',
};
const library = import(LIBRARY);
// Binary STL is what text-to-3D services send most.
const loaded = { STLLoader: import(READERS.STLLoader) };

/** @param {keyof READERS} name */
function reader(name) {
  if (!loaded[name]) loaded[name] = import(READERS[name]);
  return loaded[name].then((module) => module[name]);
}

// The reader each format needs; a file not recognised needs none, and
// readModel says why it is refused.
const READER_OF = { STL: 'STLLoader', OBJ: 'OBJLoader', GLB: 'GLTFLoader', GLTF: 'GLTFLoader' };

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

/** @param {MessageEvent} event */
async function work(event) {
  const { id, file, positions: given, format: givenFormat } = event.data;
  try {
    let format = givenFormat;
    let positions = given;
    if (!positions) {
      const buffer = await file.arrayBuffer();
      self.postMessage({ id, type: 'progress', value: 0.1 });
      const kit = await kitFor(new Uint8Array(buffer), file.name);
      const model = await readModel(buffer, file.name, kit, { onProgress: progressBetween(id, 0.1, 0.4) });
      format = model.format;
      positions = model.positions;
    }
    const figures = measureMesh(positions, { onProgress: progressBetween(id, 0.4, 1) });
    const { bodyOfTriangle, faultEdges } = figures;
    self.postMessage({ id, type: 'report', format, figures, positions }, [
      positions.buffer,
      bodyOfTriangle.buffer,
      faultEdges.open.buffer,
      faultEdges.nonManifold.buffer,
      faultEdges.flipped.buffer,
    ]);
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
