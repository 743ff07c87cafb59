// The checked model drawn on the reference printer's plate, with its faulty
// edges over it. Loaded when the check screen opens. Draws a
// frame only when something changes, and frees its graphics context with
// each new file: a page that checks twenty models must not hold twenty.
import * as THREE from '../three/build/three.module.js';
import { OrbitControls } from '../three/examples/jsm/controls/OrbitControls.js';
import { LineMaterial } from '../three/examples/jsm/lines/LineMaterial.js';
import { LineSegments2 } from '../three/examples/jsm/lines/LineSegments2.js';
import { LineSegmentsGeometry } from '../three/examples/jsm/lines/LineSegmentsGeometry.js';
import { element } from './elements.js';
import { counted, formatCount, formatDecimal, listText } from './french-numbers.js';

const DIGITAL_ONLY = 'Usage numérique uniquement';
const OTHER_PRINTER = 'Autre imprimante FDM';
const REFERENCE_PRINTER = 'Bambu Lab A1 Mini';
const PLATE = 180;
const GRID_STEP = 10;

const BACKGROUND = '#0d1826';
const PLATE_COLOR = '#14273b';
const GRID_COLOR = '#2f4d68';
const VOLUME_COLOR = '#5b6b79';
const DIMENSION_COLOR = '#9fb6c9';
// The first body takes the page's accent; the others shades far enough from
// it and from the faults' red, orange and yellow to be told apart.
const BODY_COLORS = ['#7df0ca', '#7fb6ff', '#c9a2ff', '#ff9ee0', '#b7f07a', '#7de3f5', '#a7b8ff', '#e8c8ff'];

/** The kinds of faulty edges, as the legend and the view's name say them. */
const FAULTS = [
  { key: 'open', tag: 'open', count: 'openEdges', color: '#ff4b4b', colorName: 'rouge', one: 'arête ouverte', many: 'arêtes ouvertes' },
  {
    key: 'nonManifold', tag: 'non-manifold', count: 'nonManifoldEdges', color: '#ff9a2e', colorName: 'orange',
    one: 'arête à plus de deux faces', many: 'arêtes à plus de deux faces',
  },
  {
    key: 'flipped', tag: 'flipped', count: 'flippedEdges', color: '#ffe14a', colorName: 'jaune',
    one: 'arête entre faces inversées', many: 'arêtes entre faces inversées',
  },
];
// Wide enough to find on a busy model, in CSS pixels.
const FAULT_LINE_WIDTH = 3;

/** Where each view looks from, towards the model: Z up, the front at −Y. */
const VIEWS = {
  '3d': { label: '3D', from: [0.62, -1, 0.78] },
  face: { label: 'Face', from: [0, -1, 0] },
  cote: { label: 'Côté', from: [1, 0, 0] },
  // A hair to the front, so that the plate's back stays at the top.
  dessus: { label: 'Dessus', from: [0, -0.001, 1] },
};
const FIRST_VIEW = '3d';
const FIELD_OF_VIEW = 35;
// Room around the framed content, for the size labels.
const MARGIN = 1.14;
const TURN_STEP = Math.PI / 12;
const ZOOM_STEP = 1.25;
const MOVE_MS = 450;
// A label whose edge is seen end-on, shorter than this in pixels, is hidden.
const SHORTEST_LABELLED_EDGE = 18;
// Beyond this many triangles, a software renderer would spend too long on
// smoothing the edges of every frame.
const ANTIALIAS_LIMIT = 400000;
// How long the view stays still before the model is drawn in full.
const SETTLE_MS = 180;
// A software renderer (no graphics driver) holds the page for over a second
// while it draws a million triangles, and does again at every rest: beyond
// this many, the lighter copy stays at rest too.
const FULL_IN_SOFTWARE = 400000;

const UNAVAILABLE_TEXT = 'Aperçu 3D indisponible dans ce navigateur : le rapport ci-dessous reste valable.';

/**
 * What the view is given.
 * @typedef {object} ModelForView
 * @property {{ vertexPositions: Float32Array, cornerVertex: Int32Array }} mesh the welded
 *   model: 3 floats per vertex, mm, Z up, and the vertex of each triangle's corners
 * @property {any} figures the measures of mesh-measures.js
 * @property {string} [printer] the project's answer about the printer
 * @property {{ positions: Float32Array, bodyOfTriangle: Uint32Array | null } | null} [coarse]
 *   a lighter copy of a heavy model (coarse-copy.js), drawn while the view moves
 */

/** @type {ReturnType<typeof buildView> | null} */
let current = null;

/** @param {any} figures */
function faultsPresent(figures) {
  return FAULTS.filter(function (fault) { return figures[fault.count] > 0; });
}

/**
 * The view's accessible name: where the model stands, its size, and what the
 * colours show.
 * @param {any} figures
 * @param {string | undefined} printer
 */
function viewName(figures, printer) {
  const sizes = formatDecimal(figures.sizeX) + ' × ' + formatDecimal(figures.sizeY) + ' × '
    + formatDecimal(figures.sizeZ) + ' mm';
  let where = 'Modèle sur le plateau de 180 × 180 mm';
  if (printer === DIGITAL_ONLY) where = 'Modèle seul, sans plateau';
  else if (printer === OTHER_PRINTER) where = 'Modèle sur le plateau de référence de 180 × 180 mm';
  const parts = [];
  if (figures.bodies > 1) parts.push(formatCount(figures.bodies) + ' corps séparés, chacun de sa teinte');
  const faults = faultsPresent(figures).map(function (fault) {
    return counted(figures[fault.count], fault.one, fault.many) + ' en ' + fault.colorName;
  });
  if (faults.length) parts.push(listText(faults));
  else parts.push('sans arête en défaut');
  return where + ' : ' + sizes + ', ' + parts.join(', ') + '.';
}

/** @param {string | undefined} printer */
function captionText(printer) {
  if (printer === DIGITAL_ONLY) return 'Usage numérique : le modèle seul, sans plateau.';
  if (printer === OTHER_PRINTER) {
    return 'Plateau et volume de référence de 180 × 180 × 180 mm : compare-les à ceux de ton imprimante.';
  }
  if (printer === REFERENCE_PRINTER) return 'Plateau et volume d’impression de la Bambu Lab A1 Mini : 180 × 180 × 180 mm.';
  return 'Plateau et volume de référence de 180 × 180 × 180 mm, ceux de la Bambu Lab A1 Mini.';
}

/**
 * Shows the model in `host`, in place of what it held, and frees the view
 * shown before. Without WebGL, the host says so in one line.
 * @param {HTMLElement} host
 * @param {ModelForView} model
 */
export function showModelView(host, model) {
  disposeModelView();
  let canvas = document.createElement('canvas');
  let antialias = model.figures.triangles <= ANTIALIAS_LIMIT;
  let gl = webglContext(canvas, antialias);
  const software = gl !== null && softwareRenderer(gl);
  // Smoothed edges cost a software renderer several times the frame: it
  // gets a context without them, on a canvas of its own.
  if (gl && software && antialias) {
    loseContext(gl);
    antialias = false;
    canvas = document.createElement('canvas');
    gl = webglContext(canvas, false);
  }
  if (!gl) {
    showUnavailable(host);
    return;
  }
  try {
    current = buildView(host, canvas, gl, model, { antialias, software });
  } catch {
    current = null;
    // A context given but unusable: none of it is kept.
    loseContext(gl);
    showUnavailable(host);
  }
}

/** @param {WebGL2RenderingContext} gl */
function loseContext(gl) {
  const lose = gl.getExtension('WEBGL_lose_context');
  if (lose) lose.loseContext();
}

/** @param {HTMLCanvasElement} canvas @param {boolean} antialias */
function webglContext(canvas, antialias) {
  try {
    return canvas.getContext('webgl2', { antialias, alpha: false, depth: true, stencil: false, preserveDrawingBuffer: false });
  } catch {
    return null;
  }
}

/**
 * Whether the pictures are drawn by the processor rather than a graphics
 * card, as the browsers' fallbacks name themselves.
 * @param {WebGL2RenderingContext} gl
 */
function softwareRenderer(gl) {
  const info = gl.getExtension('WEBGL_debug_renderer_info');
  const name = String(gl.getParameter(info ? info.UNMASKED_RENDERER_WEBGL : gl.RENDERER));
  return /swiftshader|llvmpipe|softpipe|software/i.test(name);
}

/** Frees the view shown, if any: its graphics, its listeners and its elements. */
export function disposeModelView() {
  if (!current) return;
  const view = current;
  current = null;
  view.dispose();
}

/** @param {HTMLElement} host */
function showUnavailable(host) {
  host.replaceChildren(element('p', { id: 'viewUnavailable', class: 'view-unavailable' }, [UNAVAILABLE_TEXT]));
}

/**
 * The model's surface: lit facet by facet, without a normal per vertex, and
 * seen from both sides, as through a hole.
 * @param {boolean} several a colour per body
 */
function modelMaterial(several) {
  return new THREE.MeshLambertMaterial({
    color: several ? '#ffffff' : BODY_COLORS[0],
    vertexColors: several,
    flatShading: true,
    side: THREE.DoubleSide,
  });
}

/**
 * The model's mesh, and a colour per body when the bodies are given.
 * @param {{ positions: Float32Array, corners?: Int32Array }} surface 3 floats per
 *   vertex, and the vertex of each corner; without corners, each triangle's own 3 vertices
 * @param {Uint32Array | null} bodyOfTriangle
 * @param {THREE.Box3} bounds
 * @param {THREE.Material} material
 */
function modelMesh({ positions, corners }, bodyOfTriangle, bounds, material) {
  const geometry = new THREE.BufferGeometry();
  geometry.setAttribute('position', new THREE.BufferAttribute(positions, 3));
  // Corner numbers are never negative: the same memory, read unsigned.
  if (corners) geometry.setIndex(new THREE.BufferAttribute(new Uint32Array(corners.buffer, corners.byteOffset, corners.length), 1));
  // Known from the figures: no pass over a million triangles to find them.
  geometry.boundingBox = bounds.clone();
  geometry.boundingSphere = bounds.getBoundingSphere(new THREE.Sphere());
  if (bodyOfTriangle) {
    geometry.setAttribute('color', new THREE.BufferAttribute(bodyColors(bodyOfTriangle, corners, positions.length / 3), 3, true));
  }
  return new THREE.Mesh(geometry, material);
}

/**
 * The shade of each vertex's body. A welded vertex belongs to one body, as
 * bodies are joined through shared vertices.
 * @param {Uint32Array} bodyOfTriangle
 * @param {Int32Array | undefined} corners
 * @param {number} vertices
 */
function bodyColors(bodyOfTriangle, corners, vertices) {
  // Vertex colours are read in the renderer's linear space.
  const shades = new Uint8Array(BODY_COLORS.length * 3);
  const color = new THREE.Color();
  BODY_COLORS.forEach(function (hex, i) {
    color.set(hex);
    shades[3 * i] = Math.round(color.r * 255);
    shades[3 * i + 1] = Math.round(color.g * 255);
    shades[3 * i + 2] = Math.round(color.b * 255);
  });
  const count = BODY_COLORS.length;
  const colors = new Uint8Array(vertices * 3);
  for (let t = 0; t < bodyOfTriangle.length; t++) {
    const s = 3 * (bodyOfTriangle[t] % count);
    for (let corner = 3 * t; corner < 3 * t + 3; corner++) {
      const at = 3 * (corners ? corners[corner] : corner);
      colors[at] = shades[s];
      colors[at + 1] = shades[s + 1];
      colors[at + 2] = shades[s + 2];
    }
  }
  return colors;
}

/** The plate, its grid and the edges of the volume above it, centred on the origin. */
function printerVolume() {
  const group = new THREE.Group();
  // The plate and its grid lie where the model's base does: drawn first and
  // leaving no depth, they go under the model, never through it.
  const plate = new THREE.Mesh(
    new THREE.PlaneGeometry(PLATE, PLATE),
    new THREE.MeshBasicMaterial({ color: PLATE_COLOR, side: THREE.DoubleSide, depthWrite: false }),
  );
  plate.renderOrder = -2;
  group.add(plate);
  const h = PLATE / 2;
  /** @type {number[]} */
  const lines = [];
  for (let at = -h; at <= h; at += GRID_STEP) lines.push(at, -h, 0, at, h, 0, -h, at, 0, h, at, 0);
  const gridLines = new THREE.BufferGeometry();
  gridLines.setAttribute('position', new THREE.Float32BufferAttribute(lines, 3));
  const grid = new THREE.LineSegments(gridLines, new THREE.LineBasicMaterial({ color: GRID_COLOR, depthWrite: false }));
  grid.renderOrder = -1;
  group.add(grid);
  // The grid's outer lines draw the volume's base: its uprights and top remain.
  /** @type {number[]} */
  const edges = [];
  const corners = [[-h, -h], [h, -h], [h, h], [-h, h]];
  corners.forEach(function ([x, y], i) {
    const [nx, ny] = corners[(i + 1) % 4];
    edges.push(x, y, PLATE, nx, ny, PLATE, x, y, 0, x, y, PLATE);
  });
  const volume = new THREE.BufferGeometry();
  volume.setAttribute('position', new THREE.Float32BufferAttribute(edges, 3));
  group.add(new THREE.LineSegments(volume, new THREE.LineBasicMaterial({ color: VOLUME_COLOR })));
  return group;
}

/**
 * @param {HTMLElement} host
 * @param {HTMLCanvasElement} canvas
 * @param {WebGL2RenderingContext} gl
 * @param {ModelForView} model
 * @param {{ antialias: boolean, software: boolean }} drawing the context's smoothing, and
 *   whether a software renderer draws it
 */
function buildView(host, canvas, gl, model, { antialias, software }) {
  const { figures, printer } = model;
  const welded = { positions: model.mesh.vertexPositions, corners: model.mesh.cornerVertex };
  const withPlate = printer !== DIGITAL_ONLY;
  const renderer = new THREE.WebGLRenderer({ canvas, context: gl, antialias });
  renderer.setPixelRatio(Math.min(window.devicePixelRatio || 1, 2));
  renderer.setClearColor(BACKGROUND, 1);
  // Its own shaders are known good: asking whether each compiled would make
  // the page wait for the graphics process, a long wait when it draws in software.
  renderer.debug.checkShaderErrors = false;

  const scene = new THREE.Scene();
  const camera = new THREE.PerspectiveCamera(FIELD_OF_VIEW, 1, 0.1, 1000);
  camera.up.set(0, 0, 1);
  scene.add(camera);
  scene.add(new THREE.HemisphereLight('#ffffff', '#3c5166', 1.6));
  // A light that goes with the camera, from above and to its left, so that
  // the form reads from every side.
  const headlight = new THREE.DirectionalLight('#ffffff', 1.9);
  headlight.position.set(-0.5, 1, 0.8);
  camera.add(headlight);
  camera.add(headlight.target);

  // The model as printed: its lowest point on the plate, centred on it.
  const [minX, minY, minZ] = figures.min;
  const [maxX, maxY, maxZ] = figures.max;
  const placed = new THREE.Group();
  placed.position.set(-(minX + maxX) / 2, -(minY + maxY) / 2, -minZ);
  scene.add(placed);
  const bodies = figures.bodies > 1 && figures.bodyOfTriangle && figures.bodyOfTriangle.length * 3 === welded.corners.length
    ? /** @type {Uint32Array} */ (figures.bodyOfTriangle)
    : null;
  const bounds = new THREE.Box3(new THREE.Vector3(minX, minY, minZ), new THREE.Vector3(maxX, maxY, maxZ));
  const material = modelMaterial(bodies !== null);
  // A stand-in of one triangle, so that every program is compiled now, by
  // the graphics process, while this one builds the rest.
  const standIn = new THREE.Mesh(new THREE.BufferGeometry(), material);
  standIn.geometry.setAttribute('position', new THREE.BufferAttribute(new Float32Array(9), 3));
  if (bodies) standIn.geometry.setAttribute('color', new THREE.BufferAttribute(new Uint8Array(9), 3, true));
  placed.add(standIn);

  /** @type {LineMaterial[]} */
  const lineMaterials = [];
  for (const fault of faultsPresent(figures)) {
    const points = figures.faultEdges && figures.faultEdges[fault.key];
    if (!points || points.length < 6) continue;
    const lineMaterial = new LineMaterial({ color: fault.color, linewidth: FAULT_LINE_WIDTH, depthTest: false, depthWrite: false });
    lineMaterials.push(lineMaterial);
    const lines = new LineSegments2(new LineSegmentsGeometry().setPositions(points), lineMaterial);
    // Over the surface, from any side.
    lines.renderOrder = 10;
    placed.add(lines);
  }

  if (withPlate) scene.add(printerVolume());

  const sizeX = maxX - minX;
  const sizeY = maxY - minY;
  const sizeZ = maxZ - minZ;
  const half = [sizeX / 2, sizeY / 2];
  // The three measured edges, as dimension lines along the bounding box;
  // which edges depends on where the camera stands, chosen at each frame.
  const dimensionGeometry = new THREE.BufferGeometry();
  const dimensionPoints = new Float32Array(18);
  dimensionGeometry.setAttribute('position', new THREE.BufferAttribute(dimensionPoints, 3));
  const dimensionMaterial = new THREE.LineBasicMaterial({ color: DIMENSION_COLOR, transparent: true, opacity: 0.7 });
  const dimensions = new THREE.LineSegments(dimensionGeometry, dimensionMaterial);
  dimensions.frustumCulled = false;
  scene.add(dimensions);

  renderer.compile(scene, camera);
  placed.remove(standIn);
  standIn.geometry.dispose();

  const coarse = model.coarse || null;
  /** @type {THREE.Mesh | null} */
  let coarseMesh = null;
  /** @type {THREE.Mesh | null} the model in full; for a heavy model, made when first shown */
  let mesh = null;
  if (coarse) {
    coarseMesh = modelMesh(coarse, coarse.bodyOfTriangle, bounds, material);
    placed.add(coarseMesh);
  } else {
    mesh = modelMesh(welded, bodies, bounds, material);
    placed.add(mesh);
  }
  let inFull = !coarseMesh;
  const restsInFull = figures.triangles <= FULL_IN_SOFTWARE || !software;

  // What each framing takes in: the model where it stands, and the plate.
  const content = new THREE.Box3(new THREE.Vector3(-half[0], -half[1], 0), new THREE.Vector3(half[0], half[1], sizeZ));
  if (withPlate) content.union(new THREE.Box3(new THREE.Vector3(-PLATE / 2, -PLATE / 2, 0), new THREE.Vector3(PLATE / 2, PLATE / 2, 0)));
  const radius = Math.max(content.getSize(new THREE.Vector3()).length() / 2, 1e-3);
  camera.near = radius / 500;
  camera.far = radius * 60;

  // The elements: the picture with its size labels, the view buttons, the legend.
  const labels = ['x', 'y', 'z'].map(function (axis) {
    return element('span', { class: 'view-size', 'data-axis': axis }, [
      formatDecimal(axis === 'x' ? sizeX : axis === 'y' ? sizeY : sizeZ) + ' mm',
    ]);
  });
  const stage = element('div', {
    id: 'modelView', class: 'model-view', role: 'img', tabindex: '0', 'aria-label': viewName(figures, printer),
    'data-frames': '0',
  }, [canvas, ...labels]);
  canvas.className = 'view-canvas';
  const buttons = Object.entries(VIEWS).map(function ([name, view]) {
    return element('button', { type: 'button', class: 'view-btn', 'data-view': name, 'aria-pressed': String(name === FIRST_VIEW) }, [view.label]);
  });
  const reset = element('button', { type: 'button', class: 'view-btn view-reset', id: 'viewReset' }, ['Recentrer']);
  const group = element('div', { class: 'view-choices', role: 'group', 'aria-label': 'Point de vue' }, buttons);
  const toolbar = element('div', { class: 'view-toolbar' }, [group, reset]);
  const legendItems = faultsPresent(figures).map(function (fault) {
    return element('li', { 'data-fault': fault.key }, [
      element('span', { class: 'view-swatch ' + fault.tag, 'aria-hidden': 'true' }),
      counted(figures[fault.count], fault.one, fault.many),
    ]);
  });
  if (figures.bodies > 1) {
    legendItems.push(element('li', { 'data-fault': 'bodies' }, [
      element('span', { class: 'view-swatch bodies', 'aria-hidden': 'true' }),
      formatCount(figures.bodies) + ' corps séparés, une teinte chacun',
    ]));
  }
  const children = [stage, toolbar];
  if (legendItems.length) children.push(element('ul', { id: 'viewLegend', class: 'view-legend', 'aria-label': 'Légende de l’aperçu' }, legendItems));
  children.push(element('p', { class: 'view-caption' }, [captionText(printer)]));
  children.push(element('p', { class: 'view-hint' }, [
    'Glisse pour tourner, molette ou pincement pour zoomer, clic droit ou deux doigts pour déplacer ; '
      + 'au clavier sur l’aperçu : flèches, + et -, 0 pour recentrer.',
  ]));
  host.replaceChildren(...children);

  const controls = new OrbitControls(camera, stage);
  controls.enableDamping = false;
  controls.minDistance = radius * 0.05;
  controls.maxDistance = radius * 12;
  controls.zoomSpeed = 1.2;
  controls.cursorStyle = 'grab';

  let frames = 0;
  let frameRequest = 0;
  let moveRequest = 0;
  let width = 0;
  let height = 0;
  let framed = false;
  let disposed = false;
  let holding = false;
  let settling = 0;
  /** @type {string | null} */
  let pressed = FIRST_VIEW;

  function draw() {
    frameRequest = 0;
    if (disposed || !width || !height) return;
    placeDimensions();
    renderer.render(scene, camera);
    placeLabels();
    frames += 1;
    stage.setAttribute('data-detail', inFull ? 'full' : 'coarse');
    stage.setAttribute('data-frames', String(frames));
    if (!inFull && !holding) settleSoon();
  }

  // While the view moves, the coarser copy; at rest, the model in full,
  // unless a software renderer would take too long over it.
  /** @param {boolean} full */
  function detail(full) {
    if (!coarseMesh || full === inFull) return;
    if (full && !mesh) {
      mesh = modelMesh(welded, bodies, bounds, material);
      placed.add(mesh);
    }
    if (mesh) mesh.visible = full;
    coarseMesh.visible = !full;
    inFull = full;
  }

  function coarseNow() {
    clearTimeout(settling);
    settling = 0;
    detail(false);
  }

  function settleSoon() {
    if (inFull || !restsInFull) return;
    clearTimeout(settling);
    settling = setTimeout(settle, SETTLE_MS);
  }

  function settle() {
    settling = 0;
    if (disposed || holding || moveRequest) return;
    detail(true);
    requestDraw();
  }

  function requestDraw() {
    if (!frameRequest && !disposed) frameRequest = requestAnimationFrame(draw);
  }

  // The edges nearest the camera carry the sizes: X along the front or the
  // back, Y along the right or the left, Z up the corner between them.
  const corner = new THREE.Vector3();
  /** @type {THREE.Vector3[][]} */
  let dimensionEdges = [];
  function placeDimensions() {
    corner.copy(camera.position);
    const x = corner.x >= 0 ? half[0] : -half[0];
    const y = corner.y >= 0 ? half[1] : -half[1];
    const z = corner.z >= sizeZ / 2 ? 0 : sizeZ;
    dimensionEdges = [
      [new THREE.Vector3(-half[0], y, z), new THREE.Vector3(half[0], y, z)],
      [new THREE.Vector3(x, -half[1], z), new THREE.Vector3(x, half[1], z)],
      [new THREE.Vector3(x, y, 0), new THREE.Vector3(x, y, sizeZ)],
    ];
    dimensionEdges.flat().forEach(function (point, i) { point.toArray(dimensionPoints, 3 * i); });
    dimensionGeometry.attributes.position.needsUpdate = true;
  }

  const projected = new THREE.Vector3();
  const projectedEnd = new THREE.Vector3();
  // The labels' sizes, read once: their texts do not change.
  /** @type {number[][] | null} */
  let labelSizes = null;
  function placeLabels() {
    if (!labelSizes) labelSizes = labels.map(function (label) { return [label.offsetWidth, label.offsetHeight]; });
    const sizes = labelSizes;
    /** @type {number[][]} */
    const shown = [];
    labels.forEach(function (label, i) {
      const [a, b] = dimensionEdges[i];
      projected.copy(a).project(camera);
      projectedEnd.copy(b).project(camera);
      const length = Math.hypot((projected.x - projectedEnd.x) * width / 2, (projected.y - projectedEnd.y) * height / 2);
      const behind = Math.abs(projected.z) > 1 || Math.abs(projectedEnd.z) > 1;
      const px = ((projected.x + projectedEnd.x) / 4 + 0.5) * width;
      const py = (0.5 - (projected.y + projectedEnd.y) / 4) * height;
      // A label over one already placed would hide both: the first one stays.
      const [w, h] = sizes[i];
      const over = shown.some(function ([x, y, ow, oh]) {
        return Math.abs(x - px) * 2 < w + ow && Math.abs(y - py) * 2 < h + oh;
      });
      label.hidden = behind || length < SHORTEST_LABELLED_EDGE || over;
      if (label.hidden) return;
      shown.push([px, py, w, h]);
      label.style.transform = 'translate(' + px.toFixed(1) + 'px, ' + py.toFixed(1) + 'px) translate(-50%, -50%)';
    });
  }

  /**
   * Where the camera stands to see the whole content from `from`.
   * @param {THREE.Vector3} from unit vector from the content towards the camera
   */
  function framing(from) {
    const target = content.getCenter(new THREE.Vector3());
    const back = from.clone().normalize();
    const right = new THREE.Vector3().crossVectors(camera.up, back);
    if (right.lengthSq() < 1e-12) right.set(1, 0, 0);
    right.normalize();
    const up = new THREE.Vector3().crossVectors(back, right);
    const tanV = Math.tan(THREE.MathUtils.degToRad(FIELD_OF_VIEW / 2));
    const tanH = tanV * camera.aspect;
    let distance = 0;
    const point = new THREE.Vector3();
    for (let i = 0; i < 8; i++) {
      point.set(i & 1 ? content.max.x : content.min.x, i & 2 ? content.max.y : content.min.y, i & 4 ? content.max.z : content.min.z);
      point.sub(target);
      const depth = point.dot(back);
      distance = Math.max(distance, depth + Math.abs(point.dot(right)) / tanH, depth + Math.abs(point.dot(up)) / tanV);
    }
    distance = Math.max(distance * MARGIN, radius * 0.1);
    return { position: target.clone().addScaledVector(back, distance), target };
  }

  /** @param {{ position: THREE.Vector3, target: THREE.Vector3 }} place */
  function standAt(place) {
    camera.position.copy(place.position);
    controls.target.copy(place.target);
    camera.lookAt(place.target);
    controls.update();
    requestDraw();
  }

  function stopMove() {
    if (moveRequest) cancelAnimationFrame(moveRequest);
    moveRequest = 0;
  }

  /** @param {{ position: THREE.Vector3, target: THREE.Vector3 }} place */
  function moveTo(place) {
    stopMove();
    const startTarget = controls.target.clone();
    const startOffset = camera.position.clone().sub(startTarget);
    const endOffset = place.position.clone().sub(place.target);
    const still = matchMedia('(prefers-reduced-motion: reduce)').matches;
    // Straight opposite directions have no way between them to ease along.
    if (still || startOffset.clone().normalize().dot(endOffset.clone().normalize()) < -0.95) {
      standAt(place);
      return;
    }
    const startLength = startOffset.length();
    const endLength = endOffset.length();
    const start = performance.now();
    const direction = new THREE.Vector3();
    /** @param {number} now */
    const step = function (now) {
      const t = (now - start) / MOVE_MS;
      if (t >= 1) {
        moveRequest = 0;
        standAt(place);
        return;
      }
      const eased = t < 0.5 ? 4 * t * t * t : 1 - Math.pow(-2 * t + 2, 3) / 2;
      direction.copy(startOffset).normalize().lerp(endOffset.clone().normalize(), eased).normalize();
      const target = startTarget.clone().lerp(place.target, eased);
      standAt({ target, position: target.clone().addScaledVector(direction, startLength + (endLength - startLength) * eased) });
      moveRequest = requestAnimationFrame(step);
    };
    moveRequest = requestAnimationFrame(step);
  }

  /** @param {string | null} name */
  function press(name) {
    pressed = name;
    for (const button of buttons) button.setAttribute('aria-pressed', String(button.getAttribute('data-view') === name));
  }

  /** @param {string} name @param {boolean} [moving] */
  function showView(name, moving = true) {
    const from = new THREE.Vector3(...VIEWS[/** @type {keyof VIEWS} */ (name)].from);
    press(name);
    if (moving) moveTo(framing(from));
    else {
      stopMove();
      standAt(framing(from));
    }
  }

  // A turn by hand leaves the named view; a zoom or a pan keeps it.
  function releaseIfTurned() {
    if (!pressed) return;
    const from = new THREE.Vector3(...VIEWS[/** @type {keyof VIEWS} */ (pressed)].from).normalize();
    const now = camera.position.clone().sub(controls.target).normalize();
    if (now.dot(from) < 0.9999) press(null);
  }

  controls.addEventListener('change', function () {
    coarseNow();
    requestDraw();
  });
  controls.addEventListener('start', function () {
    holding = true;
    stopMove();
  });
  controls.addEventListener('end', function () {
    holding = false;
    settleSoon();
    releaseIfTurned();
  });

  for (const button of buttons) {
    button.addEventListener('click', function () { showView(/** @type {string} */ (button.getAttribute('data-view'))); });
  }
  reset.addEventListener('click', function () { showView(FIRST_VIEW); });

  stage.addEventListener('keydown', function (event) {
    if (event.altKey || event.ctrlKey || event.metaKey) return;
    const key = event.key;
    if (key === 'ArrowLeft' || key === 'ArrowRight') {
      stopMove();
      controls.rotateLeft(key === 'ArrowLeft' ? -TURN_STEP : TURN_STEP);
      releaseIfTurned();
    } else if (key === 'ArrowUp' || key === 'ArrowDown') {
      stopMove();
      controls.rotateUp(key === 'ArrowUp' ? -TURN_STEP : TURN_STEP);
      releaseIfTurned();
    } else if (key === '+' || key === '=') {
      // Three.js's "dolly out" brings the camera nearer.
      stopMove();
      controls.dollyOut(ZOOM_STEP);
    } else if (key === '-' || key === '_') {
      stopMove();
      controls.dollyIn(ZOOM_STEP);
    } else if (key === '0') {
      showView(FIRST_VIEW);
    } else {
      return;
    }
    event.preventDefault();
  });

  // A new size is framed again from where the camera looks, or, the first
  // time, from the first view.
  /** @param {number} w @param {number} h */
  function resize(w, h) {
    if (!w || !h || (w === width && h === height)) return;
    width = w;
    height = h;
    renderer.setSize(w, h, false);
    camera.aspect = w / h;
    camera.updateProjectionMatrix();
    for (const lineMaterial of lineMaterials) lineMaterial.resolution.set(w, h);
    if (!framed) {
      framed = true;
      showView(FIRST_VIEW, false);
    } else {
      stopMove();
      standAt(framing(camera.position.clone().sub(controls.target)));
    }
  }
  const sized = new ResizeObserver(function (entries) {
    const box = entries[entries.length - 1].contentRect;
    resize(Math.round(box.width), Math.round(box.height));
  });
  sized.observe(stage);
  // Sized and framed now, without waiting for the observer's first report;
  // the first frame comes with the next one the browser paints, a task of
  // its own rather than a longer one for this.
  const style = getComputedStyle(stage);
  const rect = stage.getBoundingClientRect();
  resize(Math.round(rect.width - parseFloat(style.borderLeftWidth) - parseFloat(style.borderRightWidth)),
    Math.round(rect.height - parseFloat(style.borderTopWidth) - parseFloat(style.borderBottomWidth)));

  /** @param {Event} event */
  const lost = function (event) {
    event.preventDefault();
    if (current === view) current = null;
    view.dispose({ lost: true });
    showUnavailable(host);
  };
  canvas.addEventListener('webglcontextlost', lost);

  const view = {
    /** @param {{ lost?: boolean }} [how] */
    dispose(how = {}) {
      if (disposed) return;
      disposed = true;
      stopMove();
      if (frameRequest) cancelAnimationFrame(frameRequest);
      frameRequest = 0;
      clearTimeout(settling);
      sized.disconnect();
      controls.dispose();
      canvas.removeEventListener('webglcontextlost', lost);
      scene.traverse(function (object) {
        const drawn = /** @type {any} */ (object);
        if (drawn.geometry) drawn.geometry.dispose();
        if (drawn.material) drawn.material.dispose();
      });
      renderer.renderLists.dispose();
      renderer.dispose();
      // The context itself, which the browser would otherwise keep until
      // the canvas is collected, and only so many of which it allows.
      if (!how.lost) renderer.forceContextLoss();
      if (stage.isConnected) host.replaceChildren();
    },
  };
  return view;
}
