// Damaged copies of the good fixtures, made by a seeded mutator (the same run
// every time): whatever the damage, readModel must either give a well-formed
// soup or reject with a ModelError, and always settle.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import * as fflate from 'three/examples/jsm/libs/fflate.module.js';
import { GLTFLoader } from 'three/examples/jsm/loaders/GLTFLoader.js';
import { OBJLoader } from 'three/examples/jsm/loaders/OBJLoader.js';
import { STLLoader } from 'three/examples/jsm/loaders/STLLoader.js';
import { ModelError } from '../../web/check/model-error.js';
import { readModel } from '../../web/check/model-readers.js';
import * as F from './fixtures/model-files.js';

const ITERATIONS = 3000;
const SEED = 0x7a11;

const three = { STLLoader, OBJLoader, GLTFLoader, fflate };

/**
 * mulberry32: small, fast, and the same sequence for the same seed.
 * @param {number} seed
 */
function random(seed) {
  let a = seed >>> 0;
  return function next() {
    a = (a + 0x6d2b79f5) >>> 0;
    let t = a;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}

const box = F.boxTriangles([0, 0, 0], [10, 20, 30]);
const strips = F.gltfStripFanParts();
/** @type {[string, Uint8Array][]} */
const fixtures = [
  ['box.stl', F.binaryStl(box)],
  ['box.stl', F.text(F.asciiStlText(box))],
  ['box.obj', F.text(F.objBoxText())],
  ['box.glb', F.glbBox()],
  ['strips.glb', F.glb(strips.json, strips.bin)],
  ['box.gltf', F.gltfEmbedded(F.gltfBoxParts())],
  ['box.3mf', F.threeMfBox()],
  // Stored rather than deflated, so that damage reaches the model's XML.
  ['stored.3mf', fflate.zipSync({ '3D/3dmodel.model': F.text(F.threeMfBoxModel()) }, { level: 0 })],
];

// Bytes that make the most trouble: zeros, all ones, blanks, digits, signs.
const RUN_BYTES = [0, 0xff, 0x20, 0x0a, 0x39, 0x2d, 0x2e];

/**
 * @param {Uint8Array} bytes
 * @param {() => number} rand
 * @returns {Uint8Array}
 */
function mutate(bytes, rand) {
  const pick = (/** @type {number} */ n) => Math.floor(rand() * n);
  let out = bytes.slice();
  const steps = 1 + pick(3);
  for (let s = 0; s < steps; s++) {
    const kind = pick(4);
    if (kind === 0 && out.length) {
      for (let flips = 1 + pick(8); flips > 0; flips--) out[pick(out.length)] ^= 1 << pick(8);
    } else if (kind === 1) {
      out = out.slice(0, pick(out.length + 1));
    } else if (kind === 2) {
      const [, donor] = fixtures[pick(fixtures.length)];
      const from = pick(donor.length);
      const piece = donor.subarray(from, from + 1 + pick(64));
      const at = pick(out.length + 1);
      const cut = rand() < 0.5 ? 0 : piece.length;
      const spliced = new Uint8Array(out.length - Math.min(cut, out.length - at) + piece.length);
      spliced.set(out.subarray(0, at));
      spliced.set(piece, at);
      spliced.set(out.subarray(at + cut), at + piece.length);
      out = spliced;
    } else if (out.length) {
      const at = pick(out.length);
      const value = rand() < 0.8 ? RUN_BYTES[pick(RUN_BYTES.length)] : pick(256);
      out.fill(value, at, at + 1 + pick(32));
    }
  }
  return out;
}

test(`readModel settles, well-formed or with a ModelError, on ${ITERATIONS} damaged files`, async (t) => {
  const rand = random(SEED);
  const outcomes = { read: 0, refused: 0, caughtFromLoader: 0 };
  // The loaders talk on the console about the damage they meet.
  const quiet = { warn: console.warn, error: console.error, log: console.log };
  console.warn = console.error = console.log = () => {};
  try {
    for (let i = 0; i < ITERATIONS; i++) {
      const [name, original] = fixtures[i % fixtures.length];
      const bytes = mutate(original, rand);
      const replay = `case ${i}, from ${name}, seed ${SEED}`;
      try {
        const { positions } = await readModel(bytes.buffer, name, three);
        assert.ok(positions instanceof Float32Array, replay);
        assert.ok(positions.length > 0 && positions.length % 9 === 0, replay);
        for (let k = 0; k < positions.length; k++) assert.ok(Number.isFinite(positions[k]), replay);
        outcomes.read++;
      } catch (error) {
        if (error instanceof assert.AssertionError) throw error;
        assert.ok(error instanceof ModelError, `${replay}: ${error}`);
        outcomes.refused++;
        if (error.cause) outcomes.caughtFromLoader++;
      }
    }
  } finally {
    Object.assign(console, quiet);
  }
  t.diagnostic(JSON.stringify(outcomes));
  // Damage that leaves a readable file and damage that does not both occur.
  assert.ok(outcomes.read > 0 && outcomes.refused > 0, JSON.stringify(outcomes));
});
