// Writes the benchmark's model again as a 3MF, as an exporter writes one: a
// single object whose vertices are the distinct corners of the STL, each
// coordinate in the fewest digits that give back its float32, and the
// triangles in the STL's order, deflated into the archive.
// Usage: node bench/mesh_3mf.mjs IN.stl OUT.3mf
import { readFileSync, writeFileSync } from 'node:fs';
import { strToU8, zipSync } from 'three/examples/jsm/libs/fflate.module.js';

const [input, out] = process.argv.slice(2);
if (!input || !out) {
  console.error('usage: node bench/mesh_3mf.mjs IN.stl OUT.3mf');
  process.exit(2);
}
const stl = readFileSync(input);
const count = stl.readUInt32LE(80);

/** @param {number} value a float32 */
function shortest(value) {
  for (let digits = 6; digits < 10; digits++) {
    const text = String(Number(value.toPrecision(digits)));
    if (Math.fround(Number(text)) === value) return text;
  }
  return String(value);
}

const index = new Map();
const vertices = [];
const triangles = [];
for (let t = 0; t < count; t++) {
  const corners = [];
  for (let k = 0; k < 3; k++) {
    const at = 84 + 50 * t + 12 + 12 * k;
    const key = stl.toString('hex', at, at + 12);
    let v = index.get(key);
    if (v === undefined) {
      v = index.size;
      index.set(key, v);
      const [x, y, z] = [0, 4, 8].map((o) => shortest(stl.readFloatLE(at + o)));
      vertices.push(`<vertex x="${x}" y="${y}" z="${z}"/>`);
    }
    corners.push(v);
  }
  triangles.push(`<triangle v1="${corners[0]}" v2="${corners[1]}" v3="${corners[2]}"/>`);
}
const model = '<?xml version="1.0" encoding="UTF-8"?>\n' +
  '<model unit="millimeter" xml:lang="en-US" xmlns="http://schemas.microsoft.com/3dmanufacturing/core/2015/02">\n' +
  ' <resources>\n  <object id="1" type="model">\n   <mesh>\n    <vertices>\n     ' + vertices.join('\n     ') +
  '\n    </vertices>\n    <triangles>\n     ' + triangles.join('\n     ') +
  '\n    </triangles>\n   </mesh>\n  </object>\n </resources>\n <build>\n  <item objectid="1"/>\n </build>\n</model>\n';
const rels = '<?xml version="1.0" encoding="UTF-8"?>\n<Relationships ' +
  'xmlns="http://schemas.openxmlformats.org/package/2006/relationships"><Relationship Target="/3D/3dmodel.model" ' +
  'Id="rel0" Type="http://schemas.microsoft.com/3dmanufacturing/2013/01/3dmodel"/></Relationships>';
const types = '<?xml version="1.0" encoding="UTF-8"?>\n<Types ' +
  'xmlns="http://schemas.openxmlformats.org/package/2006/content-types"><Default Extension="rels" ' +
  'ContentType="application/vnd.openxmlformats-package.relationships+xml"/><Default Extension="model" ' +
  'ContentType="application/vnd.ms-package.3dmanufacturing-3dmodel+xml"/></Types>';
const zip = zipSync({
  '[Content_Types].xml': strToU8(types), '_rels/.rels': strToU8(rels), '3D/3dmodel.model': strToU8(model),
});
writeFileSync(out, zip);
console.error(`bench: wrote ${out}: ${count} triangles, ${index.size} vertices, ${model.length} bytes of XML, ` +
  `${zip.length} bytes`);
