// Reads and measures a model off the page's thread, so that a file of two
// million triangles never holds up the page. One message in, progress out,
// then one report or one error; the page ends the worker to cancel.
import * as THREE from '../three/build/three.module.js';
import { GLTFLoader } from '../three/examples/jsm/loaders/GLTFLoader.js';
import { OBJLoader } from '../three/examples/jsm/loaders/OBJLoader.js';
import { STLLoader } from '../three/examples/jsm/loaders/STLLoader.js';
import { measureMesh } from './mesh-measures.js';
import { ModelError } from './model-error.js';
import { readModel } from './model-readers.js';

const three = { ...THREE, GLTFLoader, OBJLoader, STLLoader };

/**
 * @param {number} from
 * @param {number} to
 */
function progressBetween(from, to) {
  /** @param {number} fraction */
  return function (fraction) {
    self.postMessage({ type: 'progress', value: from + (to - from) * Math.min(1, Math.max(0, fraction)) });
  };
}

/** @param {MessageEvent} event */
async function work(event) {
  const { buffer, name, positions: given, format: givenFormat } = event.data;
  try {
    let format = givenFormat;
    let positions = given;
    if (!positions) {
      const model = await readModel(buffer, name, three, { onProgress: progressBetween(0.1, 0.5) });
      format = model.format;
      positions = model.positions;
    }
    const figures = measureMesh(positions, { onProgress: progressBetween(0.5, 1) });
    const { bodyOfTriangle, faultEdges } = figures;
    self.postMessage({ type: 'report', format, figures, positions }, [
      positions.buffer,
      bodyOfTriangle.buffer,
      faultEdges.open.buffer,
      faultEdges.nonManifold.buffer,
      faultEdges.flipped.buffer,
    ]);
  } catch (error) {
    if (error instanceof ModelError) {
      self.postMessage({ type: 'error', message: error.message });
    } else {
      // A fault of ours, or memory exhausted: said plainly, never a hang.
      self.postMessage({ type: 'error', message: 'Ce fichier n’a pas pu être lu : il est peut-être abîmé, ou trop lourd pour la mémoire disponible.' });
    }
  }
}

self.addEventListener('message', work);
