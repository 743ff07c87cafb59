import assert from 'node:assert/strict';
import { describe, test } from 'node:test';
import * as fflate from 'three/examples/jsm/libs/fflate.module.js';
import { GLTFLoader } from 'three/examples/jsm/loaders/GLTFLoader.js';
import { OBJLoader } from 'three/examples/jsm/loaders/OBJLoader.js';
import { STLLoader } from 'three/examples/jsm/loaders/STLLoader.js';
import { ModelError } from '../../web/check/model-error.js';
import {
  checkFileSize,
  detectModelFormat,
  MAX_FILE_BYTES,
  readModel,
  streamBinaryStl,
  unsupportedFormatMessage,
} from '../../web/check/model-readers.js';
import {
  findComponentCycle,
  inflateZipEntry,
  prepare3mf,
  readZipDirectory,
  scanModelXml,
  unitScale,
} from '../../web/check/threemf-archive.js';
import { seededRandom } from './fixtures/meshes.js';
import * as F from './fixtures/model-files.js';

const three = { STLLoader, OBJLoader, GLTFLoader, fflate };

/** @param {Uint8Array} bytes */
const bufferOf = (bytes) => bytes.buffer.slice(bytes.byteOffset, bytes.byteOffset + bytes.byteLength);

/**
 * @param {Uint8Array} bytes
 * @param {string} name
 * @param {object} [kit]
 */
const read = (bytes, name, kit = three) => readModel(bufferOf(bytes), name, kit);

/** @param {ArrayLike<number>} p */
function bounds(p) {
  const min = [Infinity, Infinity, Infinity];
  const max = [-Infinity, -Infinity, -Infinity];
  for (let i = 0; i < p.length; i++) {
    min[i % 3] = Math.min(min[i % 3], p[i]);
    max[i % 3] = Math.max(max[i % 3], p[i]);
  }
  const round = (/** @type {number} */ v) => Math.round(v * 1000) / 1000 + 0;
  return { min: min.map(round), max: max.map(round) };
}

const BOX = F.boxTriangles([0, 0, 0], [10, 20, 30]);
const BOX_SOUP = BOX.flat();

/**
 * A GLB of the fixture box, changed first.
 * @param {(json: any, bin: Uint8Array) => void} change
 */
function glbBoxWith(change) {
  const { json, bin } = F.gltfBoxParts();
  change(json, bin);
  return F.glb(json, bin);
}

/** @param {(text: string) => string} change */
const asciiStlWith = (change) => F.text(change(F.asciiStlText(BOX)));

describe('good files', () => {
  const glbBoxBounds = { min: [1000, -3030, 2000], max: [1010, -3000, 2020] };
  const rows = [
    { name: 'binary STL', bytes: F.binaryStl(BOX), file: 'box.stl', format: 'STL', soup: BOX_SOUP },
    {
      name: 'binary STL whose header starts with "solid"',
      bytes: F.binaryStl(BOX, { header: 'solid box, binary all the same' }),
      file: 'box.stl', format: 'STL', soup: BOX_SOUP,
    },
    {
      name: 'binary STL with bytes after its last triangle',
      bytes: new Uint8Array([...F.binaryStl(BOX), 0, 0, 0, 0, 0, 0, 0]),
      file: 'box.stl', format: 'STL', soup: BOX_SOUP,
    },
    { name: 'ASCII STL', bytes: F.text(F.asciiStlText(BOX)), file: 'box.stl', format: 'STL', soup: BOX_SOUP },
    {
      name: 'ASCII STL in capitals, in two solids, after blank lines',
      bytes: F.text('\n\n\n   ' + F.asciiStlText(BOX.slice(0, 6), 'A').toUpperCase() +
        F.asciiStlText(BOX.slice(6), 'b')),
      file: 'box.stl', format: 'STL', soup: BOX_SOUP,
    },
    {
      name: 'OBJ quads with negative indices', bytes: F.text(F.objBoxText()), file: 'box.obj', format: 'OBJ',
      soup: BOX_SOUP,
    },
    {
      name: 'OBJ in CRLF lines, a face continued on the next line',
      bytes: F.text(F.objBoxText().replace('f -7 -5 -1 -3', 'f -7 -5 \\\n-1 -3').replace(/\n/g, '\r\n')),
      file: 'box.obj', format: 'OBJ', soup: BOX_SOUP,
    },
    {
      name: 'GLB in metres, Y up, moved by its node', bytes: F.glbBox(), file: 'box.glb', format: 'GLB',
      ...glbBoxBounds,
    },
    {
      name: '.gltf with its buffer embedded',
      bytes: F.gltfEmbedded(F.gltfBoxParts()), file: 'box.gltf', format: 'GLTF', ...glbBoxBounds,
    },
    {
      name: 'GLB without any scene: its root nodes are read',
      bytes: glbBoxWith((json) => {
        delete json.scenes;
        delete json.scene;
      }),
      file: 'box.glb', format: 'GLB', ...glbBoxBounds,
    },
    {
      name: 'GLB whose node is instanced twice, 1 m apart',
      bytes: (() => {
        const { json, bin } = F.gltfBoxParts();
        const offsets = new Float32Array([0, 0, 0, 1, 0, 0]);
        const all = new Uint8Array(bin.length + offsets.byteLength);
        all.set(bin);
        all.set(new Uint8Array(offsets.buffer), bin.length);
        json.bufferViews.push({ buffer: 0, byteOffset: bin.length, byteLength: offsets.byteLength });
        json.accessors.push({ bufferView: 2, componentType: 5126, count: 2, type: 'VEC3' });
        json.buffers[0].byteLength = all.length;
        json.extensionsUsed = ['EXT_mesh_gpu_instancing'];
        json.nodes[0].extensions = { EXT_mesh_gpu_instancing: { attributes: { TRANSLATION: 2 } } };
        return F.glb(json, all);
      })(),
      file: 'twice.glb', format: 'GLB', triangles: 24, min: [1000, -3030, 2000], max: [2010, -3000, 2020],
    },
  ];

  for (const row of rows) {
    test(row.name, async () => {
      const { format, positions } = await read(row.bytes, row.file);
      assert.equal(format, row.format);
      assert.ok(positions instanceof Float32Array);
      if (row.soup) {
        assert.deepEqual(Array.from(positions), row.soup);
      } else {
        assert.equal(positions.length / 9, row.triangles ?? 12);
        assert.deepEqual(bounds(positions), { min: row.min, max: row.max });
      }
    });
  }

  test('GLB strips and fans become triangles, points and lines are left out', async () => {
    const { json, bin } = F.gltfStripFanParts();
    const { positions } = await read(F.glb(json, bin), 'strips.glb');
    assert.equal(positions.length / 9, 2 + 3);
    // Under the parent's scale 2 and the node's 1 m along Z, then Z up in mm:
    // strip vertex (x, y, 0) lands at (2000x, -2000, 2000y).
    const v = [[0, -2000, 0], [2000, -2000, 0], [0, -2000, 2000], [2000, -2000, 2000]];
    // The second triangle of a strip turns the other way round.
    assert.deepEqual(Array.from(positions.subarray(0, 18)), [v[0], v[1], v[2], v[3], v[2], v[1]].flat());
    assert.deepEqual(bounds(positions.subarray(18)), { min: [-2000, -2000, 0], max: [2000, -2000, 2000] });
  });
});

describe('bad files', () => {
  const stepText = 'ISO-10303-21;\nHEADER;\nFILE_DESCRIPTION((\'\'),\'2;1\');\nENDSEC;\n';
  const oneTriangle = 'v 0 0 0\nv 1 0 0\nv 0 1 0\n';
  const rows = [
    { name: 'empty file', bytes: new Uint8Array(0), file: 'empty.stl', match: /vide/ },
    {
      name: 'binary STL announcing 4 billion triangles',
      bytes: F.binaryStl(BOX, { count: 0xffffffff }), file: 'box.stl',
      match: /annonce 4 294 967 295 triangles mais n’en contient que 12 : il est tronqué/,
    },
    {
      name: 'binary STL announcing one triangle more than it holds',
      bytes: F.binaryStl(BOX, { count: 13 }), file: 'box.stl',
      match: /annonce 13 triangles mais n’en contient que 12/,
    },
    { name: 'binary STL of no triangle', bytes: F.binaryStl([]), file: 'none.stl', match: /aucun triangle/ },
    {
      name: 'binary STL shorter than its header', bytes: new Uint8Array(40).fill(1), file: 'cut.stl',
      match: /trop court/,
    },
    {
      name: 'ASCII STL with "nan"', file: 'box.stl', match: /« nan » à la ligne 4/,
      bytes: asciiStlWith((t) => t.replace('vertex 0 0 0', 'vertex 0 nan 0')),
    },
    {
      name: 'ASCII STL with "-inf"', file: 'box.stl', match: /« -inf »/,
      bytes: asciiStlWith((t) => t.replace('vertex 10 20 0', 'vertex 10 -inf 0')),
    },
    {
      name: 'ASCII STL with a facet of two vertices', file: 'box.stl', match: /a 2 sommets au lieu de 3/,
      bytes: asciiStlWith((t) => t.replace(/\n {6}vertex 10 20 0/, '')),
    },
    {
      name: 'ASCII STL with a decimal comma', file: 'box.stl', match: /« 1,5 » n’est pas un nombre/,
      bytes: asciiStlWith((t) => t.replace('vertex 0 0 0', 'vertex 0 1,5 0')),
    },
    {
      name: 'ASCII STL cut before its end', file: 'box.stl', match: /tronqué/,
      bytes: asciiStlWith((t) => t.slice(0, t.length / 2)),
    },
    {
      name: 'ASCII STL of no facet', file: 'none.stl', match: /aucun triangle/,
      bytes: F.text('solid nothing\nendsolid nothing\n'),
    },
    {
      name: 'text that is not STL, named .stl', file: 'notes.stl', match: /commence par « solid »/,
      bytes: F.text('These are notes about a model, not a model.\n'.repeat(4)),
    },
    {
      name: 'OBJ face with index 0', file: 'a.obj', match: /sommet 0/,
      bytes: F.text(oneTriangle + 'f 0 1 2\n'),
    },
    {
      name: 'OBJ face past the vertices', file: 'a.obj', match: /sommet 4, alors que seuls 3 sommets/,
      bytes: F.text(oneTriangle + 'f 1 2 4\n'),
    },
    {
      name: 'OBJ negative index past the vertices read so far', file: 'a.obj', match: /sommet -4/,
      bytes: F.text(oneTriangle + 'f -1 -2 -4\nv 0 0 1\n'),
    },
    {
      name: 'OBJ vertices without any face', file: 'a.obj', match: /3 sommets mais aucune face/,
      bytes: F.text(oneTriangle),
    },
    {
      name: 'OBJ vertex with "nan"', file: 'a.obj', match: /ligne 2 n’a pas trois coordonnées lisibles/,
      bytes: F.text('v 0 0 0\nv nan 0 0\nv 0 1 0\nf 1 2 3\n'),
    },
    {
      name: 'OBJ face index that is not a number',
      file: 'a.obj', match: /« x » n’est pas un numéro de sommet/,
      bytes: F.text(oneTriangle + 'f 1 2 x\n'),
    },
    {
      name: 'ZIP that is not a 3MF', file: 'model.3mf', match: /n’est pas un 3MF/,
      bytes: fflate.zipSync({ 'readme.txt': F.text('hello') }),
    },
    {
      name: 'file named .3mf that is no ZIP at all', file: 'model.3mf', match: /n’est pas une archive 3MF/,
      bytes: F.text('just text, no archive\n'),
    },
    {
      name: '3MF whose model part is not XML', file: 'model.3mf', match: /n’est pas un modèle 3D lisible/,
      bytes: F.threeMf({ '3D/3dmodel.model': 'garbage garbage garbage' }),
    },
    {
      name: '3MF whose model part is cut short', file: 'model.3mf', match: /s’arrête en cours de route/,
      bytes: F.threeMf({ '3D/3dmodel.model': F.threeMfBoxModel().slice(0, 900) }),
    },
    {
      name: '3MF whose relationships name a missing model',
      file: 'model.3mf', match: /n’est pas dans l’archive/,
      bytes: F.threeMf({ 'Metadata/thumbnail.png': new Uint8Array(10) }),
    },
    {
      name: '3MF with a component that includes itself',
      file: 'model.3mf', match: /l’objet 1 s’inclut lui-même/,
      bytes: F.threeMf({
        '3D/3dmodel.model': F.modelXml({
          objects: F.componentsObject('1', [{ objectid: '1' }]),
          build: '<item objectid="1"/>',
        }),
      }),
    },
    {
      name: '3MF with components in a cycle of three',
      file: 'model.3mf', match: /2 → 3 → 4 → 2 s’incluent .* en boucle/,
      bytes: F.threeMf({
        '3D/3dmodel.model': F.modelXml({
          objects: F.meshObject('1', [0, 0, 0], [1, 1, 1]) +
            F.componentsObject('2', [{ objectid: '1' }, { objectid: '3' }]) +
            F.componentsObject('3', [{ objectid: '4' }]) + F.componentsObject('4', [{ objectid: '2' }]),
          build: '<item objectid="2"/>',
        }),
      }),
    },
    {
      name: '3MF whose components nest, each twice, 40 levels deep', file: 'model.3mf',
      match: /répète ses composants .* plus de 30 000 000 triangles/,
      bytes: F.threeMf({
        '3D/3dmodel.model': F.modelXml({
          objects: F.meshObject('0', [0, 0, 0], [1, 1, 1]) + Array.from({ length: 40 }, (_, i) =>
            F.componentsObject(String(i + 1), [{ objectid: String(i) }, { objectid: String(i) }])).join(''),
          build: '<item objectid="40"/>',
        }),
      }),
    },
    {
      name: '3MF whose model part declares 2 GiB',
      file: 'model.3mf', match: /2 Go.*refusé sans être décompressé/,
      bytes: F.withDeclaredSize(F.threeMfBox(), '3D/3dmodel.model', 2 ** 31),
    },
    {
      name: '3MF whose model part inflates past its declared size',
      file: 'model.3mf', match: /plus que les 100 octets annoncés/,
      bytes: F.withDeclaredSize(F.threeMfBox(), '3D/3dmodel.model', 100),
    },
    {
      name: '3MF in an unknown unit', file: 'model.3mf', match: /unité inconnue \(« parsec »\)/,
      bytes: F.threeMf({ '3D/3dmodel.model': F.threeMfBoxModel().replace('centimeter', 'parsec') }),
    },
    {
      name: '3MF building an object that does not exist',
      file: 'model.3mf', match: /l’objet 9, qui n’existe pas/,
      bytes: F.threeMf({
        '3D/3dmodel.model': F.threeMfBoxModel().replace('item objectid="2"', 'item objectid="9"'),
      }),
    },
    {
      name: '3MF with nothing to build', file: 'model.3mf', match: /aucun triangle/,
      bytes: F.threeMf({
        '3D/3dmodel.model': F.modelXml({ objects: F.meshObject('1', [0, 0, 0], [1, 1, 1]), build: '' }),
      }),
    },
    {
      name: 'GLB with a wrong magic', file: 'box.glb', match: /en-tête d’un GLB/,
      bytes: (() => {
        const bytes = F.glbBox();
        bytes[3] = 0x58;
        return bytes;
      })(),
    },
    {
      name: 'GLB of version 1', file: 'box.glb', match: /version 1 du format/,
      bytes: (() => {
        const { json, bin } = F.gltfBoxParts();
        return F.glb(json, bin, { version: 1 });
      })(),
    },
    {
      name: 'GLB whose header length is not its size',
      file: 'box.glb', match: /annonce \d+ octets mais en fait \d+/,
      bytes: (() => {
        const { json, bin } = F.gltfBoxParts();
        return F.glb(json, bin, { length: 4000 });
      })(),
    },
    {
      name: 'GLB cut in its binary chunk', file: 'box.glb', match: /dépasse la fin du fichier/,
      bytes: (() => {
        const bytes = F.glbBox().slice(0, -40);
        new DataView(bytes.buffer).setUint32(8, bytes.length, true);
        return bytes;
      })(),
    },
    {
      name: 'GLB accessor running past its view', file: 'box.glb', match: /accesseur 0 dépassent la fin/,
      bytes: glbBoxWith((json) => { json.accessors[0].count = 9; }),
    },
    {
      name: 'GLB view running past its buffer',
      file: 'box.glb', match: /vue de données 1 dépasse la fin de son tampon/,
      bytes: glbBoxWith((json) => { json.bufferViews[1].byteLength += 8; }),
    },
    {
      name: 'GLB buffer larger than its binary chunk',
      file: 'box.glb', match: /annonce 184 octets mais n’en contient que 168/,
      bytes: glbBoxWith((json) => { json.buffers[0].byteLength += 16; }),
    },
    {
      name: 'GLB index past its vertices',
      file: 'box.glb', match: /un indice \(8\) dépasse le nombre de sommets/,
      bytes: glbBoxWith((json, bin) => { new DataView(bin.buffer).setUint16(96 + 10, 8, true); }),
    },
    {
      name: 'GLB compressed with Draco', file: 'box.glb', match: /compressé \(Draco\).*sans compression/,
      bytes: glbBoxWith((json) => {
        json.extensionsRequired = json.extensionsUsed = ['KHR_draco_mesh_compression'];
      }),
    },
    {
      name: 'GLB compressed with meshopt', file: 'box.glb', match: /compressé \(meshopt\)/,
      bytes: glbBoxWith((json) => { json.bufferViews[0].extensions = { EXT_meshopt_compression: {} }; }),
    },
    {
      name: '.gltf pointing to a separate .bin',
      file: 'box.gltf', match: /« box\.bin ».*exporte le modèle en GLB/,
      bytes: (() => {
        const { json } = F.gltfBoxParts();
        json.buffers[0].uri = 'box.bin';
        return F.text(JSON.stringify(json));
      })(),
    },
    {
      name: 'GLB of points only', file: 'points.glb', match: /aucun triangle/,
      bytes: glbBoxWith((json) => { json.meshes[0].primitives[0].mode = 0; }),
    },
    {
      name: 'GLB whose node is its own child', file: 'box.glb', match: /boucle/,
      bytes: glbBoxWith((json) => { json.nodes[0].children = [0]; }),
    },
    {
      name: 'GLB with a NaN coordinate', file: 'box.glb', match: /ne sont pas des nombres/,
      bytes: glbBoxWith((json, bin) => { new DataView(bin.buffer).setFloat32(4, NaN, true); }),
    },
    {
      name: 'GLB beyond single precision once in millimetres', file: 'box.glb', match: /démesurées/,
      bytes: glbBoxWith((json) => { json.nodes[0].translation = [1e37, 0, 0]; }),
    },
    {
      name: 'STEP, by its content', file: 'part.stl', match: /^Le STEP se vérifie dans un logiciel de CAO/,
      bytes: F.text(stepText),
    },
    {
      name: 'unknown bytes', file: 'data.bin', match: /formats lus sont STL, 3MF, OBJ, GLB et glTF/,
      bytes: new Uint8Array([1, 2, 3, 4, 5, 6, 7, 8]),
    },
  ];

  for (const row of rows) {
    test(row.name, async () => {
      await assert.rejects(read(row.bytes, row.file), (error) => {
        assert.ok(error instanceof ModelError, 'not a ModelError: ' + error);
        assert.match(error.message, row.match);
        // French as the page writes it: typographic apostrophes, ordinary spaces.
        assert.doesNotMatch(error.message, /[a-zà-ÿ]'[a-zà-ÿ]|[\u00a0\u202f]/i);
        return true;
      });
    });
  }

  test('a file over 1 GiB is refused from its size alone', () => {
    assert.throws(() => checkFileSize(MAX_FILE_BYTES + 1), (e) => e instanceof ModelError &&
      /1 Go/.test(e.message));
    assert.doesNotThrow(() => checkFileSize(MAX_FILE_BYTES));
  });
});

describe('binary STL read as it streams', () => {
  /** The soup as the loader reads it from the whole file, as bit patterns. */
  const loaded = async (bytes) => new Int32Array((await read(bytes, 'model.stl')).positions.buffer);
  /** Streams `file`, gathering its batches, which the reader writes over. */
  const stream = async (file, head) => {
    const batches = [];
    const totals = new Set();
    const count = await streamBinaryStl(file, (batch, n, total) => {
      assert.ok(n > 0 && batch.length >= 9 * n, 'a batch holds its triangles');
      batches.push(batch.slice(0, 9 * n));
      totals.add(total);
    }, head);
    if (count === null) return { positions: null, totals };
    const positions = new Float32Array(9 * count);
    let at = 0;
    for (const batch of batches) {
      positions.set(batch, at);
      at += batch.length;
    }
    assert.equal(at, positions.length, 'the batches hold every triangle once');
    return { positions, totals };
  };
  /**
   * A file whose body comes in pieces of the given sizes, as a plain (not
   * byte) stream; with `endless`, the stream never says that it has ended.
   */
  const inPieces = (bytes, sizes, { endless = false } = {}) => ({
    size: bytes.length,
    slice: (from, to) => (to === undefined
      ? {
        stream: () => {
          let at = from;
          let i = 0;
          return new ReadableStream({
            pull(controller) {
              if (at >= bytes.length) return endless ? new Promise(() => {}) : controller.close();
              const end = Math.min(bytes.length, at + sizes[i++ % sizes.length]);
              controller.enqueue(bytes.slice(at, end));
              at = end;
            },
          });
        },
      }
      : new Blob([bytes.subarray(from, to)])),
  });
  // Enough triangles to cut records across the reader's 1 MiB pieces, with
  // coordinates that are not round, and −0 kept as it is.
  const random = seededTriangles(25000);
  const many = F.binaryStl(random);

  test('gives the loader\'s triangles, bit for bit, whatever the pieces', async () => {
    const cases = [
      ['a box', new File([F.binaryStl(BOX)], 'box.stl'), F.binaryStl(BOX)],
      ['a header starting with "solid"', new File([F.binaryStl(BOX, { header: 'solid x' })], 'x.stl'),
        F.binaryStl(BOX, { header: 'solid x' })],
      ['any name, known by its size', new Blob([F.binaryStl(BOX)]), F.binaryStl(BOX)],
      ['pieces of the byte stream', new File([many], 'many.stl'), many],
      ['odd pieces of a plain stream', inPieces(many, [7, 50, 13, 4096, 1]), many],
      // A read left waiting for the end would wait for ever.
      ['a stream that never reports its end', inPieces(many, [65536], { endless: true }), many],
    ];
    for (const [name, file, bytes] of cases) {
      const { positions, totals } = await stream(file);
      assert.deepEqual(new Int32Array(positions.buffer), await loaded(bytes), name);
      assert.deepEqual([...totals], [positions.length / 9], `${name}: the total told with every batch`);
    }
  });

  test('uses the first bytes it is given rather than reading them again', async () => {
    const bytes = F.binaryStl(BOX);
    const file = inPieces(bytes, [1000]);
    file.slice = ((slice) => (from, to) => {
      assert.equal(to, undefined, 'the head is read again');
      return slice(from, to);
    })(file.slice);
    const { positions } = await stream(file, bytes.subarray(0, 4096));
    assert.equal(positions.length, BOX.length * 9);
  });

  test('leaves other files to the whole reader, and refuses bad ones as it does', async () => {
    const leftToReader = [
      ['ASCII STL', F.text(F.asciiStlText(BOX))],
      ['a count that promises more', F.binaryStl(BOX, { count: 13 })],
      ['bytes after the last triangle', new Uint8Array([...F.binaryStl(BOX), 0, 0])],
      ['GLB', F.glbBox()],
    ];
    for (const [name, bytes] of leftToReader) {
      assert.equal((await stream(new File([bytes], 'x.stl'))).positions, null, name);
    }
    const nan = F.binaryStl(BOX.map((t, i) => (i === 7 ? [t[0], NaN, ...t.slice(2)] : t)));
    const refused = [
      ['a NaN', nan],
      ['no triangle', F.binaryStl([])],
      ['an empty file', new Uint8Array(0)],
    ];
    for (const [name, bytes] of refused) {
      const whole = await read(bytes, 'x.stl').then(() => null, (error) => error);
      await assert.rejects(stream(new File([bytes], 'x.stl')),
        (error) => error instanceof ModelError && error.message === whole.message, name);
    }
  });
});

/** @param {number} n */
function seededTriangles(n) {
  let seed = 7;
  const next = () => ((seed = (Math.imul(seed, 1103515245) + 12345) >>> 0) / 2 ** 32 - 0.5) * 200;
  return Array.from({ length: n }, (_, i) => Array.from({ length: 9 }, (_, k) => (i % 97 === 0 && k === 4 ? -0 : next())));
}

describe('detection', () => {
  const zip = fflate.zipSync({ 'a.txt': F.text('a') });
  const rows = [
    { name: 'GLB magic beats the name', head: F.glbBox(), file: 'box.stl', format: 'GLB' },
    { name: 'ZIP named .3mf', head: zip, file: 'x.3mf', format: '3MF' },
    { name: 'ZIP named .usdz', head: zip, file: 'x.usdz', format: null },
    {
      name: 'binary STL by its exact size, any name', head: F.binaryStl(BOX, { header: 'solid x' }),
      file: 'x.bin', format: 'STL',
    },
    {
      name: 'ASCII STL in capitals, no name', head: F.text('  SOLID X\nFACET NORMAL 0 0 1\n'), file: '',
      format: 'STL',
    },
    {
      name: 'glTF JSON, any name', head: F.text('{\n  "asset": { "version": "2.0" }\n}'), file: 'x.txt',
      format: 'GLTF',
    },
    {
      name: 'OBJ behind its comments', head: F.text('# made by hand\n\n# more\nmtllib a.mtl\nv 0 0 0\n'),
      file: '', format: 'OBJ',
    },
    { name: 'unrecognised text named .obj', head: F.text('hello\n'), file: 'x.OBJ', format: 'OBJ' },
    { name: 'unrecognised bytes named .glb', head: new Uint8Array([1, 2, 3]), file: 'x.glb', format: 'GLB' },
    {
      name: 'STEP content named .stl', head: F.text('ISO-10303-21;\nHEADER;\n'), file: 'x.stl', format: null,
    },
    { name: 'PLY content named .obj', head: F.text('ply\nformat ascii 1.0\n'), file: 'x.obj', format: null },
    { name: 'unknown', head: new Uint8Array([1, 2, 3]), file: 'x.xyz', format: null },
  ];
  for (const row of rows) {
    test(row.name, () => assert.equal(detectModelFormat(row.head, row.file), row.format));
  }

  const messages = [
    {
      name: 'STEP by content', head: F.text('ISO-10303-21;\n'), file: 'part',
      match: new RegExp('^Le STEP se vérifie dans un logiciel de CAO : exporte un STL ou un 3MF depuis ' +
        'ce logiciel pour le vérifier ici\\.$'),
    },
    { name: 'STEP by name', head: new Uint8Array(8), file: 'part.STP', match: /^Le STEP se vérifie/ },
    {
      name: 'FBX by content', head: F.text('Kaydara FBX Binary  \0'), file: 'x',
      match: /FBX n’est pas lu ici.*STL, 3MF, OBJ, GLB et glTF/,
    },
    { name: 'USDZ by name', head: zip, file: 'x.usdz', match: /USDZ n’est pas lu ici/ },
    {
      name: 'PLY by content', head: F.text('ply\nformat binary_little_endian 1.0\n'), file: 'scan',
      match: /PLY n’est pas lu ici/,
    },
    {
      name: 'image', head: new Uint8Array([0x89, 0x50, 0x4e, 0x47, 13, 10, 26, 10]), file: 'render',
      match: /une image \(PNG\)/,
    },
  ];
  for (const row of messages) {
    test('message: ' + row.name, () => {
      assert.match(unsupportedFormatMessage(row.head, row.file) ?? '', row.match);
    });
  }
  test('no message for what is not recognised as a format', () => {
    assert.equal(unsupportedFormatMessage(new Uint8Array([1, 2, 3]), 'x.xyz'), null);
    assert.equal(unsupportedFormatMessage(new Uint8Array([1, 2, 3]), 'x.stl'), null);
  });
});

describe('3MF archive checks', () => {
  /** An Inflate that counts what it is asked to do. */
  function countingFflate() {
    const counts = { created: 0, out: 0 };
    class Inflate extends fflate.Inflate {
      /** @param {(chunk: Uint8Array, final: boolean) => void} ondata */
      constructor(ondata) {
        counts.created++;
        super((chunk, final) => {
          counts.out += chunk.length;
          ondata(chunk, final);
        });
      }
    }
    return { counts, kit: { Inflate, zipSync: fflate.zipSync } };
  }

  test('a part declared over the limit is refused before anything is inflated', () => {
    const { counts, kit } = countingFflate();
    const bomb = F.withDeclaredSize(F.threeMfBox(), '3D/3dmodel.model', 2 ** 31);
    assert.throws(() => prepare3mf(bomb, kit), (e) => e instanceof ModelError &&
      /3dmodel\.model.*2 Go/.test(e.message));
    assert.equal(counts.created, 0);
  });

  test('parts each under the limit but over it together are refused', () => {
    const zip = fflate.zipSync({ a: new Uint8Array(800), b: new Uint8Array(800) });
    assert.equal(readZipDirectory(zip, { maxPartBytes: 1000, maxTotalBytes: 2000 }).length, 2);
    assert.throws(() => readZipDirectory(zip, { maxPartBytes: 1000, maxTotalBytes: 1500 }), /ferait plus de/);
  });

  test('a part that lies about its size is stopped soon after the lie, not inflated whole', () => {
    // Stored deflate blocks: a megabyte in, a megabyte out, over many steps.
    const data = fflate.deflateSync(new Uint8Array(1_000_000), { level: 0 });
    const entry = { name: 'big', method: 8, compressedSize: data.length, size: 1000, dataOffset: 0 };
    const { counts, kit } = countingFflate();
    assert.throws(() => inflateZipEntry(data, entry, kit), /plus que les 1000 octets annoncés/);
    assert.ok(counts.out < data.length / 4, `inflated ${counts.out} bytes`);
  });

  test('the directory lists names, methods and sizes; a cut archive is refused', () => {
    const zip = fflate.zipSync({
      'a.txt': [F.text('a'.repeat(1000)), { level: 9 }],
      'b.bin': [new Uint8Array(5), { level: 0 }],
    });
    const entries = readZipDirectory(zip).map(({ name, method, size }) => ({ name, method, size }));
    assert.deepEqual(entries, [
      { name: 'a.txt', method: 8, size: 1000 },
      { name: 'b.bin', method: 0, size: 5 },
    ]);
    const inflated = inflateZipEntry(zip, readZipDirectory(zip)[0], fflate);
    assert.equal(new TextDecoder().decode(inflated), 'a'.repeat(1000));
    assert.throws(() => readZipDirectory(zip.subarray(0, zip.length - 10)), /tronqué/);
    assert.throws(() => readZipDirectory(F.text('not a zip, not at all')), /n’est pas une archive 3MF/);
  });

  test('the model part tells its root, unit, components and build items', () => {
    const xml = '<?xml version="1.0"?>\n<!-- <object id="99"> in a comment is not an object -->\n' +
      '<m:model xmlns:m="urn:x" unit="inch"><m:resources>' +
      '<m:object id="1" name="a > b"><m:mesh/></m:object>' +
      '<m:object id="2"><m:components><m:component objectid="1"/>' +
      '<m:component p:objectid="9" objectid="3"/></m:components></m:object>' +
      '<m:object id="3"/></m:resources>' +
      '<m:build><m:item objectid="2"/><m:item objectid="3"/></m:build></m:model>';
    const summary = scanModelXml(F.text(xml));
    assert.equal(summary.root, 'model');
    assert.equal(summary.unit, 'inch');
    assert.equal(summary.complete, true);
    assert.deepEqual([...summary.objects], [['1', []], ['2', ['1', '3']], ['3', []]]);
    assert.deepEqual(summary.items, ['2', '3']);
    const box = scanModelXml(F.text(F.modelXml({
      objects: F.meshObject('4', [0, 0, 0], [1, 1, 1])
        .replace('<mesh>', '<components><component objectid="4"/></components><mesh>'),
      build: '',
    })));
    // The loader reads an object's mesh and leaves its components.
    assert.deepEqual([...box.objects], [['4', []]]);
    assert.deepEqual([...box.meshTriangles], [['4', 12]]);
  });

  test('units in millimetres', () => {
    const table = { micron: 0.001, millimeter: 1, centimeter: 10, inch: 25.4, foot: 304.8, meter: 1000 };
    for (const [unit, scale] of Object.entries(table)) assert.equal(unitScale(unit), scale, unit);
    assert.equal(unitScale(null), 1);
    assert.throws(() => unitScale('parsec'), ModelError);
    assert.throws(() => unitScale('toString'), ModelError);
  });

  test('component cycles, and shared components that are no cycle', () => {
    const graph = (/** @type {Record<string, string[]>} */ edges) => new Map(Object.entries(edges));
    assert.equal(findComponentCycle(graph({ 1: [], 2: ['1', '1'], 3: ['2', '1'] })), null);
    assert.equal(findComponentCycle(graph({ 1: ['2', '3'], 2: ['4'], 3: ['4'], 4: [] })), null);
    assert.deepEqual(findComponentCycle(graph({ 1: ['1'] })), ['1', '1']);
    const cycle = findComponentCycle(graph({ 1: ['2'], 2: ['3'], 3: ['4'], 4: ['2'] }));
    assert.deepEqual(cycle, ['2', '3', '4', '2']);
  });

  test('the parts read come inflated, the root first, with the unit', () => {
    const source = F.threeMf({
      '_rels/.rels': '<Relationships><Relationship Type="x" Target="/Metadata/a.png"/>' +
        '<Relationship Target="/3D/Main%20Model.model" ' +
        'Type="http://schemas.microsoft.com/3dmanufacturing/2013/01/3dmodel"/>' +
        '</Relationships>',
      '3D/Objects/part.model': F.modelXml({
        unit: 'centimeter', objects: F.meshObject('7', [0, 0, 0], [1, 1, 1]), build: '',
      }),
      '3D/Main Model.model': F.threeMfBoxModel(),
      '3D/stray.model': 'not read',
      'Metadata/thumbnail.png': new Uint8Array(100),
    });
    const { parts, scale } = prepare3mf(source, fflate);
    assert.equal(scale, 10);
    assert.deepEqual(parts.map((part) => part.name), ['3D/Main Model.model', '3D/Objects/part.model']);
    assert.equal(new TextDecoder().decode(parts[0].data), F.threeMfBoxModel());
  });

  test('sub-models in another unit than the root are refused', () => {
    const source = F.threeMf({
      '3D/3dmodel.model': F.threeMfBoxModel(),
      '3D/Objects/part.model': F.modelXml({
        unit: 'inch', objects: F.meshObject('7', [0, 0, 0], [1, 1, 1]), build: '',
      }),
    });
    assert.throws(() => prepare3mf(source, fflate), /plusieurs unités/);
  });
});

describe('3MF read without an XML parser', () => {
  /** @param {string} objects @param {string} build @param {string} [unit] */
  const model = (objects, build, unit) => F.modelXml({ objects, build, unit });
  const item = F.buildItem;
  /** @param {string} xml the root model part */
  const only = (xml) => F.threeMf({ '3D/3dmodel.model': xml });

  for (const row of F.threeMfCases()) {
    test(row.name, async () => {
      const { format, positions } = await read(row.bytes, 'model.3mf');
      assert.equal(format, '3MF');
      assert.equal(positions.length / 9, row.triangles ?? 12);
      assert.deepEqual(bounds(positions), { min: row.min, max: row.max });
    });
  }

  test('coordinates are read as parseFloat reads them, then kept in float32', async () => {
    const next = seededRandom(32);
    const digits = (/** @type {number} */ n) => Array.from({ length: n }, () => Math.floor(next() * 10)).join('');
    const forms = [
      () => digits(1 + Math.floor(next() * 6)),
      () => digits(1 + Math.floor(next() * 4)) + '.' + digits(1 + Math.floor(next() * 12)),
      () => '-' + digits(1) + '.' + digits(17),
      () => '0.' + digits(3) + 'e' + (next() < 0.5 ? '-' : '+') + Math.floor(next() * 30),
      () => digits(2) + 'E' + Math.floor(next() * 25),
      () => '+' + digits(3) + '.',
      () => '.' + digits(5),
      () => ' ' + digits(2) + '.' + digits(2) + ' ',
      () => '-0',
    ];
    const values = Array.from({ length: 3 * 3 * 400 }, () => forms[Math.floor(next() * forms.length)]());
    let vertices = '';
    for (let i = 0; i < values.length; i += 3) {
      vertices += `<vertex x="${values[i]}" y="${values[i + 1]}" z="${values[i + 2]}"/>\n`;
    }
    let triangles = '';
    for (let v = 0; v < values.length / 3; v += 3) triangles += `<triangle v1="${v}" v2="${v + 1}" v3="${v + 2}"/>\n`;
    const object = `<object id="1" type="model"><mesh><vertices>${vertices}</vertices>` +
      `<triangles>${triangles}</triangles></mesh></object>\n`;
    const { positions } = await read(only(model(object, item('1'))), 'many.3mf');
    assert.equal(positions.length, values.length);
    values.forEach((value, i) => {
      // The transform adds +0, so -0 comes out as 0, as it does through three.js's loader.
      assert.ok(positions[i] === Math.fround(parseFloat(value)), `"${value}" read as ${positions[i]}`);
    });
  });

  const broken = [
    { name: 'a triangle naming a vertex past the last', change: ['v3="5"/>', 'v3="8"/>'], match: /sommet qui n’existe pas/ },
    { name: 'a vertex number that is not whole', change: ['v1="0"', 'v1="0.5"'], match: /sommet qui n’existe pas/ },
    { name: 'a triangle without its third vertex', change: [' v3="5"/>', '/>'], match: /sommet qui n’existe pas/ },
    { name: 'a coordinate that is not a number', change: ['x="1"', 'x="un"'], match: /ne sont pas des nombres/ },
    { name: 'a vertex without its z', change: [' z="3"', ''], match: /ne sont pas des nombres/ },
    { name: 'a coordinate past what a float holds', change: ['x="1"', 'x="1e39"'], match: /ne sont pas des nombres/ },
    { name: 'a transform of eleven numbers', change: ['0 0 0 1 1 0 0"', '0 0 1 1 0 0"'], match: /douze nombres/ },
  ];
  for (const row of broken) {
    test('refused: ' + row.name, async () => {
      const xml = F.threeMfBoxModel();
      assert.ok(xml.includes(row.change[0]), row.change[0]);
      const bytes = only(xml.replace(row.change[0], row.change[1]));
      await assert.rejects(read(bytes, 'model.3mf'), (e) => e instanceof ModelError && row.match.test(e.message));
    });
  }
});
