// @ts-check
// Types for the checker only: they live in comments, and the page stays a
// plain script.

/**
 * The screen that is drawn: the idea, the questionnaire, the result or the
 * check of the model received.
 * @typedef {'intro' | 'quiz' | 'result' | 'check'} Phase
 */

/**
 * The exact width, depth and height in millimetres, as typed.
 * @typedef {object} Dimensions
 * @property {string} x
 * @property {string} y
 * @property {string} z
 */

/**
 * The project record: the whole project, saved whole as JSON in local storage.
 * @typedef {object} ProjectRecord
 * @property {Phase} phase
 * @property {string} description the idea as typed, or a sample idea
 * @property {string} category a category key, or empty; it decides only while forceCategory holds
 * @property {boolean} forceCategory the category was chosen by hand or came with a sample idea
 * @property {Object<string, string>} picks the answers, by question id
 * @property {number} index the current question's position in the current list, from 0
 * @property {Dimensions} customDims
 * @property {string} generatedText the prompt shown, with the user's edits
 * @property {boolean} previouslyGenerated a prompt was composed since the questionnaire last started
 * @property {string} subjectEn the subject in English for the short version, or empty
 */

/**
 * An answer offered by a question.
 * @typedef {object} Option
 * @property {string} v the answer, as stored in the picks and written in the prompt
 * @property {string} sub the line under it, or empty
 */

/**
 * A question of the catalogue.
 * @typedef {object} Question
 * @property {string} id
 * @property {string} title
 * @property {string} subtitle
 * @property {Option[]} options none for the notes
 * @property {'size' | 'notes'} [special] the exact dimensions' fields, or the notes' text area
 */

/**
 * Category keys and the names shown for them.
 * @typedef {Object<string, string>} CategoryTable
 */

/**
 * A language of the short version.
 * @typedef {'fr' | 'en'} ShortLanguage
 */

/**
 * The words of the short version in one language; its pieces and rules are
 * the same in every language.
 * @typedef {object} ShortTexts
 * @property {() => string} subject the subject on one line, or empty
 * @property {string} noSubject what stands for an empty subject
 * @property {CategoryTable} categories
 * @property {Object<string, Object<string, string>>} answers each question's stored answers and their words here
 * @property {Object<string, string>} labels what leads each piece: category, style, size, shape, details,
 *   surface, colors, dimensions, note
 * @property {boolean} sized whether the size or the exact dimensions go in
 * @property {string} axes what follows the exact dimensions
 * @property {string} printable the closing for an object to print
 * @property {string} digital the closing for a model for the screen only
 */

/**
 * The page's elements whose kind matters to the script, by selector.
 * @typedef {{
 *   '#desc': HTMLTextAreaElement,
 *   '#notesArea': HTMLTextAreaElement,
 *   '#promptArea': HTMLTextAreaElement,
 *   '#helpDialog': HTMLDialogElement,
 *   '#shortPrompt': HTMLTextAreaElement,
 *   '#imagePrompt': HTMLTextAreaElement,
 *   '#subjectEn': HTMLInputElement,
 *   '#projectFile': HTMLInputElement,
 *   '#modelFile': HTMLInputElement,
 * }} NamedElements
 */

(function () {
  'use strict';

  /* ===== Record and storage ===== */

  const KEY = 'tival_studio_3d_v1';

  const DEFAULT = Object.freeze({
    phase: 'intro',
    description: '',
    category: '',
    forceCategory: false,
    picks: Object.freeze({}),
    index: 0,
    customDims: Object.freeze({ x: '', y: '', z: '' }),
    generatedText: '',
    previouslyGenerated: false,
    subjectEn: '',
  });

  // A fresh record owns its answers and dimensions, so nothing typed into one
  // project can leak into the defaults or the next project.
  /** @returns {ProjectRecord} */
  function freshRecord() {
    return Object.assign({}, DEFAULT, { picks: {}, customDims: { x: '', y: '', z: '' } });
  }

  /**
   * @param {unknown} value
   * @returns {value is Object<string, unknown>}
   */
  function isPlainObject(value) {
    return value !== null && typeof value === 'object' && !Array.isArray(value);
  }

  // Only text answers are kept: anything else would break the string handling
  // of the questionnaire and the prompt.
  /**
   * @param {unknown} stored
   * @returns {Object<string, string>}
   */
  function loadedPicks(stored) {
    /** @type {Object<string, string>} */
    const picks = {};
    if (!isPlainObject(stored)) return picks;
    Object.keys(stored).forEach(function (id) {
      if (id !== '__proto__' && typeof stored[id] === 'string') picks[id] = stored[id];
    });
    return picks;
  }

  /**
   * @param {unknown} stored
   * @returns {Dimensions}
   */
  function loadedDims(stored) {
    /** @type {Dimensions & Object<string, unknown>} */
    const dims = { x: '', y: '', z: '' };
    if (!isPlainObject(stored)) return dims;
    Object.keys(stored).forEach(function (axis) {
      if (axis !== '__proto__') dims[axis] = stored[axis];
    });
    ['x', 'y', 'z'].forEach(function (axis) {
      const v = dims[axis];
      dims[axis] = typeof v === 'string' ? v : (typeof v === 'number' && isFinite(v) ? String(v) : '');
    });
    return dims;
  }

  /** @returns {ProjectRecord} */
  function load() {
    let stored;
    try {
      stored = JSON.parse(localStorage.getItem(KEY) || 'null');
    } catch {
      return freshRecord();
    }
    return recordFrom(stored);
  }

  // The rules for a record that comes from outside the page: from storage at
  // load, or from a project file.
  /**
   * @param {unknown} stored
   * @returns {ProjectRecord}
   */
  function recordFrom(stored) {
    if (!isPlainObject(stored)) return freshRecord();
    /** @type {ProjectRecord & Object<string, unknown>} */
    const record = freshRecord();
    // Fields this page does not know are carried along untouched.
    Object.keys(stored).forEach(function (field) {
      if (field !== '__proto__') record[field] = stored[field];
    });
    record.picks = loadedPicks(stored.picks);
    record.customDims = loadedDims(stored.customDims);
    // Values of the wrong type would make the screens fail; they fall back to the defaults.
    if (typeof record.description !== 'string') record.description = '';
    if (typeof record.category !== 'string') record.category = '';
    if (typeof record.generatedText !== 'string') record.generatedText = '';
    if (typeof record.subjectEn !== 'string') record.subjectEn = '';
    record.forceCategory = record.forceCategory === true;
    record.previouslyGenerated = record.previouslyGenerated === true;
    if (!Number.isInteger(record.index) || record.index < 0) record.index = 0;
    return record;
  }

  // Whether the last save was refused; the page says so until one succeeds.
  let saveFailed = false;

  function save() {
    try {
      localStorage.setItem(KEY, JSON.stringify(state));
      saveFailed = false;
    } catch {
      // A full or disabled storage must not stop the page; the next save retries.
      saveFailed = true;
    }
    showStorageNotice();
  }

  function startQuestionnaire() {
    state.category = category();
    state.phase = 'quiz';
    state.index = 0;
    state.generatedText = '';
    state.previouslyGenerated = false;
    save();
    render();
  }

  function finishQuestionnaire() {
    state.generatedText = makePrompt();
    state.previouslyGenerated = true;
    state.phase = 'result';
    save();
    render();
  }

  function newProject() {
    state = freshRecord();
    save();
    render();
  }

  let state = load();

  /**
   * @param {unknown} value
   * @returns {string}
   */
  function safe(value) {
    return String(value == null ? '' : value)
      .replace(/&/g, '&amp;')
      .replace(/</g, '&lt;')
      .replace(/>/g, '&gt;')
      .replace(/"/g, '&quot;')
      .replace(/'/g, '&#39;');
  }

  // Cuts a text to at most `limit` UTF-16 units without splitting a surrogate pair.
  /**
   * @param {string} text
   * @param {number} limit
   * @returns {string}
   */
  function cutUnits(text, limit) {
    let end = Math.min(limit, text.length);
    if (end > 0 && end < text.length && /[\uD800-\uDBFF]/.test(text[end - 1])) end -= 1;
    return text.slice(0, end);
  }

  /* ===== Categories and detection ===== */

  /** @type {CategoryTable} */
  const categories = {
    figurine: 'Figurine / sculpture',
    pratique: 'Objet pratique',
    boite: 'Boîte / rangement',
    deco: 'Décoration',
    mecanique: 'Pièce mécanique',
    vehicule: 'Véhicule / maquette',
    architecture: 'Architecture / décor',
    autre: 'Autre projet 3D',
  };

  // Tested in this order; written lower case without accents. A point stands
  // for any one character except a line break.
  /** @type {Array<[string, string[]]>} */
  const groups = [
    ['boite', ['boite', 'coffret', 'tiroir', 'rangement', 'organisateur', 'compartiment', 'etui', 'boitier', 'coffre']],
    ['mecanique', ['engrenage', 'mecanisme', 'charniere', 'pignon', 'roulement', 'poulie', 'piece mecanique', 'filetage', 'axe', 'levier']],
    ['vehicule', ['voiture', 'camion', 'moto', 'avion', 'train', 'bateau', 'vehicule', 'vaisseau', 'tracteur', 'bus', 'fusee']],
    ['architecture', ['maison', 'batiment', 'chateau', 'immeuble', 'maquette d.architecture', 'diorama', 'pont', 'tour medievale', 'village', 'temple']],
    ['figurine', ['chien', 'chat', 'animal', 'figurine', 'statue', 'statuette', 'personnage', 'humain', 'dragon', 'dinosaure', 'oiseau', 'lapin', 'cheval', 'sculpture', 'buste', 'portrait', 'pokemon', 'creature']],
    ['pratique', ['support', 'fixation', 'crochet', 'adaptateur', 'socle pour', 'porte.telephone', 'range.cable', 'cale', 'porte.casque', 'porte.cle', 'outil', 'pied pour', 'poignee']],
    ['deco', ['vase', 'deco', 'ornement', 'lampe', 'luminaire', 'pot de fleur', 'pot de plante', 'cadre', 'plaque decorative', 'enseigne', 'logo']],
  ];

  /**
   * @param {unknown} text
   * @returns {string}
   */
  function normalise(text) {
    return String(text == null ? '' : text).toLowerCase().normalize('NFD').replace(/[\u0300-\u036f]/g, '');
  }

  // A keyword's point stands for any one character but a line break; a whole
  // keyword is bounded by characters that are not ASCII word characters.
  /**
   * @param {string} keyword
   * @returns {string}
   */
  function keywordSource(keyword) {
    return keyword.replace(/\./g, '[^\\n\\r\\u2028\\u2029]');
  }

  // One pattern per group, built once: detection runs on every keystroke.
  /** @type {Array<[string, RegExp]>} */
  const groupPatterns = groups.map(function (group) {
    const keywords = group[1].map(keywordSource).join('|');
    return [group[0], new RegExp('(?<![A-Za-z0-9_])(?:' + keywords + ')(?![A-Za-z0-9_])')];
  });

  /**
   * @param {string} text
   * @returns {string} a category key
   */
  function detectCategory(text) {
    const plain = normalise(text);
    const found = groupPatterns.find(function (group) { return group[1].test(plain); });
    return found ? found[0] : 'autre';
  }

  function category() {
    if (state.forceCategory && state.category) return state.category;
    return detectCategory(state.description);
  }

  // The effective category's name, in the given table's language.
  /** @param {CategoryTable} [names] */
  function catName(names) {
    const table = names || categories;
    const key = category();
    return Object.prototype.hasOwnProperty.call(table, key) ? table[key] : table.autre;
  }

  /* ===== Question catalogue ===== */

  /**
   * @param {string} v
   * @param {string} [sub]
   * @returns {Option}
   */
  function o(v, sub) {
    return { v: v, sub: sub || '' };
  }

  /**
   * @param {string} id
   * @param {string} title
   * @param {string} subtitle
   * @param {Option[]} options
   * @param {{ special: 'size' | 'notes' }} [extra]
   * @returns {Question}
   */
  function q(id, title, subtitle, options, extra) {
    return Object.assign({ id: id, title: title, subtitle: subtitle, options: options }, extra || {});
  }

  // {obj} in the subtitle of `style` is replaced by the shortened idea.
  const catalogue = [
    q('style', 'Quel style visuel souhaites-tu ?', 'Définissons l\'apparence de « {obj} ».', [
      o('Très réaliste', 'Textures et proportions crédibles'),
      o('Semi-réaliste', 'Reconnaissable et légèrement simplifié'),
      o('Minimaliste', 'Épuré, formes lisibles'),
      o('Cartoon / stylisé', 'Volumes exagérés et personnalité'),
      o('Low-poly', 'Facettes visibles, géométrie artistique'),
      o('Technique / industriel', 'Forme précise, priorité aux fonctions'),
    ]),
    q('shape', 'Quelle silhouette imagines-tu ?', 'Ce choix aidera l\'IA à interpréter les volumes et la géométrie.', [
      o('Formes arrondies', 'Courbes douces et organiques'),
      o('Formes anguleuses', 'Arêtes nettes, surfaces planes'),
      o('Mélange des deux', 'Équilibre de courbes et de lignes'),
      o('Reproduction fidèle', 'Proche d’un objet ou d’une référence réelle'),
    ]),
    q('figurine_pose', 'Quelle pose pour la figurine ?', 'Choisis l\'attitude générale de ton sujet.', [
      o('Debout', 'Posture verticale stable'),
      o('Assis / posé', 'Centre de gravité bas'),
      o('En mouvement', 'Pose dynamique et expressive'),
      o('Pose naturelle', 'Discrète et réaliste'),
      o('Selon ma description', 'Respecter prioritairement mon idée'),
    ]),
    q('figurine_expression', 'Quelle personnalité faut-il montrer ?', 'L\'attitude sera visible dans l\'expression et les détails.', [
      o('Neutre et naturel'),
      o('Souriant / joyeux'),
      o('Sérieux / impressionnant'),
      o('Adorable / mignon'),
      o('Conforme à une photo'),
    ]),
    q('figurine_base', 'Quel type de base ?', 'Un socle peut faciliter l\'impression et la stabilité.', [
      o('Sans socle', 'La figurine tient par elle-même'),
      o('Socle discret', 'Plaque simple et stable'),
      o('Socle décoré', 'Sol thématique ou petit décor'),
      o('L’IA choisit', 'Selon l’équilibre de la figurine'),
    ]),
    q('box_lid', 'Quel système de fermeture ?', 'Cela détermine les pièces à produire et leurs jeux d\'assemblage.', [
      o('Boîte ouverte', 'Pas de couvercle'),
      o('Couvercle indépendant', 'Deux pièces séparées'),
      o('Couvercle emboîtable', 'Ajustage avec tolérance'),
      o('Couvercle articulé', 'Charnière ou axe prévu'),
    ]),
    q('box_inside', 'Comment organiser l’intérieur ?', 'Les compartiments doivent être réellement utilisables.', [
      o('Un seul espace'),
      o('Plusieurs compartiments'),
      o('Compartiments personnalisables'),
      o('Intérieur suivant ma description'),
    ]),
    q('usage_mount', 'Comment l’objet doit-il être utilisé ?', 'Le mode de fixation influence la forme et la solidité.', [
      o('Simplement posé'),
      o('Fixé avec des vis', 'Trous et accès appropriés'),
      o('Clipsé / emboîté', 'Ajustement précis'),
      o('Suspendu / accroché'),
      o('À tenir en main'),
    ]),
    q('usage_strength', 'Quelles contraintes d’utilisation ?', 'Précisons la résistance attendue.', [
      o('Décoratif, très léger'),
      o('Usage occasionnel'),
      o('Usage régulier'),
      o('Sollicitation importante', 'Renforcer les zones fragiles'),
    ]),
    q('deco_finish', 'Quel rendu décoratif ?', 'Ce choix guide les motifs et les détails de surface.', [
      o('Lisse et moderne'),
      o('Texturé / sculpté'),
      o('Motifs géométriques'),
      o('Motifs organiques / naturels'),
      o('Classique / artisanal'),
    ]),
    q('deco_place', 'Où ira la création ?', 'La stabilité et la visibilité changent selon l\'emplacement.', [
      o('Sur une étagère'),
      o('Sur un bureau / une table'),
      o('Au mur'),
      o('Suspendue'),
      o('Dans un décor miniature'),
    ]),
    q('mech_motion', 'Quel comportement mécanique ?', 'On doit différencier un prototype fonctionnel d\'une imitation visuelle.', [
      o('Pièce fixe'),
      o('Pièce qui pivote / tourne'),
      o('Pièce coulissante'),
      o('Clip / emboîtement'),
      o('Mécanisme à plusieurs éléments'),
    ]),
    q('mech_precision', 'Quelle précision est nécessaire ?', 'En cas d\'incertitude, l\'IA devra expliciter les hypothèses.', [
      o('Dimensions indicatives'),
      o('Assemblage courant'),
      o('Ajustement précis'),
      o('Mesures à reprendre d’une pièce existante'),
    ]),
    q('vehicle_scale', 'Quelle approche de la maquette ?', 'Une miniature n\'a pas forcément besoin de pièces fonctionnelles.', [
      o('Miniature décorative'),
      o('Maquette proportionnelle'),
      o('Jouet robuste'),
      o('Modèle très détaillé'),
    ]),
    q('vehicle_parts', 'Quelles pièces mobiles ?', 'Choisis le niveau d\'assemblage utile.', [
      o('Aucune, modèle fixe'),
      o('Roues indépendantes'),
      o('Pièces mobiles simples'),
      o('Plusieurs éléments démontables'),
    ]),
    q('arch_style', 'Quel niveau de représentation ?', 'Une maquette peut privilégier l\'ambiance ou l\'exactitude.', [
      o('Architecture réaliste'),
      o('Diorama stylisé'),
      o('Façade et extérieur uniquement'),
      o('Architecture avec intérieur'),
      o('Maquette simplifiée'),
    ]),
    q('arch_detail', 'Quels éléments sont prioritaires ?', 'Choisis un accent pour la conception.', [
      o('Toits, murs et volumes'),
      o('Fenêtres, portes et détails'),
      o('Environnement et sol'),
      o('Équilibre des trois'),
    ]),
    q('other_priority', 'Qu’est-ce qui compte le plus ?', 'L\'IA donnera la priorité à cet objectif.', [
      o('Ressemblance visuelle'),
      o('Utilité pratique'),
      o('Originalité artistique'),
      o('Solidité et simplicité'),
      o('Reproduction fidèle'),
    ]),
    q('size', 'Quelles dimensions pour ton modèle ?', 'Les dimensions sont données en millimètres, l\'unité standard pour l\'impression 3D.', [
      o('Compact · ~5 cm', 'Environ 50 mm dans la plus grande dimension'),
      o('Moyen · ~10 cm', 'Environ 100 mm'),
      o('Grand · ~15 cm', 'Environ 150 mm'),
      o('Dimensions exactes', 'Je précise largeur, profondeur et hauteur'),
    ], { special: 'size' }),
    q('details', 'Quel niveau de détails ?', 'Plus de détails peut compliquer l\'impression ou demander un meilleur outil.', [
      o('Simple', 'Grandes formes avant tout'),
      o('Détaillé', 'Détails lisibles, imprimabilité préservée'),
      o('Très détaillé', 'Éléments fins sans excès'),
      o('Maximum raisonnable', 'Le plus de détails réellement reproductibles'),
    ]),
    q('surface', 'Quelle finition de surface ?', 'Cela influencera le choix des reliefs et des épaisseurs.', [
      o('Lisse'),
      o('Reliefs et textures'),
      o('Aspect brut / sculpté'),
      o('Textures discrètes'),
      o('À définir par l’IA'),
    ]),
    q('printer', 'Où sera utilisé le modèle 3D ?', 'Pour l\'impression, TIVAL inclura des contraintes de fabrication réelles.', [
      o('Bambu Lab A1 Mini', 'Volume 180 × 180 × 180 mm'),
      o('Autre imprimante FDM', 'Impression par filament'),
      o('Usage numérique uniquement', 'Pas d’impression physique'),
      o('Pas encore décidé', 'Conserver une conception imprimable'),
    ]),
    q('material', 'Quel matériau préfères-tu ?', 'Le PLA est une option courante pour débuter.', [
      o('PLA', 'Rigide et facile à imprimer'),
      o('PETG', 'Pour un objet plus robuste'),
      o('TPU', 'Pour une pièce souple'),
      o('Je ne sais pas', 'L’IA propose une solution'),
    ]),
    q('supports', 'Quelle est ta préférence sur les supports ?', 'Un modèle sans support est pratique, mais pas toujours possible.', [
      o('Sans support si possible', 'Adapter la géométrie en priorité'),
      o('Supports autorisés', 'Si indispensables à la forme'),
      o('Privilégier la qualité visuelle'),
      o('Aucune préférence'),
    ]),
    q('assembly', 'Comment veux-tu organiser les pièces ?', 'L’IA pourra concevoir un objet monobloc ou prévoir l\'assemblage.', [
      o('Une seule pièce', 'Sans montage'),
      o('Plusieurs pièces', 'À assembler après fabrication'),
      o('Pièces mobiles', 'Articulations ou éléments fonctionnels'),
      o('L’IA choisit', 'Prendre l’option la plus fiable'),
    ]),
    q('joining', 'Quel assemblage privilégier ?', 'La réponse déterminera les tolérances à prévoir.', [
      o('Emboîtement simple'),
      o('Clips imprimés'),
      o('Vis / fixations séparées'),
      o('Axes / articulations'),
      o('L’IA décide'),
    ]),
    q('colors', 'Quel traitement des couleurs ?', 'Le modèle géométrique peut être imprimé dans une seule couleur ou coloré après coup.', [
      o('Une seule couleur'),
      o('Plusieurs couleurs / pièces'),
      o('À peindre après impression'),
      o('Couleurs à définir par l’IA'),
    ]),
    q('fidelity', 'Dois-tu respecter une référence ?', 'Tu pourras joindre une photo ou des mesures à l\'IA au moment de lui envoyer le prompt.', [
      o('Création libre', 'L’IA peut interpréter mon idée'),
      o('Proche de ma description'),
      o('Photo de référence', 'Je fournirai une photo à l’IA'),
      o('Mesures de référence', 'Je fournirai des cotes précises'),
    ]),
    q('format', 'Quel fichier souhaites-tu obtenir ?', 'Le format dépend de l\'outil capable de générer ton modèle.', [
      o('STL', 'Maillage pour impression 3D'),
      o('3MF', 'Projet 3D moderne'),
      o('OBJ', 'Format maillage polyvalent'),
      o('STEP', 'CAO pour objets techniques'),
      o('GLB / GLTF', 'Visualisation numérique'),
      o('L’IA choisit', 'Selon l’outil et le projet'),
    ]),
    q('target', 'À quelle IA vas-tu envoyer le prompt ?', 'TIVAL adaptera ses instructions à l’outil choisi.', [
      o('IA texte → modèle 3D', 'Service qui produit un modèle à partir du texte'),
      o('ChatGPT / Claude', 'Produire du code 3D exploitable'),
      o('Blender (Python)', 'Obtenir un script Python Blender'),
      o('OpenSCAD', 'Obtenir un script paramétrique'),
    ]),
    q('notes', 'Un dernier détail à ajouter ?', 'Optionnel : texte à graver, contraintes, zones à respecter, style exact, etc.', [], { special: 'notes' }),
  ];

  const DIGITAL_ONLY = 'Usage numérique uniquement';
  const EXACT_SIZE = 'Dimensions exactes';
  const MULTI_PART = ['Plusieurs pièces', 'Pièces mobiles'];
  const DEFAULT_FALLBACK = 'Non précisé : proposer un choix pertinent et justifier brièvement';

  // The list in order; each block is asked while its condition holds.
  /** @type {Array<[string[], (category: string) => boolean]>} */
  const blocks = [
    [['style', 'shape'], function () { return true; }],
    [['figurine_pose', 'figurine_expression', 'figurine_base'], function (c) { return c === 'figurine'; }],
    [['box_lid', 'box_inside'], function (c) { return c === 'boite'; }],
    [['usage_mount', 'usage_strength'], function (c) { return c === 'pratique'; }],
    [['deco_finish', 'deco_place'], function (c) { return c === 'deco'; }],
    [['mech_motion', 'mech_precision'], function (c) { return c === 'mecanique'; }],
    [['vehicle_scale', 'vehicle_parts'], function (c) { return c === 'vehicule'; }],
    [['arch_style', 'arch_detail'], function (c) { return c === 'architecture'; }],
    [['other_priority'], function (c) { return c === 'autre'; }],
    [['size', 'details', 'surface', 'printer'], function () { return true; }],
    [['material', 'supports'], function () { return pick('printer') !== DIGITAL_ONLY; }],
    [['assembly'], function () { return true; }],
    [['joining'], function () { return MULTI_PART.indexOf(pick('assembly')) !== -1; }],
    [['colors', 'fidelity', 'format', 'target'], function () { return true; }],
    [['notes'], function () { return true; }],
  ];

  /**
   * @param {string} qid
   * @returns {string} the answer, or empty
   */
  function pick(qid) {
    const value = Object.prototype.hasOwnProperty.call(state.picks, qid) ? state.picks[qid] : '';
    return typeof value === 'string' ? value : '';
  }

  /**
   * @param {string} id
   * @param {string} [fallback]
   * @returns {string}
   */
  function displayValue(id, fallback) {
    const value = pick(id);
    if (value) return value;
    return fallback === undefined ? DEFAULT_FALLBACK : fallback;
  }

  // The end run is found by stepping back: a pattern anchored at the end is
  // retried at every white-space run inside the idea, quadratic for long pastes.
  function shortIdea() {
    const trimmed = state.description.trim();
    let end = trimmed.length;
    while (end > 0 && /[.!?\s]/.test(trimmed[end - 1])) end -= 1;
    const text = trimmed.slice(0, end);
    return text.length > 57 ? cutUnits(text, 55) + '…' : text;
  }

  /** @returns {Question[]} */
  function questions() {
    const cat = category();
    const obj = shortIdea();
    /** @type {Question[]} */
    const list = [];
    blocks.forEach(function (block) {
      if (!block[1](cat)) return;
      block[0].forEach(function (id) {
        // Every id of the blocks is in the catalogue.
        const question = /** @type {Question} */ (catalogue.find(function (entry) { return entry.id === id; }));
        list.push(Object.assign({}, question, {
          subtitle: question.subtitle.replace('{obj}', function () { return obj; }),
        }));
      });
    });
    return list;
  }

  // The questions that the effective category adds: those its key asks for
  // and that no project would be asked without a category.
  function categoryQuestions() {
    const cat = category();
    return blocks.filter(function (block) { return block[1](cat) && !block[1](''); })
      .reduce(function (ids, block) { return ids.concat(block[0]); }, /** @type {string[]} */ ([]));
  }

  /* ===== Prompt ===== */

  const SIZES = {
    'Compact · ~5 cm': 'Environ 50 mm dans la plus grande dimension ; proportions adaptées à la forme.',
    'Moyen · ~10 cm': 'Environ 100 mm dans la plus grande dimension ; proportions adaptées à la forme.',
    'Grand · ~15 cm': 'Environ 150 mm dans la plus grande dimension ; proportions adaptées à la forme.',
  };
  const SIZE_UNKNOWN = 'Dimensions non précisées : proposer les dimensions en millimètres les plus pertinentes et les expliciter.';

  const PRINT_DIGITAL = 'Le modèle est destiné à un usage numérique, pas nécessairement à l\'impression. Soigner la topologie, les UV et la cohérence des objets pour la visualisation. Ne pas imposer arbitrairement d\'exigences FDM.';
  const PRINT_FDM = 'Le modèle doit pouvoir être imprimé en FDM. Toutes les pièces doivent être fermées/manifold, sans auto-intersections problématiques, avec des normales cohérentes et une géométrie sans faces dégénérées ni surfaces d’épaisseur nulle. Unités en millimètres, maillage propre et échelle vérifiable.';
  const PRINT_REFERENCE = 'Imprimante de référence : Bambu Lab A1 Mini, volume utile 180 × 180 × 180 mm. Chaque élément, dans son orientation d’impression, doit tenir dans ce volume. Si les dimensions dépassent 180 mm, proposer un découpage en plusieurs pièces avec un assemblage fiable ; ne pas réduire silencieusement les dimensions imposées.';
  const PRINT_OTHER = 'Imprimante FDM exacte non renseignée : vérifier ou demander le volume d’impression avant d’affirmer qu’une pièce rentre sur le plateau.';
  const PRINT_NOZZLE = 'Choisir des épaisseurs de parois et des détails réalistes pour une buse FDM courante de 0,4 mm (parois usuelles d’au moins 1,2 à 1,6 mm), à adapter à la charge et à la géométrie. Prévoir une base stable et limiter les parties trop fragiles.';
  const PRINT_SUPPORTS = {
    'Sans support si possible': 'Privilégier fortement les surplombs modérés, les ponts courts, les angles autoportants et une orientation sans supports. Si des supports sont indispensables, les limiter et les signaler.',
    'Supports autorisés': 'Les supports sont autorisés là où indispensables ; identifier les surfaces qui nécessitent un soutien.',
    'Privilégier la qualité visuelle': 'Privilégier la fidélité de forme, même si cela impose des supports raisonnables ; indiquer où les placer.',
  };
  const PRINT_CLOSING = 'Éviter les détails plus fins que la résolution d’impression prévue ; signaler les risques d’impression.';

  // Each row gives the category paragraph from the answer lookup `a`.
  /** @type {Object<string, (answer: (id: string) => string) => string>} */
  const TAILORED = {
    figurine: function (a) {
      return 'Figurine / sculpture : pose = ' + a('figurine_pose') + '; expression = ' + a('figurine_expression') + '; base / socle = ' + a('figurine_base') + '. Respecter l’anatomie, la silhouette, les proportions, l’équilibre et les points d’appui. Les textures en relief doivent rester imprimables. Soigner particulièrement les éléments distinctifs mentionnés dans l’idée initiale.';
    },
    boite: function (a) {
      return 'Boîte / rangement : fermeture = ' + a('box_lid') + '; intérieur = ' + a('box_inside') + '. Prévoir une cavité réellement creuse, des parois continues, des fonds adéquats et un accès pratique. Si couvercle, modéliser un couvercle distinct ou une charnière fonctionnelle conformément au choix.';
    },
    pratique: function (a) {
      return 'Objet pratique : usage / fixation = ' + a('usage_mount') + '; sollicitation = ' + a('usage_strength') + '. Privilégier la fonctionnalité, la stabilité, l’ergonomie, les coins non blessants et le renforcement des points soumis aux efforts. Conserver un chemin d’accès pour le montage ou le nettoyage si pertinent.';
    },
    deco: function (a) {
      return 'Décoration : finition recherchée = ' + a('deco_finish') + '; emplacement = ' + a('deco_place') + '. Composer une silhouette harmonieuse, des proportions cohérentes et un rendu élégant sous différents angles. Prévoir une surface d\'appui ou une fixation adaptée à l’emplacement.';
    },
    mecanique: function (a) {
      return 'Pièce mécanique : mouvement = ' + a('mech_motion') + '; précision = ' + a('mech_precision') + '. Concevoir selon une logique de CAO : géométrie cotée, axes alignés, accès aux fixations, tolérances explicites et éléments mobiles sans interférence. Ne garantir aucune résistance mécanique sans calcul, essai ou information sur les charges.';
    },
    vehicule: function (a) {
      return 'Véhicule / maquette : nature = ' + a('vehicle_scale') + '; parties mobiles = ' + a('vehicle_parts') + '. Respecter la silhouette caractéristique, les proportions du véhicule, les roues, l’empattement et les détails visuels pertinents. Ne pas ajouter de détails minuscules impossibles à produire.';
    },
    architecture: function (a) {
      return 'Architecture / décor : représentation = ' + a('arch_style') + '; détails prioritaires = ' + a('arch_detail') + '. Prévoir l’échelle de la maquette, la stabilité des murs, la lisibilité des ouvertures et les séparations utiles pour l’impression.';
    },
    autre: function (a) {
      return 'Priorité dominante : ' + a('other_priority') + '. Déduire les choix de conception cohérents à partir de la description d\'origine.';
    },
  };

  const TARGETS = {
    'ChatGPT / Claude': 'Destinataire : IA conversationnelle capable de programmer. Fournir un résultat réel et exploitable sous forme de CODE COMPLET (idéalement un script Python Blender, ou OpenSCAD si la géométrie est plutôt paramétrique), et non un texte affirmant qu’un STL a été créé. Indiquer les dépendances, la procédure pour exécuter le script, puis la méthode d’export en STL/3MF/OBJ. Écrire un script autonome, structuré et commenté, avec des dimensions modifiables. Éviter toute primitive arbitraire qui dénature l’objet. Si l’outil ne peut pas réellement produire un fichier téléchargeable, le dire explicitement.',
    'Blender (Python)': 'Destinataire : Blender / Python bpy. Produire un script Python Blender COMPLET et exécutable. Utiliser des unités métriques en millimètres, créer les formes et les détails réellement en 3D, appliquer les transformations, fusionner et nettoyer les maillages si nécessaire, nommer les objets et ajouter le code d’export au format demandé. Éviter les opérateurs fragiles qui dépendent d’un contexte absent, ainsi que les dépendances à des images ou à des fichiers inexistants. Inclure les étapes très courtes pour exécuter le script dans Blender.',
    'OpenSCAD': 'Destinataire : OpenSCAD. Fournir un fichier .scad complet, paramétrique et directement compilable. Définir les dimensions en mm dans des paramètres modifiables, créer les modules nécessaires, utiliser union/difference/intersection pour les volumes et conserver les assemblages comme objets distincts si nécessaire. Si la demande est organique ou très réaliste et peu adaptée à OpenSCAD, le signaler et proposer Blender comme alternative plutôt que de promettre un rendu impossible.',
  };
  const TARGET_TEXT_TO_3D = 'Destinataire : générateur 3D à partir de texte. Générer une géométrie 3D complète, unifiée ou correctement séparée en pièces, et pas seulement une image ou un rendu 2D. Soigner la cohérence volumétrique sous tous les angles, y compris le dessous et l’arrière de l’objet. Livrer un véritable modèle exportable dans le format demandé et conserver l’échelle.';

  const ASSEMBLY = {
    'Une seule pièce': 'Prioriser une pièce monobloc et minimiser les parties séparées.',
    'Plusieurs pièces': 'Créer des pièces séparées, repérées et orientables sur le plateau. Documenter l’ordre de montage.',
    'Pièces mobiles': 'Créer des éléments mobiles distincts et fonctionnels, avec axes, butées, jeux de fonctionnement et assemblage possible.',
  };
  const ASSEMBLY_OPEN = 'Déterminer si un seul objet ou plusieurs pièces facilitent vraiment la fabrication.';

  /**
   * @template T
   * @param {Object<string, T>} table
   * @param {string} key
   * @returns {T | undefined}
   */
  function own(table, key) {
    return Object.prototype.hasOwnProperty.call(table, key) ? table[key] : undefined;
  }

  // Numbers far from 1 are written out in full rather than in exponent form.
  /**
   * @param {number} n
   * @returns {string}
   */
  function plainDecimal(n) {
    const text = String(n);
    const m = /^(\d)(?:\.(\d+))?e([+-]\d+)$/.exec(text);
    if (!m) return text;
    const digits = m[1] + (m[2] || '');
    const exp = Number(m[3]);
    return exp >= 0 ? digits.padEnd(exp + 1, '0') : '0.' + '0'.repeat(-exp - 1) + digits;
  }

  // Reads an axis the way a number field writes it: the length in plain
  // decimals, or empty text when the axis holds no length.
  /**
   * @param {unknown} raw
   * @returns {string}
   */
  function axisNumber(raw) {
    const text = String(raw == null ? '' : raw).trim();
    if (!/^[+-]?(\d+\.?\d*|\.\d+)([eE][+-]?\d+)?$/.test(text)) return '';
    const n = Number(text);
    return n > 0 && isFinite(n) ? plainDecimal(n) : '';
  }

  /** @param {unknown} raw */
  function axisText(raw) {
    const n = axisNumber(raw);
    return n ? n + ' mm' : 'à définir';
  }

  function sizeText() {
    const size = pick('size');
    if (size === EXACT_SIZE) {
      const d = state.customDims;
      return 'Largeur : ' + axisText(d.x) + ' ; profondeur : ' + axisText(d.y) + ' ; hauteur : ' + axisText(d.z) + '. Respecte les dimensions renseignées.';
    }
    return own(SIZES, size) || SIZE_UNKNOWN;
  }

  function printConstraint() {
    const printer = pick('printer');
    if (printer === DIGITAL_ONLY) return PRINT_DIGITAL;
    const parts = [PRINT_FDM];
    if (printer === 'Bambu Lab A1 Mini' || printer === '') parts.push(PRINT_REFERENCE);
    if (printer === 'Autre imprimante FDM') parts.push(PRINT_OTHER);
    parts.push(PRINT_NOZZLE);
    const material = pick('material');
    if (material && material !== 'Je ne sais pas') {
      parts.push('Matériau souhaité : ' + material + '. Ajuster la géométrie aux propriétés du matériau sans inventer de profil de machine.');
    }
    const supports = own(PRINT_SUPPORTS, pick('supports'));
    if (supports) parts.push(supports);
    parts.push(PRINT_CLOSING);
    return parts.join(' ');
  }

  function tailored() {
    const row = own(TAILORED, category());
    return row ? row(function (id) { return displayValue(id); }) : '';
  }

  function targetInstructions() {
    return own(TARGETS, pick('target')) || TARGET_TEXT_TO_3D;
  }

  function assemblyConstraints() {
    const assembly = pick('assembly');
    const base = own(ASSEMBLY, assembly);
    if (!base) return ASSEMBLY_OPEN;
    if (MULTI_PART.indexOf(assembly) === -1) return base;
    return base + ' Liaison souhaitée : ' + displayValue('joining', 'à concevoir selon la géométrie') + '. Si ajustement FDM, proposer un jeu initial adapté (par exemple 0,2 à 0,35 mm selon le système et le calibrage), et préciser que la tolérance finale doit être testée.';
  }

  // Every run of white space becomes one space: an idea typed on several
  // lines reads as one line.
  /** @param {string} text */
  function collapse(text) {
    return text.replace(/\s+/g, ' ').trim();
  }

  function makePrompt() {
    const title = collapse(state.description);
    const note = pick('notes').trim() || 'Aucune consigne supplémentaire : respecter en priorité toutes les indications précédentes.';
    return [
      '# CAHIER DES CHARGES — MODÈLE 3D',
      '',
      '## 1. RÔLE ET MISSION',
      'Tu es un concepteur 3D expérimenté, spécialisé en géométrie, en modélisation et en préparation de modèles réellement exploitables. Ta mission est de transformer la description ci-dessous en une création 3D précise, cohérente dans les trois dimensions, esthétique et techniquement réalisable. Ne remplace pas un modèle 3D par un simple dessin.',
      '',
      '## 2. IDÉE ORIGINALE (À RESPECTER EN PRIORITÉ)',
      title,
      '',
      'Catégorie du projet : ' + catName() + '.',
      '',
      '## 3. DIRECTION ARTISTIQUE ET FORMES',
      '- Style visuel : ' + displayValue('style') + '.',
      '- Géométrie / silhouette : ' + displayValue('shape') + '.',
      '- Niveau de détail : ' + displayValue('details', 'Un niveau de détails imprimable, équilibré et lisible') + '.',
      '- Traitement de surface : ' + displayValue('surface', 'Des surfaces propres et adaptées à l’objet') + '.',
      '- Couleurs et finition : ' + displayValue('colors', 'Choisir une finition cohérente') + '.',
      '- Référence / fidélité : ' + displayValue('fidelity', 'Fidélité à la description initiale') + '.',
      '- Préserver le caractère reconnaissable de l\'objet, ses proportions, sa symétrie lorsqu\'elle existe et ses petits détails importants.',
      '- Éviter les décorations arbitraires qui ne servent pas l\'idée.',
      '',
      '## 4. DIMENSIONS ET ÉCHELLE',
      sizeText(),
      'Les coordonnées, épaisseurs, diamètres et jeux de montage doivent être cohérents entre eux. Prévoir une base ou des points d\'appui adaptés, sans modifier silencieusement la silhouette voulue.',
      '',
      '## 5. EXIGENCES SPÉCIFIQUES AU PROJET',
      tailored(),
      '',
      '## 6. FABRICATION, IMPRESSION ET FAISABILITÉ',
      printConstraint(),
      '',
      '## 7. PIÈCES ET ASSEMBLAGE',
      '- Conception souhaitée : ' + displayValue('assembly', 'Choisir la solution la plus fiable pour l’objet') + '.',
      assemblyConstraints(),
      '- Éviter les intersections accidentelles, les pièces flottantes, les détails détachés et les connexions trop fines.',
      '- Si des parties doivent s\'emboîter, identifier les côtés mâle/femelle et préserver les jeux nécessaires.',
      '',
      '## 8. FORMAT ET OUTIL DE GÉNÉRATION',
      '- Format de sortie souhaité : ' + displayValue('format', 'STL si impression 3D, sinon le format natif le mieux adapté') + '.',
      '- Outil cible : ' + displayValue('target', 'IA de génération de modèles 3D') + '.',
      targetInstructions(),
      '- Si l\'outil choisi ne sait pas exporter ce format, fournir le format effectivement disponible et la conversion nécessaire, sans prétendre avoir créé un fichier inexistant.',
      '',
      '## 9. CONSIGNES PERSONNALISÉES',
      note,
      '',
      '## 10. LIVRABLES ATTENDUS',
      '1. Produire le modèle 3D demandé, ou le script complet qui le génère si le destinataire est une IA de programmation.',
      '2. Donner les dimensions globales finales (X × Y × Z en mm) et la liste des pièces s\'il y en a plusieurs.',
      '3. Décrire brièvement la silhouette, les détails distinctifs et les principales décisions techniques réellement utilisées.',
      '4. Signaler clairement les compromis nécessaires entre réalisme, solidité, format et imprimabilité.',
      '5. Si impression FDM : recommander une orientation d\'impression, indiquer si des supports sont nécessaires et mentionner les points sensibles (parois, surplombs, assemblages). Ces recommandations doivent être adaptées au modèle obtenu.',
      '6. Fournir un fichier, un export authentique ou un script utilisable ; ne pas donner un simple visuel en le présentant comme un STL.',
      '',
      '## 11. CONTRÔLE QUALITÉ OBLIGATOIRE',
      'Avant de conclure, vérifier :',
      '[ ] Ressemblance avec l\'idée d\'origine et bon niveau de détail.',
      '[ ] Volume véritablement tridimensionnel, sans faces manifestement manquantes.',
      '[ ] Dimensions cohérentes, millimètres utilisés lorsque nécessaire.',
      '[ ] Maillage propre, solide fermé si modèle imprimable.',
      '[ ] Absence d\'éléments involontairement déconnectés et d\'intersections gênantes.',
      '[ ] Pièces séparées correctement prévues si l\'assemblage est requis.',
      '[ ] Compatibilité avec le plateau d\'impression indiqué lorsque pertinent.',
      '[ ] Format et livraison honnêtes et exploitables.',
      '',
      'Si une information est absente, prends une hypothèse raisonnable, annonce-la brièvement, puis continue. Ne bloque pas le projet sur des questions secondaires. Commence maintenant la conception.',
    ].join('\n');
  }

  // Text-to-3D services refuse or cut longer prompts.
  const SHORT_LIMIT = 600;
  // What goes, in this order, while the short version is too long; the
  // category's answers go last, before the idea itself is cut.
  const SHORT_DROPS = ['colors', 'surface', 'details', 'shape', 'notes', 'categoryAnswers'];

  /** @type {CategoryTable} */
  const CATEGORIES_EN = {
    figurine: 'Figurine / sculpture',
    pratique: 'Practical object',
    boite: 'Box / storage',
    deco: 'Decoration',
    mecanique: 'Mechanical part',
    vehicule: 'Vehicle / scale model',
    architecture: 'Architecture / scenery',
    autre: 'Other 3D project',
  };

  // The answers that the short version writes, by question, in English.
  /** @type {Object<string, Object<string, string>>} */
  const ANSWERS_EN = {
    style: {
      'Très réaliste': 'Highly realistic',
      'Semi-réaliste': 'Semi-realistic',
      'Minimaliste': 'Minimalist',
      'Cartoon / stylisé': 'Cartoon / stylized',
      'Low-poly': 'Low-poly',
      'Technique / industriel': 'Technical / industrial',
    },
    shape: {
      'Formes arrondies': 'Rounded forms',
      'Formes anguleuses': 'Angular forms',
      'Mélange des deux': 'Rounded and angular forms',
      'Reproduction fidèle': 'Faithful reproduction',
    },
    figurine_pose: {
      'Debout': 'Standing',
      'Assis / posé': 'Sitting / resting',
      'En mouvement': 'In motion',
      'Pose naturelle': 'Natural pose',
      'Selon ma description': 'Pose as described',
    },
    figurine_expression: {
      'Neutre et naturel': 'Neutral and natural',
      'Souriant / joyeux': 'Smiling / joyful',
      'Sérieux / impressionnant': 'Serious / imposing',
      'Adorable / mignon': 'Adorable / cute',
      'Conforme à une photo': 'True to a photo',
    },
    figurine_base: {
      'Sans socle': 'No base',
      'Socle discret': 'Simple base',
      'Socle décoré': 'Decorated base',
      'L’IA choisit': 'Any base',
    },
    box_lid: {
      'Boîte ouverte': 'Open box',
      'Couvercle indépendant': 'Separate lid',
      'Couvercle emboîtable': 'Snap-fit lid',
      'Couvercle articulé': 'Hinged lid',
    },
    box_inside: {
      'Un seul espace': 'Single compartment',
      'Plusieurs compartiments': 'Several compartments',
      'Compartiments personnalisables': 'Customizable compartments',
      'Intérieur suivant ma description': 'Interior as described',
    },
    usage_mount: {
      'Simplement posé': 'Free-standing',
      'Fixé avec des vis': 'Screw-mounted',
      'Clipsé / emboîté': 'Clip-on / snap-fit',
      'Suspendu / accroché': 'Hanging',
      'À tenir en main': 'Handheld',
    },
    usage_strength: {
      'Décoratif, très léger': 'Decorative, very light use',
      'Usage occasionnel': 'Occasional use',
      'Usage régulier': 'Regular use',
      'Sollicitation importante': 'Heavy load',
    },
    deco_finish: {
      'Lisse et moderne': 'Smooth and modern',
      'Texturé / sculpté': 'Textured / sculpted',
      'Motifs géométriques': 'Geometric patterns',
      'Motifs organiques / naturels': 'Organic / natural patterns',
      'Classique / artisanal': 'Classic / handcrafted',
    },
    deco_place: {
      'Sur une étagère': 'For a shelf',
      'Sur un bureau / une table': 'For a desk / table',
      'Au mur': 'Wall-mounted',
      'Suspendue': 'Hanging',
      'Dans un décor miniature': 'For a miniature scene',
    },
    mech_motion: {
      'Pièce fixe': 'Fixed part',
      'Pièce qui pivote / tourne': 'Pivoting / rotating part',
      'Pièce coulissante': 'Sliding part',
      'Clip / emboîtement': 'Clip / snap-fit',
      'Mécanisme à plusieurs éléments': 'Multi-part mechanism',
    },
    mech_precision: {
      'Dimensions indicatives': 'Approximate dimensions',
      'Assemblage courant': 'Standard fit',
      'Ajustement précis': 'Precise fit',
      'Mesures à reprendre d’une pièce existante': 'Measurements taken from an existing part',
    },
    vehicle_scale: {
      'Miniature décorative': 'Decorative miniature',
      'Maquette proportionnelle': 'Scale model',
      'Jouet robuste': 'Sturdy toy',
      'Modèle très détaillé': 'Highly detailed model',
    },
    vehicle_parts: {
      'Aucune, modèle fixe': 'No moving parts',
      'Roues indépendantes': 'Separate wheels',
      'Pièces mobiles simples': 'Simple moving parts',
      'Plusieurs éléments démontables': 'Several removable parts',
    },
    arch_style: {
      'Architecture réaliste': 'Realistic architecture',
      'Diorama stylisé': 'Stylized diorama',
      'Façade et extérieur uniquement': 'Facade and exterior only',
      'Architecture avec intérieur': 'Architecture with interior',
      'Maquette simplifiée': 'Simplified model',
    },
    arch_detail: {
      'Toits, murs et volumes': 'Roofs, walls and volumes',
      'Fenêtres, portes et détails': 'Windows, doors and details',
      'Environnement et sol': 'Surroundings and ground',
      'Équilibre des trois': 'Balance of all three',
    },
    other_priority: {
      'Ressemblance visuelle': 'Visual likeness',
      'Utilité pratique': 'Practical use',
      'Originalité artistique': 'Artistic originality',
      'Solidité et simplicité': 'Sturdiness and simplicity',
      'Reproduction fidèle': 'Faithful reproduction',
    },
    size: {
      'Compact · ~5 cm': 'Compact, about 5 cm',
      'Moyen · ~10 cm': 'Medium, about 10 cm',
      'Grand · ~15 cm': 'Large, about 15 cm',
    },
    details: {
      'Simple': 'Simple',
      'Détaillé': 'Detailed',
      'Très détaillé': 'Highly detailed',
      'Maximum raisonnable': 'As detailed as practical',
    },
    surface: {
      'Lisse': 'Smooth',
      'Reliefs et textures': 'Reliefs and textures',
      'Aspect brut / sculpté': 'Raw / sculpted look',
      'Textures discrètes': 'Subtle textures',
      'À définir par l’IA': 'Any finish',
    },
    colors: {
      'Une seule couleur': 'Single color',
      'Plusieurs couleurs / pièces': 'Several colors / parts',
      'À peindre après impression': 'To be painted after printing',
      'Couleurs à définir par l’IA': 'Any colors',
    },
  };

  // French is the answers' own language: they are written as stored. Most
  // text-to-3D services read English best, and only the user can put the
  // subject into English; without it the idea goes in as typed.
  /** @type {Record<ShortLanguage, ShortTexts>} */
  const SHORT_TEXTS = {
    fr: {
      subject: function () { return collapse(state.description); },
      noSubject: 'Objet 3D',
      categories: categories,
      answers: {},
      labels: {
        category: 'Catégorie : ', style: 'Style : ', size: 'Taille : ', shape: 'Silhouette : ', details: 'Détails : ',
        surface: 'Surface : ', colors: 'Couleurs : ', dimensions: 'Dimensions : ', note: 'Note : ',
      },
      sized: true,
      axes: ' mm (largeur × profondeur × hauteur).',
      printable: 'Un seul objet 3D, maillage propre et fermé, imprimable en 3D.',
      digital: 'Un seul objet 3D, maillage propre.',
    },
    en: {
      subject: function () { return collapse(state.subjectEn) || collapse(state.description); },
      noSubject: '3D object',
      categories: CATEGORIES_EN,
      answers: ANSWERS_EN,
      labels: {
        category: 'Category: ', style: 'Style: ', size: 'Size: ', shape: 'Shape: ', details: 'Detail level: ',
        surface: 'Surface: ', colors: 'Colors: ', dimensions: 'Dimensions: ', note: 'Note: ',
      },
      sized: true,
      axes: ' mm (width × depth × height).',
      printable: 'One single 3D object, clean watertight mesh, 3D-printable.',
      digital: 'One single 3D object, clean mesh.',
    },
  };

  // The prompt for a picture that an image-to-3D service turns into the
  // object: the English short version without a scale, which a picture
  // cannot show, and asking for what those services rebuild well.
  const IMAGE_CLOSING = 'A single object shown whole and centered, three-quarter view from slightly above, ' +
    'on a plain light grey background, soft even studio lighting, no cast shadows, no text, nothing else in the picture.';
  /** @type {ShortTexts} */
  const IMAGE_TEXTS = Object.assign({}, SHORT_TEXTS.en, { sized: false, printable: IMAGE_CLOSING, digital: IMAGE_CLOSING });

  /** @param {string} text */
  function endsSentence(text) {
    return /[.!?…]$/.test(text);
  }

  /** @param {string} text */
  function sentence(text) {
    return endsSentence(text) ? text : text + '.';
  }

  // An answer in the words of `texts`; one they lack, from a record edited
  // by hand, as stored.
  /**
   * @param {ShortTexts} texts
   * @param {string} id
   */
  function shortAnswer(texts, id) {
    const value = pick(id);
    return own(own(texts.answers, id) || {}, value) || value;
  }

  /**
   * @param {ShortTexts} texts
   * @param {string} id
   */
  function shortPiece(texts, id) {
    return pick(id) ? texts.labels[id] + shortAnswer(texts, id) + '.' : '';
  }

  /** @param {ShortTexts} texts */
  function shortSize(texts) {
    if (pick('size') !== EXACT_SIZE) return shortPiece(texts, 'size');
    const d = state.customDims;
    const axes = [d.x, d.y, d.z].map(axisNumber);
    if (axes.every(function (n) { return n === ''; })) return '';
    return texts.labels.dimensions + axes.map(function (n) { return n || '?'; }).join(' × ') + texts.axes;
  }

  // The prompt cut down for services that take at most SHORT_LIMIT
  // characters: the idea first, then the answers that shape the object.
  /** @param {ShortTexts} texts */
  function makeShortPrompt(texts) {
    const subject = texts.subject() || texts.noSubject;
    // Read once: unless chosen by hand, the category is detected in the whole idea.
    const name = catName(texts.categories);
    const categoryAnswers = categoryQuestions().filter(function (id) { return pick(id); })
      .map(function (id) { return shortAnswer(texts, id); });
    const note = collapse(pick('notes'));
    /** @type {Object<string, string>} */
    const pieces = {
      categoryAnswers: categoryAnswers.length ? ' (' + categoryAnswers.join(', ') + ')' : '',
      style: shortPiece(texts, 'style'),
      size: texts.sized ? shortSize(texts) : '',
      shape: shortPiece(texts, 'shape'),
      details: shortPiece(texts, 'details'),
      surface: shortPiece(texts, 'surface'),
      colors: shortPiece(texts, 'colors'),
      notes: note ? texts.labels.note + sentence(note) : '',
      closing: pick('printer') === DIGITAL_ONLY ? texts.digital : texts.printable,
    };
    // Everything after the idea, with the space before it.
    const rest = function () {
      return [texts.labels.category + name + pieces.categoryAnswers + '.', pieces.style, pieces.size, pieces.shape,
        pieces.details, pieces.surface, pieces.colors, pieces.notes, pieces.closing]
        .filter(Boolean).map(function (piece) { return ' ' + piece; }).join('');
    };
    let text = sentence(subject) + rest();
    SHORT_DROPS.forEach(function (drop) {
      if (text.length <= SHORT_LIMIT) return;
      pieces[drop] = '';
      text = sentence(subject) + rest();
    });
    if (text.length <= SHORT_LIMIT) return text;
    const after = rest();
    let kept = cutUnits(subject, Math.max(0, SHORT_LIMIT - after.length - 1));
    const space = kept.lastIndexOf(' ');
    if (space !== -1 && space >= kept.length - 30) kept = kept.slice(0, space);
    text = kept.replace(/ +$/, '') + '…' + after;
    // Only answers far longer than any option, from an edited record, get here.
    return text.length <= SHORT_LIMIT ? text : cutUnits(text, SHORT_LIMIT - 1) + '…';
  }

  /* ===== Shell ===== */

  /** @type {number | null} */
  let toastTimer = null;
  // False until the first drawing at load; every later full redraw follows
  // a user's action.
  let pageDrawn = false;

  const USUAL_PORT = '18473';

  /**
   * @template {string} S
   * @param {S} selector
   * @returns {S extends keyof NamedElements ? NamedElements[S] : HTMLElement} the element, which the
   *   script knows to be on the page
   */
  function $(selector) {
    return /** @type {any} */ (document.querySelector(selector));
  }

  /** @param {string} message */
  function toast(message) {
    const box = $('#toast');
    box.textContent = message;
    box.classList.add('show');
    if (toastTimer) clearTimeout(toastTimer);
    toastTimer = setTimeout(function () {
      box.classList.remove('show');
      toastTimer = null;
    }, 2700);
  }

  function render() {
    leaveCheck();
    renderNav();
    if (state.phase === 'intro') renderIntro();
    else if (state.phase === 'quiz') renderQuiz();
    else if (state.phase === 'check') renderCheck();
    else renderResult();
    renderInspector();
    $('#announcer').textContent = '';
    window.scrollTo({ top: 0, left: 0, behavior: 'instant' });
    // The button that was pressed is gone with the old screen: the focus goes
    // to the new screen's heading, where the keyboard and screen readers go on.
    if (pageDrawn) $('#main [tabindex="-1"]').focus({ preventScroll: true });
    pageDrawn = true;
  }

  // Local storage is kept per port: served elsewhere because another program
  // holds the usual port, the page cannot show the project saved there.
  function fallbackNotice() {
    if (location.protocol !== 'http:' || location.port === USUAL_PORT) return '';
    return '<div class="fallback-notice" role="status"><p><strong>Adresse de secours :</strong> un autre programme occupe le port habituel de TIVAL (' + USUAL_PORT +
      '). Le projet enregistré à l’adresse habituelle n’apparaît pas ici, et ce que tu fais ici n’y sera pas retrouvé au prochain lancement : enregistre-le dans un fichier pour le garder, puis ferme l’autre programme et relance TIVAL.</p>' +
      '<button type="button" class="notice-btn" id="fallbackSaveBtn">Enregistrer ce projet dans un fichier</button></div>';
  }

  // Every screen is drawn through here, under the notices when there are some.
  /** @param {string} markup */
  function drawScreen(markup) {
    const storageNotice = $('#storageNotice');
    $('#main').innerHTML = fallbackNotice() + markup;
    const fallbackSave = $('#fallbackSaveBtn');
    if (fallbackSave) fallbackSave.addEventListener('click', saveProjectFile);
    showStorageNotice(storageNotice);
  }

  // Redraws the screen shown, for a change within it: the control that had
  // the focus (a card chosen with the space bar, a button) has it again.
  /** @param {() => void} draw */
  function redrawInPlace(draw) {
    const focused = document.activeElement;
    let selector = '';
    if (focused && focused !== document.body && $('#main').contains(focused)) {
      if (focused.id) selector = '#' + focused.id;
      else if (focused.hasAttribute('data-option')) selector = '[data-option="' + focused.getAttribute('data-option') + '"]';
    }
    draw();
    const again = selector && $(selector);
    if (again) again.focus({ preventScroll: true });
  }

  function fromFile() {
    return location.protocol === 'file:';
  }

  // Hands a text to the browser as a UTF-8 file to download.
  /**
   * @param {string} text
   * @param {string} name
   * @param {string} type
   */
  function download(text, name, type) {
    const blob = new Blob([text], { type: type + ';charset=utf-8' });
    const address = URL.createObjectURL(blob);
    const link = document.createElement('a');
    link.href = address;
    link.download = name;
    document.body.appendChild(link);
    link.click();
    link.remove();
    setTimeout(function () { URL.revokeObjectURL(address); }, 500);
  }

  function openHelp() {
    const dialog = $('#helpDialog');
    if (!dialog.open) dialog.showModal();
  }

  function closeHelp() {
    $('#helpDialog').close();
  }

  function quit() {
    if (fromFile()) {
      window.close();
      toast('Tu peux fermer cet onglet.');
      return;
    }
    if (!window.confirm('Fermer TIVAL ? Ton projet est conservé dans ce navigateur.')) return;
    fetch('/api/quit', { method: 'POST' }).then(function (reply) {
      toast(reply.ok ? 'Application fermée. Tu peux fermer cet onglet.' : 'Tu peux fermer cet onglet.');
    }, function () {
      toast('Tu peux fermer cet onglet.');
    });
  }

  // Keeps the launcher alive while a page is open; it ends itself once these stop.
  function startHeartbeat() {
    setInterval(function () {
      fetch('/api/health', { cache: 'no-store' }).catch(function () {});
    }, 30000);
  }

  /* ===== Project file ===== */

  // The project as a file the user keeps: another browser, another computer
  // or another port opens it again.
  const PROJECT_FILE = {
    name: 'projet_TIVAL.json',
    format: 'tival-project',
    version: 1,
    maxBytes: 5 * 1024 * 1024,
  };

  const onMac = /Mac|iPhone|iPad/.test(navigator.platform);

  // Drags over the page that carry files: enter and leave come in pairs,
  // one for each element crossed.
  let fileDragDepth = 0;

  function saveProjectFile() {
    // Stored first, so that the file and the storage hold the same record,
    // a position brought into range included; the file takes the record
    // even when the storage refuses it.
    save();
    const file = {
      format: PROJECT_FILE.format,
      version: PROJECT_FILE.version,
      savedAt: new Date().toISOString(),
      project: JSON.parse(JSON.stringify(state)),
    };
    download(JSON.stringify(file, null, 2) + '\n', PROJECT_FILE.name, 'application/json');
    toast('Projet enregistré dans projet_TIVAL.json.');
  }

  function chooseProjectFile() {
    $('#projectFile').click();
  }

  // The record a file holds, or nothing when it is not a project file.
  /**
   * @param {string} text
   * @returns {ProjectRecord | null}
   */
  function projectFromFile(text) {
    let file;
    try {
      file = JSON.parse(text);
    } catch {
      return null;
    }
    if (!isPlainObject(file) || file.format !== PROJECT_FILE.format || file.version !== PROJECT_FILE.version ||
      !isPlainObject(file.project)) return null;
    const record = recordFrom(file.project);
    // A file may come from anywhere: only the record's own fields come in.
    Object.keys(record).forEach(function (field) {
      if (!Object.prototype.hasOwnProperty.call(DEFAULT, field)) delete /** @type {Object<string, unknown>} */ (record)[field];
    });
    return record;
  }

  // An idea or an answer would be lost; notes emptied again are no answer.
  function holdsSomething() {
    return state.description.trim() !== '' || Object.keys(state.picks).some(function (id) { return state.picks[id] !== ''; });
  }

  function refuseFile() {
    toast('Ce fichier n’est pas un projet TIVAL : rien n’a été changé.');
  }

  /** @param {File | undefined} file */
  function openProjectFile(file) {
    if (!file) return;
    if (file.size > PROJECT_FILE.maxBytes) {
      refuseFile();
      return;
    }
    file.text().then(function (text) {
      const record = projectFromFile(text);
      if (!record) {
        refuseFile();
        return;
      }
      if (holdsSomething() && !window.confirm('Ouvrir ce projet ? Le projet en cours sera remplacé.')) return;
      state = record;
      save();
      render();
      toast('Projet ouvert.');
    }, refuseFile);
  }

  // Ctrl+S and Ctrl+O (⌘ on a Mac) from anywhere, text fields included, in
  // place of the browser's own saving and opening.
  /** @param {KeyboardEvent} event */
  function onFileKey(event) {
    if (!(onMac ? event.metaKey : event.ctrlKey) || event.altKey || event.shiftKey) return;
    // Some synthetic key events, such as those of autofill, carry no key.
    const key = String(event.key).toLowerCase();
    if (key === 's') {
      event.preventDefault();
      saveProjectFile();
    } else if (key === 'o') {
      event.preventDefault();
      chooseProjectFile();
    }
  }

  // Only a drag of files is taken; a dragged text or link is left to the browser.
  /** @param {DragEvent} event */
  function carriesFiles(event) {
    const transfer = event.dataTransfer;
    return transfer !== null && Array.from(transfer.types).indexOf('Files') !== -1;
  }

  /** @param {boolean} shown */
  function showFileDrag(shown) {
    document.body.classList.toggle('file-over', shown);
  }

  function attachProjectFile() {
    $('#saveProjectBtn').addEventListener('click', saveProjectFile);
    $('#openProjectBtn').addEventListener('click', chooseProjectFile);
    $('#projectFile').addEventListener('change', function () {
      const input = $('#projectFile');
      const file = input.files ? input.files[0] : undefined;
      // Emptied, so that choosing the same file again opens it again.
      input.value = '';
      openProjectFile(file);
    });
    document.addEventListener('keydown', onFileKey);
    document.addEventListener('dragenter', function (event) {
      if (!carriesFiles(event)) return;
      event.preventDefault();
      fileDragDepth += 1;
      showFileDrag(true);
    });
    document.addEventListener('dragover', function (event) {
      if (!carriesFiles(event)) return;
      event.preventDefault();
      /** @type {DataTransfer} */ (event.dataTransfer).dropEffect = 'copy';
    });
    document.addEventListener('dragleave', function (event) {
      if (!carriesFiles(event)) return;
      fileDragDepth = Math.max(0, fileDragDepth - 1);
      if (fileDragDepth === 0) showFileDrag(false);
    });
    document.addEventListener('drop', function (event) {
      if (!carriesFiles(event)) return;
      event.preventDefault();
      fileDragDepth = 0;
      showFileDrag(false);
      openDroppedFile(/** @type {DataTransfer} */ (event.dataTransfer).files[0]);
    });
  }

  // Shown while the storage refuses the record. The same element is put back
  // after each redraw, so that it is announced once, when saving first fails.
  /** @param {HTMLElement} [kept] the notice taken out by a redraw */
  function showStorageNotice(kept) {
    const main = $('#main');
    let notice = kept || $('#storageNotice');
    if (!saveFailed) {
      if (notice) notice.remove();
      return;
    }
    if (notice && notice.parentNode === main) return;
    if (!notice) {
      notice = document.createElement('div');
      notice.id = 'storageNotice';
      notice.className = 'storage-notice';
      notice.setAttribute('role', 'alert');
      notice.innerHTML = '<p>Le navigateur n’enregistre plus ce projet (stockage plein ou désactivé). Enregistre-le dans un fichier pour ne pas le perdre.</p>' +
        '<button type="button" class="notice-btn" id="storageSaveBtn">Enregistrer dans un fichier</button>';
      /** @type {HTMLButtonElement} */ (notice.querySelector('button')).addEventListener('click', saveProjectFile);
    }
    const fallback = main.querySelector(':scope > .fallback-notice');
    main.insertBefore(notice, fallback ? fallback.nextSibling : main.firstChild);
  }

  /* ===== Step rail and inspector ===== */

  const steps = [
    { phase: 'intro', num: '01', name: 'Ton idée', desc: 'Décris ton objet', enabled: function () { return true; } },
    { phase: 'quiz', num: '02', name: 'Le QCM', desc: 'Affinons les détails', enabled: function () { return state.description.trim() !== ''; } },
    { phase: 'result', num: '03', name: 'Le prompt final', desc: 'Prêt pour ton IA', enabled: function () { return state.previouslyGenerated; } },
    // A model can be checked before or without a questionnaire.
    { phase: 'check', num: '04', name: 'La vérification', desc: 'Ton modèle reçu', enabled: function () { return true; } },
  ];

  // A check can come before any project: there, only a step really taken
  // shows as done.
  /**
   * @param {{ phase: string, enabled: () => boolean }} step
   * @param {number} position
   * @param {number} current
   */
  function stepDone(step, position, current) {
    if (current === -1 || position >= current) return false;
    if (state.phase !== 'check') return true;
    return step.enabled() && (step.phase !== 'intro' || state.description.trim() !== '');
  }

  const inspectorRows = [
    ['Style', 'style'],
    ['Taille', 'size'],
    ['Imprimante', 'printer'],
    ['Format', 'format'],
  ];

  function renderNav() {
    const current = steps.findIndex(function (step) { return step.phase === state.phase; });
    $('#navSteps').innerHTML = steps.map(function (step, position) {
      const done = stepDone(step, position, current);
      const classes = 'nav-step' + (position === current ? ' active' : '') + (done ? ' done' : '');
      return '<button type="button" class="' + classes + '" data-nav="' + safe(step.phase) + '"' + (step.enabled() ? '' : ' disabled') +
        (position === current ? ' aria-current="step"' : '') + '>' +
        (done ? '<span class="step-num" aria-hidden="true">✓</span>' : '<span class="step-num">' + safe(step.num) + '</span>') +
        '<span><span class="step-name">' + safe(step.name) + '</span>' + (done ? '<span class="visually-hidden">(étape terminée)</span>' : '') +
        '<span class="step-desc">' + safe(step.desc) + '</span></span>' +
        '</button>';
    }).join('');
    /** @type {NodeListOf<HTMLButtonElement>} */ (document.querySelectorAll('[data-nav]')).forEach(function (button) {
      button.addEventListener('click', function () {
        if (button.disabled) return;
        state.phase = /** @type {Phase} */ (button.getAttribute('data-nav'));
        save();
        render();
      });
    });
  }

  function answeredCount() {
    return Object.keys(state.picks).filter(function (id) {
      return id !== 'notes' && pick(id) !== '';
    }).length;
  }

  function renderInspector() {
    const answered = answeredCount();
    const total = questions().length;
    const status = {
      intro: ['Brouillon', 'Décris ton projet pour lancer un questionnaire personnalisé.'],
      quiz: [answered + ' choix', 'Le QCM s’adapte à ton objet et à tes réponses. ' + total + ' questions possibles pour ce projet.'],
      result: ['Terminé', 'Le prompt est prêt. Tu peux encore le modifier avant de le copier.'],
      check: ['Vérification', 'Dépose le fichier reçu de ton IA : TIVAL le compare à ton cahier des charges.'],
    }[state.phase] || ['Terminé', 'Le prompt est prêt. Tu peux encore le modifier avant de le copier.'];
    const excerpt = state.description !== ''
      ? safe(cutUnits(state.description, 170))
      : '<span style="color:#768b9e">Ton idée apparaîtra ici…</span>';
    // Label and value pairs, so that each row reads as one.
    /**
     * @param {string} label
     * @param {string} value
     */
    const row = function (label, value) {
      return '<div class="property"><dt class="key">' + safe(label) + '</dt>' +
        (value ? '<dd class="val">' + safe(value) + '</dd>' : '<dd class="val empty">À choisir</dd>') + '</div>';
    };
    $('#inspector').innerHTML =
      '<h2 class="inspect-title">APERÇU DU PROJET</h2>' +
      '<div class="preview-canvas"><div class="cube-holder" aria-hidden="true">' +
      ['front', 'back', 'left', 'right', 'top', 'bottom'].map(function (side) {
        return '<div class="face face-' + side + '"></div>';
      }).join('') +
      '</div><span class="preview-caption" aria-hidden="true">WIREFRAME / 3D</span></div>' +
      '<div class="inspect-block">' +
      '<div class="inspect-meta"><h3>Résumé en direct</h3><span class="muted-small">' + safe(status[0]) + '</span></div>' +
      '<dl class="inspect-list">' +
      '<div class="project-card"><dt class="project-head">Objet souhaité</dt><dd class="project-text">' + excerpt + '</dd></div>' +
      row('Catégorie', catName()) +
      inspectorRows.map(function (r) { return row(r[0], pick(r[1])); }).join('') +
      '</dl>' +
      '</div>' +
      '<div class="inspect-status"><span aria-hidden="true">✦</span><div>' + safe(status[1]) + '</div></div>';
  }

  /* ===== Idea screen ===== */

  const examples = [
    ['Un chien réaliste assis, imprimable en PLA', 'figurine'],
    ['Un support de téléphone de bureau', 'pratique'],
    ['Une boîte avec couvercle pour des cartes', 'boite'],
    ['Un petit vase décoratif géométrique', 'deco'],
    ['Une voiture de course miniature', 'vehicule'],
    ['Une maison médiévale pour un diorama', 'architecture'],
  ];

  const SHIELD_ICON = '<svg viewBox="0 0 24 24" fill="none" stroke="currentColor" stroke-width="1.6" aria-hidden="true"><path d="M12 2 4 6v6c0 5 3.3 8.4 8 10 4.7-1.6 8-5 8-10V6l-8-4Z"/><path d="m9 12 2 2 4-4"/></svg>';

  // A text area drops one line feed right after its start tag; this one keeps
  // a leading line break of the text itself.
  /**
   * @param {string} text
   * @returns {string}
   */
  function areaContent(text) {
    return '\n' + safe(text);
  }

  function renderIntro() {
    drawScreen(
      '<section class="intro">' +
      '<div class="eyebrow">Ton imagination, en 3D</div>' +
      '<h1 tabindex="-1">Une idée simple.<br><span class="text-gradient">Un prompt précis.</span></h1>' +
      '<p class="lede">Décris ce que tu souhaites créer. TIVAL te posera les bonnes questions pour transformer ton idée en un cahier des charges 3D ultra-détaillé.</p>' +
      '<div class="idea-panel">' +
      '<div class="panel-top"><div class="panel-title">Qu\'est-ce qu\'on crée aujourd\'hui ?</div><div class="panel-index">ÉTAPE 01 / 04</div></div>' +
      '<textarea class="text-entry" id="desc" placeholder="' + safe('Ex. : Je veux une figurine réaliste de mon chien assis, imprimable sur ma Bambu Lab A1 Mini, avec les oreilles bien détaillées…') + '" aria-label="Décris ton objet 3D">' + areaContent(state.description) + '</textarea>' +
      '<div class="example-label">OU TESTE UNE IDÉE</div>' +
      '<div class="chips">' + examples.map(function (example, position) {
        return '<button type="button" class="chip" data-example="' + position + '">' + safe(example[0]) + '</button>';
      }).join('') + '</div>' +
      '<div class="detected" id="detected" aria-live="polite"></div>' +
      '<div id="categoryPicker"></div>' +
      '<div class="error" id="introError" role="alert"></div>' +
      '</div>' +
      '<div class="below-panel">' +
      '<div class="tiny-note">' + SHIELD_ICON + 'Pas de compte, pas d\'IA cachée, aucune donnée envoyée.</div>' +
      '<button type="button" class="btn primary" id="startBtn">Créer mon QCM <span aria-hidden="true">→</span></button>' +
      '</div>' +
      '</section>');

    $('#desc').addEventListener('input', function (event) {
      state.description = /** @type {HTMLTextAreaElement} */ (event.target).value;
      if (!state.forceCategory) state.category = detectCategory(state.description);
      save();
      updateCategoryPreview();
      renderInspector();
    });
    document.querySelectorAll('[data-example]').forEach(function (chip) {
      chip.addEventListener('click', function () {
        const example = examples[Number(chip.getAttribute('data-example'))];
        state.description = example[0];
        state.category = example[1];
        state.forceCategory = true;
        $('#desc').value = example[0];
        save();
        updateCategoryPreview();
        renderInspector();
        showIntroError('');
      });
    });
    $('#startBtn').addEventListener('click', function () {
      if (state.description.trim().length < 8) {
        showIntroError('Décris ton idée en au moins quelques mots pour commencer.');
        $('#desc').focus();
        return;
      }
      startQuestionnaire();
    });
    updateCategoryPreview();
  }

  // The field names the error while there is one, so that it is read with the field.
  /** @param {string} message */
  function showIntroError(message) {
    const field = $('#desc');
    $('#introError').textContent = message;
    if (message) {
      field.setAttribute('aria-invalid', 'true');
      field.setAttribute('aria-describedby', 'introError');
    } else {
      field.removeAttribute('aria-invalid');
      field.removeAttribute('aria-describedby');
    }
  }

  function updateCategoryPreview() {
    const shown = state.description.trim().length > 3;
    const line = $('#detected');
    const next = document.createElement('div');
    next.innerHTML = shown
      ? '<span>Catégorie suggérée :</span><span class="detect-pill">' + safe(catName()) + '</span>' +
        '<button type="button" class="secondary-link" id="changeCategory">Changer</button>'
      : '<span><span aria-hidden="true">✦</span> TIVAL détecte automatiquement le type de création.</span>';
    // The line is a live region: rewritten only when it changes, it is read
    // once per new suggestion rather than at every keystroke.
    if (next.innerHTML !== line.innerHTML) {
      line.innerHTML = next.innerHTML;
      if (shown) $('#changeCategory').addEventListener('click', toggleCategoryPicker);
    }
    $('#categoryPicker').innerHTML = '';
  }

  function toggleCategoryPicker() {
    const picker = $('#categoryPicker');
    if (picker.innerHTML !== '') {
      picker.innerHTML = '';
      return;
    }
    const active = category();
    picker.innerHTML =
      '<div class="category-picker"><div class="example-label">CHANGER LA CATÉGORIE</div><div class="category-grid">' +
      Object.keys(categories).map(function (key) {
        return '<button type="button" class="category-choice' + (key === active ? ' active' : '') + '" data-category="' + safe(key) + '">' + safe(categories[key]) + '</button>';
      }).join('') +
      '</div></div>';
    picker.querySelectorAll('[data-category]').forEach(function (choice) {
      choice.addEventListener('click', function () {
        state.category = /** @type {string} */ (choice.getAttribute('data-category'));
        state.forceCategory = true;
        save();
        updateCategoryPreview();
        renderInspector();
        // The choice is gone with the picker; the keyboard goes on from "Changer".
        $('#changeCategory').focus();
      });
    });
  }

  /* ===== Questionnaire screen ===== */

  /** @type {Array<[keyof Dimensions, string]>} */
  const DIMENSIONS = [['x', 'Largeur'], ['y', 'Profondeur'], ['z', 'Hauteur']];

  function currentQuestion() {
    const list = questions();
    state.index = Math.min(Math.max(state.index, 0), list.length - 1);
    return { list: list, question: list[state.index] };
  }

  /**
   * @param {Question} question
   * @param {string} answer
   * @returns {string}
   */
  function optionsBlock(question, answer) {
    let html = '<div class="options" role="group" aria-labelledby="questionTitle" aria-describedby="choiceHint">' + question.options.map(function (option, position) {
      const chosen = answer === option.v;
      return '<button type="button" class="option' + (chosen ? ' selected' : '') + '" data-option="' + position + '" aria-pressed="' + chosen + '">' +
        '<span class="option-letter">' + String.fromCharCode(65 + position) + '</span>' +
        '<span><span class="option-name">' + safe(option.v) + '</span>' +
        (option.sub ? '<span class="option-sub">' + safe(option.sub) + '</span>' : '') +
        '</span></button>';
    }).join('') + '</div>';
    if (question.special === 'size' && answer === EXACT_SIZE) {
      html += '<div class="select-extra"><label>Dimensions précises, en millimètres (mm)</label><div class="dimension-grid">' +
        DIMENSIONS.map(function (dim) {
          return '<label>' + safe(dim[1]) + '<input type="number" min="1" max="10000" step="1" inputmode="decimal" data-dim="' + dim[0] + '" value="' + safe(state.customDims[dim[0]]) + '" placeholder="Ex. 80"></label>';
        }).join('') +
        '</div><small>Laisse vide une dimension que tu ne connais pas encore.</small></div>';
    }
    return html;
  }

  function notesBlock() {
    return '<div class="select-extra" style="margin-top:0;border-style:solid">' +
      '<label for="notesArea">Mes précisions complémentaires</label>' +
      '<textarea id="notesArea" class="notes-textarea" placeholder="' + safe('Ex. : inscrire HAPPY sur le socle, prévoir un trou de 6 mm à l\'arrière, arrondir les arêtes, conserver une queue fine…') + '">' + areaContent(pick('notes')) + '</textarea>' +
      '<small>Tu peux laisser ce champ vide.</small></div>';
  }

  function renderQuiz() {
    const current = currentQuestion();
    const list = current.list;
    const question = current.question;
    const position = state.index;
    const last = position === list.length - 1;
    const answer = pick(question.id);
    const notes = question.special === 'notes';
    const percent = Math.round((position + 1) / list.length * 100);

    // The bar is drawn anew with the screen: it starts at the width shown
    // before, so that its move to the new width eases. The counter names the
    // bar for screen readers, which read it there, once.
    const shownBar = $('#main .bar');
    const from = shownBar ? getComputedStyle(shownBar).width : percent + '%';

    drawScreen(
      '<section class="quiz">' +
      '<div class="question-head"><div class="eyebrow">On affine ton projet</div>' +
      '<div class="question-counter" id="questionCounter" aria-hidden="true">Question <strong>' + (position + 1) + '</strong> / ' + list.length + '</div></div>' +
      '<div class="track" role="progressbar" aria-labelledby="questionCounter" aria-valuemin="0" aria-valuenow="' + (position + 1) + '" aria-valuemax="' + list.length + '">' +
      '<div class="bar" style="width:' + from + '"></div></div>' +
      '<h1 class="q-heading" id="questionTitle" tabindex="-1">' + safe(question.title) + '</h1>' +
      '<p class="q-subheading">' + safe(question.subtitle) + '</p>' +
      '<div class="question-panel">' +
      (notes ? notesBlock() : optionsBlock(question, answer) +
        '<p class="choice-hint" id="choiceHint">Sélectionne la réponse qui se rapproche le plus de ce que tu veux.</p>') +
      '</div>' +
      '<div class="question-foot">' +
      '<button type="button" class="btn outline" id="backBtn"><span aria-hidden="true">←</span> ' + (position === 0 ? 'Revenir à l’idée' : 'Précédent') + '</button>' +
      '<div class="right-actions">' +
      '<button type="button" class="btn ghost" id="skipBtn">Passer</button>' +
      '<button type="button" class="btn primary" id="nextBtn">' + (last ? 'Générer mon prompt' : 'Continuer') + ' <span aria-hidden="true">→</span></button>' +
      '</div></div>' +
      '<p class="keyboard-hint">Astuce : utilise les touches 1–6 pour choisir, puis Entrée pour continuer.</p>' +
      '</section>');
    if (shownBar) {
      const bar = $('#main .bar');
      // reading the starting width settles it, so that the change below eases
      void getComputedStyle(bar).width;
      bar.style.width = percent + '%';
    }

    document.querySelectorAll('[data-option]').forEach(function (card) {
      card.addEventListener('click', function () {
        choose(question, question.options[Number(card.getAttribute('data-option'))]);
      });
    });
    /** @type {NodeListOf<HTMLInputElement>} */ (document.querySelectorAll('[data-dim]')).forEach(function (field) {
      field.addEventListener('beforeinput', pointForComma);
      field.addEventListener('input', function () {
        state.customDims[/** @type {keyof Dimensions} */ (field.getAttribute('data-dim'))] = field.value;
        save();
      });
    });
    if (notes) {
      $('#notesArea').addEventListener('input', function (event) {
        state.picks.notes = /** @type {HTMLTextAreaElement} */ (event.target).value;
        save();
      });
    }
    $('#backBtn').addEventListener('click', function () {
      if (state.index === 0) state.phase = 'intro';
      else state.index -= 1;
      save();
      render();
    });
    $('#skipBtn').addEventListener('click', function () { moveNext(question, true); });
    $('#nextBtn').addEventListener('click', function () { moveNext(question, false); });
  }

  // Chromium drops a decimal comma typed or pasted into a number field (12,5
  // reads 125) where Firefox takes it for a point: it goes in as a point in both.
  /** @param {InputEvent} event */
  function pointForComma(event) {
    if (!event.data || event.data.indexOf(',') === -1) return;
    event.preventDefault();
    document.execCommand('insertText', false, event.data.replace(/,/g, '.'));
  }

  /**
   * @param {Question} question
   * @param {Option} option
   */
  function choose(question, option) {
    const total = questions().length;
    state.picks[question.id] = option.v;
    save();
    redrawInPlace(renderQuiz);
    renderInspector();
    // The counter changes silently with the list; a screen reader hears it once.
    const now = questions().length;
    if (now !== total) $('#announcer').textContent = 'Le QCM compte maintenant ' + now + ' questions.';
  }

  /**
   * @param {Question} question
   * @param {boolean} skipping
   */
  function moveNext(question, skipping) {
    if (skipping && question.special !== 'notes') delete state.picks[question.id];
    const list = questions();
    if (state.index >= list.length - 1) {
      finishQuestionnaire();
      return;
    }
    state.index += 1;
    save();
    render();
  }

  /** @param {KeyboardEvent} event */
  function onKey(event) {
    if (state.phase !== 'quiz' || event.altKey || event.ctrlKey || event.metaKey) return;
    if ($('#helpDialog').open) return;
    const target = /** @type {HTMLElement | null} */ (event.target);
    if (target && (target.tagName === 'TEXTAREA' || target.tagName === 'INPUT')) return;
    const question = currentQuestion().question;
    if (/^[1-6]$/.test(event.key) && question.options[Number(event.key) - 1]) {
      choose(question, question.options[Number(event.key) - 1]);
      $('[data-option="' + (Number(event.key) - 1) + '"]').focus();
    } else if (event.key === 'Enter') {
      event.preventDefault();
      moveNext(question, false);
    } else if (event.key === 'ArrowLeft' && state.index > 0) {
      state.index -= 1;
      save();
      render();
    }
  }

  /* ===== Result screen ===== */

  /**
   * @param {string} text
   * @returns {number}
   */
  function wordCount(text) {
    return text.split(/\s+/).filter(function (word) { return word !== ''; }).length;
  }

  function renderResult() {
    if (state.generatedText === '') {
      state.generatedText = makePrompt();
      save();
    }
    const format = pick('format');
    drawScreen(
      '<section class="results">' +
      '<div class="eyebrow">Projet configuré · Étape 03 / 04</div>' +
      '<h1 tabindex="-1">Ton prompt est <span class="text-gradient">prêt.</span></h1>' +
      '<p class="lede">Voici ton cahier des charges 3D complet. Tu peux le modifier, le copier, ou l\'enregistrer en fichier texte avant de l\'envoyer à l\'IA de ton choix.</p>' +
      '<div class="result-metrics">' +
      '<div class="metric"><span aria-hidden="true">✓</span> ' + safe(catName()) + '</div>' +
      '<div class="metric"><span aria-hidden="true">✓</span> ' + wordCount(state.generatedText) + ' mots</div>' +
      '<div class="metric"><span aria-hidden="true">✓</span> ' + (format ? safe(format) : 'Format adaptable') + '</div>' +
      '</div>' +
      '<div class="result-panel">' +
      '<div class="result-toolbar"><h2>PROMPT À ENVOYER À L’IA</h2>' +
      '<button type="button" class="secondary-link" id="refreshPrompt"><span aria-hidden="true">↻</span> Recréer à partir des réponses</button></div>' +
      '<textarea class="prompt-area" id="promptArea" spellcheck="false" aria-label="Prompt à envoyer à l’IA">' + areaContent(state.generatedText) + '</textarea>' +
      '<div class="result-actions">' +
      '<button type="button" class="btn outline" id="editAnswers"><span aria-hidden="true">←</span> Modifier le QCM</button>' +
      '<div class="result-actions-right">' +
      '<button type="button" class="btn outline" id="saveTxt"><span class="lead-sign" aria-hidden="true">↓</span> Exporter en .txt</button>' +
      '<button type="button" class="btn primary" id="copyPrompt">Copier le prompt <span aria-hidden="true">↗</span></button>' +
      '</div></div>' +
      '</div>' +
      shortCard() +
      imageCard() +
      '<div class="callout"><strong>À savoir :</strong> TIVAL crée le prompt, pas directement le fichier 3D. Pour obtenir un STL ou un autre format, envoie ce prompt à une IA ou à un logiciel capable de produire une véritable géométrie 3D. Le résultat dépend de l’outil utilisé.</div>' +
      '<div class="check-link"><button type="button" class="btn outline" id="goCheck">Vérifier le modèle reçu <span aria-hidden="true">→</span></button></div>' +
      '<div style="margin-top:22px"><button type="button" class="secondary-link" id="restart"><span aria-hidden="true">＋</span> Créer un autre projet</button></div>' +
      '</section>');

    $('#promptArea').addEventListener('input', function (event) {
      state.generatedText = /** @type {HTMLTextAreaElement} */ (event.target).value;
      save();
    });
    $('#refreshPrompt').addEventListener('click', function () {
      state.generatedText = makePrompt();
      save();
      redrawInPlace(renderResult);
      toast('Prompt reconstruit avec tes choix.');
    });
    $('#copyPrompt').addEventListener('click', copyPrompt);
    attachShortCard();
    $('#copyImage').addEventListener('click', copyImage);
    $('#saveTxt').addEventListener('click', exportPrompt);
    $('#editAnswers').addEventListener('click', function () {
      state.phase = 'quiz';
      state.index = Math.max(0, questions().length - 1);
      save();
      render();
    });
    $('#restart').addEventListener('click', function () {
      if (!window.confirm('Créer un autre projet ? Les réponses actuelles seront effacées.')) return;
      newProject();
    });
    $('#goCheck').addEventListener('click', function () {
      state.phase = 'check';
      save();
      render();
    });
  }

  // The short version's language is the browser's preference, not the
  // project's: it stays when another project is opened.
  const SHORT_LANG_KEY = 'tival_short_lang';

  /** @returns {ShortLanguage} */
  function loadShortLang() {
    try {
      return localStorage.getItem(SHORT_LANG_KEY) === 'en' ? 'en' : 'fr';
    } catch {
      return 'fr';
    }
  }

  let shortLang = loadShortLang();

  // The short version, composed afresh at every drawing and never stored:
  // it follows the answers, not the edits of the prompt above.
  function shortCard() {
    return '<div class="result-panel short-panel" id="shortCard">' + shortCardContent() + '</div>';
  }

  function shortCardContent() {
    const english = shortLang === 'en';
    const text = makeShortPrompt(SHORT_TEXTS[shortLang]);
    return '<div class="result-toolbar"><h2 id="shortTitle">VERSION COURTE · SERVICE TEXTE <span aria-hidden="true">→</span> 3D</h2></div>' +
      '<p class="short-note" id="shortNote">Pour les services texte <span aria-hidden="true">→</span> 3D qui limitent la longueur du prompt : ' + SHORT_LIMIT + ' caractères au plus.</p>' +
      '<div class="short-lang" role="group" aria-label="Langue de la version courte">' +
      '<button type="button" class="short-lang-btn" id="shortLangFr" aria-pressed="' + !english + '">Français</button>' +
      '<button type="button" class="short-lang-btn" id="shortLangEn" lang="en" aria-pressed="' + english + '">English</button>' +
      '</div>' +
      (english
        ? '<div class="short-subject">' +
          '<label for="subjectEn">Sujet en anglais (facultatif)</label>' +
          '<input type="text" id="subjectEn" lang="en" autocomplete="off" placeholder="a small dog sitting on a cushion" aria-describedby="subjectEnHint" value="' + safe(state.subjectEn) + '">' +
          '<p class="short-hint" id="subjectEnHint">Les services texte <span aria-hidden="true">→</span> 3D comprennent mieux l’anglais. Sans sujet en anglais, ton idée y figure en français.</p>' +
          '</div>'
        : '') +
      '<textarea class="prompt-area short-area" id="shortPrompt"' + (english ? ' lang="en"' : '') + ' readonly spellcheck="false" aria-labelledby="shortTitle" aria-describedby="shortNote shortCount">' + areaContent(text) + '</textarea>' +
      '<div class="result-actions">' +
      '<p class="short-count" id="shortCount">' + shortCount(text) + '</p>' +
      '<button type="button" class="btn outline" id="copyShort">Copier la version courte</button>' +
      '</div>';
  }

  /** @param {string} text */
  function shortCount(text) {
    return text.length + ' / ' + SHORT_LIMIT + ' caractères';
  }

  function attachShortCard() {
    $('#shortLangFr').addEventListener('click', function () { chooseShortLang('fr'); });
    $('#shortLangEn').addEventListener('click', function () { chooseShortLang('en'); });
    const subject = $('#subjectEn');
    if (subject) {
      subject.addEventListener('input', function () {
        state.subjectEn = subject.value;
        save();
        // Only the text and its count: a redraw would take the caret from the field.
        const text = makeShortPrompt(SHORT_TEXTS[shortLang]);
        $('#shortPrompt').value = text;
        $('#shortCount').textContent = shortCount(text);
        const image = makeShortPrompt(IMAGE_TEXTS);
        $('#imagePrompt').value = image;
        $('#imageCount').textContent = shortCount(image);
      });
    }
    $('#copyShort').addEventListener('click', copyShort);
  }

  // Redraws the card alone, the button pressed keeping the focus; the record
  // is left as it is.
  /** @param {ShortLanguage} lang */
  function chooseShortLang(lang) {
    shortLang = lang;
    try {
      localStorage.setItem(SHORT_LANG_KEY, lang);
    } catch {
      // Unkept, the choice holds for this page only.
    }
    const focused = document.activeElement;
    const card = $('#shortCard');
    const id = focused && card.contains(focused) ? focused.id : '';
    card.innerHTML = shortCardContent();
    attachShortCard();
    const again = id && $('#' + id);
    if (again) again.focus({ preventScroll: true });
  }

  // Always in English, whatever the short version's language: the card
  // follows the English subject, redrawn by the short card as it is typed.
  function imageCard() {
    const text = makeShortPrompt(IMAGE_TEXTS);
    return '<div class="result-panel image-panel" id="imageCard">' +
      '<div class="result-toolbar"><h2 id="imageTitle">PROMPT D’IMAGE · IMAGE <span aria-hidden="true">→</span> 3D</h2></div>' +
      '<p class="short-note" id="imageNote">Pour créer d’abord une image de référence, puis la transformer en 3D : les services image <span aria-hidden="true">→</span> 3D la reconstruisent souvent mieux qu’un texte.</p>' +
      '<textarea class="prompt-area short-area" id="imagePrompt" lang="en" readonly spellcheck="false" aria-labelledby="imageTitle" aria-describedby="imageNote imageCount">' + areaContent(text) + '</textarea>' +
      '<div class="result-actions">' +
      '<p class="short-count" id="imageCount">' + shortCount(text) + '</p>' +
      '<button type="button" class="btn outline" id="copyImage">Copier le prompt d’image</button>' +
      '</div>' +
      '</div>';
  }

  function copyPrompt() {
    copyArea($('#promptArea'), 'Prompt copié dans le presse-papiers.');
  }

  function copyShort() {
    copyArea($('#shortPrompt'), 'Version courte copiée dans le presse-papiers.');
  }

  function copyImage() {
    copyArea($('#imagePrompt'), 'Prompt d’image copié dans le presse-papiers.');
  }

  // Copies a text area's text; `done` is the message once the clipboard
  // holds it. Refused, the area is selected for the legacy copy command.
  /**
   * @param {HTMLTextAreaElement} area
   * @param {string} done
   */
  function copyArea(area, done) {
    const text = area.value;
    const fallback = function () {
      area.focus();
      area.select();
      let copied;
      try {
        copied = document.execCommand('copy');
      } catch {
        copied = false;
      }
      toast(copied ? 'Prompt copié.' : 'Sélectionne le texte et utilise Ctrl + C.');
    };
    if (!navigator.clipboard || !navigator.clipboard.writeText) {
      fallback();
      return;
    }
    navigator.clipboard.writeText(text).then(function () {
      toast(done);
    }, fallback);
  }

  function exportPrompt() {
    download($('#promptArea').value, 'prompt_3D_TIVAL.txt', 'text/plain');
    toast('Fichier texte enregistré.');
  }

  /* ===== Check screen ===== */

  // The model check is a module of its own, loaded when the screen is first
  // drawn, so that the first screens start as fast as before.
  // Named apart, so that the type checker of this script leaves the modules,
  // which run in Node and workers too, to their own tests.
  const CHECK_SCREEN = './check/check-screen.js';
  const MODEL_READERS = './check/model-readers.js';
  /** @type {Promise<any> | null} */
  let checkModule = null;

  function loadCheck() {
    if (!checkModule) {
      checkModule = import(CHECK_SCREEN);
      // A failed load may be tried again on the next drawing.
      checkModule.catch(function () { checkModule = null; });
    }
    return checkModule;
  }

  // What the check reads of the project, at the moment it reads it.
  function checkAnswers() {
    return { picks: state.picks, customDims: state.customDims };
  }

  /** @param {File} [file] a model file to check at once */
  function renderCheck(file) {
    drawScreen(
      '<section class="check">' +
      '<div class="eyebrow">Vérification · Étape 04 / 04</div>' +
      '<h1 tabindex="-1">Vérifie le modèle <span class="text-gradient">reçu.</span></h1>' +
      '<p class="lede">Dépose le fichier que ton IA t’a rendu : TIVAL le mesure et le compare à ton cahier des charges. Le fichier reste sur ton ordinateur.</p>' +
      '<div class="model-drop" id="modelDrop">' +
      '<p class="model-drop-text">Glisse ici le fichier du modèle : STL, 3MF, OBJ, GLB ou glTF.</p>' +
      '<button type="button" class="btn primary" id="modelPick">Choisir le fichier du modèle…</button>' +
      '<input type="file" id="modelFile" accept=".stl,.3mf,.obj,.glb,.gltf" hidden>' +
      '</div>' +
      '<div class="check-work" id="checkWork" hidden>' +
      '<progress id="checkProgress" max="1" value="0" aria-label="Vérification du modèle en cours"></progress>' +
      '<button type="button" class="btn outline" id="checkCancel">Annuler</button>' +
      '</div>' +
      '<div class="error check-error" id="checkError" role="alert"></div>' +
      '<div id="checkReport"></div>' +
      '</section>');
    $('#modelPick').addEventListener('click', function () { $('#modelFile').click(); });
    $('#modelFile').addEventListener('change', function () {
      const input = $('#modelFile');
      const chosen = input.files ? input.files[0] : undefined;
      // Emptied, so that choosing the same file again checks it again.
      input.value = '';
      if (chosen) checkModel(chosen);
    });
    if (file) checkModel(file);
    else loadCheck().then(function (check) { if (state.phase === 'check') check.prepare(); }, function () {});
  }

  /** @param {File} file */
  function checkModel(file) {
    loadCheck().then(function (check) {
      // The screen may have been left while the module loaded.
      if (state.phase !== 'check' || !$('#modelDrop')) return;
      check.checkFile(file, {
        answers: checkAnswers,
        /** @param {string} text */
        announce: function (text) { $('#announcer').textContent = text; },
        /** @param {HTMLTextAreaElement} area */
        copy: function (area) { copyArea(area, 'Prompt de correction copié dans le presse-papiers.'); },
      });
    }, function () {
      const error = $('#checkError');
      if (error) error.textContent = 'La vérification n’a pas pu démarrer : recharge la page et réessaie.';
    });
  }

  // Leaving the screen stops a check under way and frees what it holds.
  function leaveCheck() {
    if (checkModule) checkModule.then(function (check) { check.stop(); }, function () {});
  }

  // A file dropped anywhere: a project opens as a project; a 3D model, in
  // any phase, goes to the check.
  /** @param {File | undefined} file */
  function openDroppedFile(file) {
    if (!file) return;
    const asProject = file.size <= PROJECT_FILE.maxBytes
      ? file.text().then(projectFromFile, function () { return null; })
      : Promise.resolve(null);
    asProject.then(function (record) {
      if (record) {
        openProjectFile(file);
        return;
      }
      import(MODEL_READERS).then(function (readers) {
        return file.slice(0, 4096).arrayBuffer().then(function (head) {
          const bytes = new Uint8Array(head);
          if (!readers.detectModelFormat(bytes, file.name) && !readers.unsupportedFormatMessage(bytes, file.name)) {
            refuseFile();
            return;
          }
          state.phase = 'check';
          save();
          if ($('#modelDrop')) {
            checkModel(file);
            return;
          }
          renderNav();
          renderCheck(file);
          renderInspector();
          $('#main [tabindex="-1"]').focus({ preventScroll: true });
        });
      }).catch(refuseFile);
    });
  }

  /* ===== Start-up ===== */

  $('#helpBtn').addEventListener('click', openHelp);
  $('#closeHelp').addEventListener('click', closeHelp);
  $('#okayHelp').addEventListener('click', closeHelp);
  $('#quitBtn').addEventListener('click', quit);
  document.addEventListener('keydown', onKey);
  attachProjectFile();
  if (!fromFile()) startHeartbeat();
  render();
}());
