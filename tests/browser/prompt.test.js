// The prompt document as the result screen shows it: each record is stored
// finished with an empty prompt, so the page composes the text at load.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { useBrowser, composedPrompt, LIMIT } from './support.js';

const env = useBrowser();

async function lines(page, fields) {
  return (await composedPrompt(page, { description: 'Un vase', ...fields })).split('\n');
}

// Asserts that every fragment occurs in `text`, in this order.
function inOrder(text, fragments, label) {
  let from = 0;
  for (const fragment of fragments) {
    const at = text.indexOf(fragment, from);
    assert.ok(at >= 0, `${label}: missing or out of order: ${fragment}\n${text}`);
    from = at + fragment.length;
  }
}

const FIXED = [
  [1, '# CAHIER DES CHARGES — MODÈLE 3D'],
  [2, ''],
  [3, '## 1. RÔLE ET MISSION'],
  [5, ''],
  [6, '## 2. IDÉE ORIGINALE (À RESPECTER EN PRIORITÉ)'],
  [8, ''],
  [10, ''],
  [11, '## 3. DIRECTION ARTISTIQUE ET FORMES'],
  [18, "- Préserver le caractère reconnaissable de l'objet, ses proportions, sa symétrie lorsqu'elle existe et ses petits détails importants."],
  [19, "- Éviter les décorations arbitraires qui ne servent pas l'idée."],
  [20, ''],
  [21, '## 4. DIMENSIONS ET ÉCHELLE'],
  [23, "Les coordonnées, épaisseurs, diamètres et jeux de montage doivent être cohérents entre eux. Prévoir une base ou des points d'appui adaptés, sans modifier silencieusement la silhouette voulue."],
  [24, ''],
  [25, '## 5. EXIGENCES SPÉCIFIQUES AU PROJET'],
  [27, ''],
  [28, '## 6. FABRICATION, IMPRESSION ET FAISABILITÉ'],
  [30, ''],
  [31, '## 7. PIÈCES ET ASSEMBLAGE'],
  [34, '- Éviter les intersections accidentelles, les pièces flottantes, les détails détachés et les connexions trop fines.'],
  [35, "- Si des parties doivent s'emboîter, identifier les côtés mâle/femelle et préserver les jeux nécessaires."],
  [36, ''],
  [37, '## 8. FORMAT ET OUTIL DE GÉNÉRATION'],
  [41, "- Si l'outil choisi ne sait pas exporter ce format, fournir le format effectivement disponible et la conversion nécessaire, sans prétendre avoir créé un fichier inexistant."],
  [42, ''],
  [43, '## 9. CONSIGNES PERSONNALISÉES'],
  [45, ''],
  [46, '## 10. LIVRABLES ATTENDUS'],
  [47, '1. Produire le modèle 3D demandé, ou le script complet qui le génère si le destinataire est une IA de programmation.'],
  [48, "2. Donner les dimensions globales finales (X × Y × Z en mm) et la liste des pièces s'il y en a plusieurs."],
  [49, '3. Décrire brièvement la silhouette, les détails distinctifs et les principales décisions techniques réellement utilisées.'],
  [50, '4. Signaler clairement les compromis nécessaires entre réalisme, solidité, format et imprimabilité.'],
  [52, '6. Fournir un fichier, un export authentique ou un script utilisable ; ne pas donner un simple visuel en le présentant comme un STL.'],
  [53, ''],
  [54, '## 11. CONTRÔLE QUALITÉ OBLIGATOIRE'],
  [55, 'Avant de conclure, vérifier :'],
  [56, "[ ] Ressemblance avec l'idée d'origine et bon niveau de détail."],
  [57, '[ ] Volume véritablement tridimensionnel, sans faces manifestement manquantes.'],
  [58, '[ ] Dimensions cohérentes, millimètres utilisés lorsque nécessaire.'],
  [59, '[ ] Maillage propre, solide fermé si modèle imprimable.'],
  [60, "[ ] Absence d'éléments involontairement déconnectés et d'intersections gênantes."],
  [61, "[ ] Pièces séparées correctement prévues si l'assemblage est requis."],
  [62, "[ ] Compatibilité avec le plateau d'impression indiqué lorsque pertinent."],
  [63, '[ ] Format et livraison honnêtes et exploitables.'],
  [64, ''],
  [65, 'Si une information est absente, prends une hypothèse raisonnable, annonce-la brièvement, puis continue. Ne bloque pas le projet sur des questions secondaires. Commence maintenant la conception.'],
];

test('the fixed frame, the fallbacks of a project without answers, and no trailing line feed', LIMIT, async (t) => {
  const text = await composedPrompt(await env.open(t), { description: 'Un vase' });
  assert.ok(!text.endsWith('\n') && !text.includes('\r') && !text.includes('\u00a0'));
  const doc = text.split('\n');
  assert.equal(doc.length, 65);
  for (const [n, expected] of FIXED) assert.equal(doc[n - 1], expected, `line ${n}`);
  assert.ok(doc[3].startsWith('Tu es un concepteur 3D expérimenté'), 'line 4 opening');
  assert.ok(doc[50].startsWith('5. Si impression FDM : ') && doc[50].includes('(parois, surplombs, assemblages)'), 'line 51');
  const unanswered = [
    [7, 'Un vase'],
    [9, 'Catégorie du projet : Décoration.'],
    [12, '- Style visuel : Non précisé : proposer un choix pertinent et justifier brièvement.'],
    [13, '- Géométrie / silhouette : Non précisé : proposer un choix pertinent et justifier brièvement.'],
    [14, '- Niveau de détail : Un niveau de détails imprimable, équilibré et lisible.'],
    [15, '- Traitement de surface : Des surfaces propres et adaptées à l’objet.'],
    [16, '- Couleurs et finition : Choisir une finition cohérente.'],
    [17, '- Référence / fidélité : Fidélité à la description initiale.'],
    [22, 'Dimensions non précisées : proposer les dimensions en millimètres les plus pertinentes et les expliciter.'],
    [32, '- Conception souhaitée : Choisir la solution la plus fiable pour l’objet.'],
    [33, 'Déterminer si un seul objet ou plusieurs pièces facilitent vraiment la fabrication.'],
    [38, '- Format de sortie souhaité : STL si impression 3D, sinon le format natif le mieux adapté.'],
    [39, '- Outil cible : IA de génération de modèles 3D.'],
    [44, 'Aucune consigne supplémentaire : respecter en priorité toutes les indications précédentes.'],
  ];
  for (const [n, expected] of unanswered) assert.equal(doc[n - 1], expected, `line ${n}`);
});

test('answers go into their lines character for character', LIMIT, async (t) => {
  const doc = await lines(await env.open(t), {
    picks: {
      style: 'Cartoon / stylisé', shape: 'Reproduction fidèle', details: 'Maximum raisonnable',
      surface: 'À définir par l’IA', colors: 'Plusieurs couleurs / pièces', fidelity: 'Photo de référence',
      format: 'GLB / GLTF', target: 'IA texte → modèle 3D', notes: '  Graver « HAPPY »  sur le socle.\n',
    },
  });
  const expected = [
    [12, '- Style visuel : Cartoon / stylisé.'],
    [13, '- Géométrie / silhouette : Reproduction fidèle.'],
    [14, '- Niveau de détail : Maximum raisonnable.'],
    [15, '- Traitement de surface : À définir par l’IA.'],
    [16, '- Couleurs et finition : Plusieurs couleurs / pièces.'],
    [17, '- Référence / fidélité : Photo de référence.'],
    [38, '- Format de sortie souhaité : GLB / GLTF.'],
    [39, '- Outil cible : IA texte → modèle 3D.'],
    [44, 'Graver « HAPPY »  sur le socle.'],
  ];
  for (const [n, text] of expected) assert.equal(doc[n - 1], text, `line ${n}`);
});

test('title, notes and the line count', LIMIT, async (t) => {
  const rows = [
    { name: 'an idea on several lines becomes one title line', fields: { description: '  Un petit vase\ndécoratif\tgéométrique \u00a0' }, count: 65, line: [7, 'Un petit vase décoratif géométrique'] },
    { name: 'an empty idea leaves line 7 empty', fields: { description: '' }, count: 65, line: [7, ''] },
    { name: 'notes of spaces and line breaks give the fallback', fields: { picks: { notes: ' \n  \n\t' } }, count: 65, line: [44, 'Aucune consigne supplémentaire : respecter en priorité toutes les indications précédentes.'] },
    { name: 'notes of three lines add two lines and keep their inner spacing', fields: { picks: { notes: '\nPremière  ligne\n  deuxième\ntroisième \n' } }, count: 67, line: [44, 'Première  ligne'], more: [[45, '  deuxième'], [46, 'troisième'], [47, ''], [48, '## 10. LIVRABLES ATTENDUS']] },
  ];
  const page = await env.open(t);
  for (const row of rows) {
    await t.test(row.name, async () => {
      const doc = (await composedPrompt(page, { description: 'Un vase', ...row.fields })).split('\n');
      assert.equal(doc.length, row.count);
      for (const [n, text] of [row.line, ...(row.more || [])]) assert.equal(doc[n - 1], text, `line ${n}`);
    });
  }
});

test('the dimensions paragraph follows the size answer and reads exact dimensions as numbers', LIMIT, async (t) => {
  const exact = (x, y, z) => `Largeur : ${x} ; profondeur : ${y} ; hauteur : ${z}. Respecte les dimensions renseignées.`;
  const rows = [
    { name: 'compact', size: 'Compact · ~5 cm', expected: 'Environ 50 mm dans la plus grande dimension ; proportions adaptées à la forme.' },
    { name: 'medium', size: 'Moyen · ~10 cm', expected: 'Environ 100 mm dans la plus grande dimension ; proportions adaptées à la forme.' },
    { name: 'large, exact dimensions still stored are ignored', size: 'Grand · ~15 cm', dims: { x: '80', y: '90', z: '100' }, expected: 'Environ 150 mm dans la plus grande dimension ; proportions adaptées à la forme.' },
    { name: 'unanswered', expected: 'Dimensions non précisées : proposer les dimensions en millimètres les plus pertinentes et les expliciter.' },
    { name: 'exact: 80, empty, 12.50', size: 'Dimensions exactes', dims: { x: '80', y: '', z: '12.50' }, expected: exact('80 mm', 'à définir', '12.5 mm') },
    { name: 'exact: all empty', size: 'Dimensions exactes', expected: exact('à définir', 'à définir', 'à définir') },
    { name: 'exact: 080, 1e3, 0', size: 'Dimensions exactes', dims: { x: '080', y: '1e3', z: '0' }, expected: exact('80 mm', '1000 mm', 'à définir') },
    { name: 'exact: negative, decimal comma, unit', size: 'Dimensions exactes', dims: { x: '-5', y: '80,5', z: '40mm' }, expected: exact('à définir', 'à définir', 'à définir') },
    { name: 'exact: spaces around, fractions, large numbers', size: 'Dimensions exactes', dims: { x: ' 7 ', y: '0.25', z: '2.5E+21' }, expected: exact('7 mm', '0.25 mm', '2500000000000000000000 mm') },
  ];
  const page = await env.open(t);
  for (const row of rows) {
    await t.test(row.name, async () => {
      const picks = row.size ? { size: row.size } : {};
      const doc = await lines(page, { picks, customDims: { x: '', y: '', z: '', ...row.dims } });
      assert.equal(doc[21], row.expected);
    });
  }
});

const FDM = 'Le modèle doit pouvoir être imprimé en FDM.';
const REFERENCE = 'Imprimante de référence : Bambu Lab A1 Mini, volume utile 180 × 180 × 180 mm.';
const OTHER_PRINTER = 'Imprimante FDM exacte non renseignée : vérifier ou demander le volume d’impression avant d’affirmer qu’une pièce rentre sur le plateau.';
const CLOSING = 'Éviter les détails plus fins que la résolution d’impression prévue ; signaler les risques d’impression.';
const DIGITAL = "Le modèle est destiné à un usage numérique, pas nécessairement à l'impression. Soigner la topologie, les UV et la cohérence des objets pour la visualisation. Ne pas imposer arbitrairement d'exigences FDM.";
const material = (m) => `Matériau souhaité : ${m}. Ajuster la géométrie aux propriétés du matériau sans inventer de profil de machine.`;
const SUPPORTS = {
  none: 'Privilégier fortement les surplombs modérés, les ponts courts, les angles autoportants et une orientation sans supports. Si des supports sont indispensables, les limiter et les signaler.',
  allowed: 'Les supports sont autorisés là où indispensables ; identifier les surfaces qui nécessitent un soutien.',
  visual: 'Privilégier la fidélité de forme, même si cela impose des supports raisonnables ; indiquer où les placer.',
};

test('the fabrication paragraph follows printer, material and supports', LIMIT, async (t) => {
  const rows = [
    { name: 'reference printer', picks: { printer: 'Bambu Lab A1 Mini' }, has: [FDM, 'fermées/manifold', 'millimètres', REFERENCE, '180 mm', ' ; ', '0,4 mm', '1,2 à 1,6 mm', CLOSING], lacks: [OTHER_PRINTER, 'Matériau souhaité'] },
    { name: 'unanswered printer is the reference printer', picks: {}, has: [FDM, REFERENCE, '0,4 mm', CLOSING], lacks: [OTHER_PRINTER] },
    { name: 'another FDM printer', picks: { printer: 'Autre imprimante FDM' }, has: [FDM, OTHER_PRINTER, '0,4 mm', CLOSING], lacks: [REFERENCE] },
    { name: 'not decided: no printer sentence', picks: { printer: 'Pas encore décidé' }, has: [FDM, '0,4 mm', CLOSING], lacks: [REFERENCE, OTHER_PRINTER] },
    { name: 'material TPU', picks: { printer: 'Autre imprimante FDM', material: 'TPU' }, has: [FDM, OTHER_PRINTER, '0,4 mm', material('TPU'), CLOSING] },
    { name: 'material unknown gives no material sentence', picks: { material: 'Je ne sais pas' }, has: [FDM, CLOSING], lacks: ['Matériau souhaité'] },
    { name: 'supports avoided', picks: { material: 'PLA', supports: 'Sans support si possible' }, has: [FDM, REFERENCE, '0,4 mm', material('PLA'), SUPPORTS.none, CLOSING] },
    { name: 'supports allowed', picks: { supports: 'Supports autorisés' }, has: ['0,4 mm', SUPPORTS.allowed, CLOSING], lacks: [SUPPORTS.none, SUPPORTS.visual] },
    { name: 'visual quality first', picks: { supports: 'Privilégier la qualité visuelle' }, has: ['0,4 mm', SUPPORTS.visual, CLOSING], lacks: [SUPPORTS.none, SUPPORTS.allowed] },
    { name: 'no preference gives no supports sentence', picks: { supports: 'Aucune préférence' }, has: [CLOSING], lacks: [SUPPORTS.none, SUPPORTS.allowed, SUPPORTS.visual] },
    { name: 'digital use alone, earlier material and supports ignored', picks: { printer: 'Usage numérique uniquement', material: 'PETG', supports: 'Supports autorisés' }, exact: DIGITAL },
  ];
  const page = await env.open(t);
  for (const row of rows) {
    await t.test(row.name, async () => {
      const line = (await lines(page, { picks: row.picks }))[28];
      if (row.exact) return assert.equal(line, row.exact);
      assert.ok(line.startsWith(FDM) && line.endsWith(CLOSING), line);
      assert.ok(!/ {2}/.test(line), 'sentences are joined by single spaces');
      inOrder(line, row.has, row.name);
      for (const absent of row.lacks || []) assert.ok(!line.includes(absent), `${row.name}: unexpected ${absent}`);
    });
  }
});

const fb = 'Non précisé : proposer un choix pertinent et justifier brièvement';

test('the category paragraph follows the effective category', LIMIT, async (t) => {
  const rows = [
    { name: 'figurine answered', category: 'figurine', picks: { figurine_pose: 'Debout', figurine_expression: 'Adorable / mignon', figurine_base: 'L’IA choisit' }, starts: 'Figurine / sculpture : pose = Debout; expression = Adorable / mignon; base / socle = L’IA choisit. ', has: ['anatomie', 'imprimables', 'idée initiale'] },
    { name: 'figurine unanswered', category: 'figurine', picks: {}, starts: `Figurine / sculpture : pose = ${fb}; expression = ${fb}; base / socle = ${fb}. ` },
    { name: 'box', category: 'boite', picks: { box_lid: 'Couvercle articulé', box_inside: 'Un seul espace' }, exact: 'Boîte / rangement : fermeture = Couvercle articulé; intérieur = Un seul espace. Prévoir une cavité réellement creuse, des parois continues, des fonds adéquats et un accès pratique. Si couvercle, modéliser un couvercle distinct ou une charnière fonctionnelle conformément au choix.' },
    { name: 'practical object', category: 'pratique', picks: { usage_mount: 'Fixé avec des vis' }, exact: `Objet pratique : usage / fixation = Fixé avec des vis; sollicitation = ${fb}. Privilégier la fonctionnalité, la stabilité, l’ergonomie, les coins non blessants et le renforcement des points soumis aux efforts. Conserver un chemin d’accès pour le montage ou le nettoyage si pertinent.` },
    { name: 'decoration', category: 'deco', picks: { deco_finish: 'Motifs géométriques', deco_place: 'Au mur' }, exact: "Décoration : finition recherchée = Motifs géométriques; emplacement = Au mur. Composer une silhouette harmonieuse, des proportions cohérentes et un rendu élégant sous différents angles. Prévoir une surface d'appui ou une fixation adaptée à l’emplacement." },
    { name: 'mechanical part', category: 'mecanique', picks: { mech_motion: 'Pièce coulissante', mech_precision: 'Ajustement précis' }, starts: 'Pièce mécanique : mouvement = Pièce coulissante; précision = Ajustement précis. ', has: ['logique de CAO', 'tolérances', 'interférence', 'résistance mécanique'] },
    { name: 'vehicle', category: 'vehicule', picks: { vehicle_scale: 'Jouet robuste', vehicle_parts: 'Roues indépendantes' }, exact: 'Véhicule / maquette : nature = Jouet robuste; parties mobiles = Roues indépendantes. Respecter la silhouette caractéristique, les proportions du véhicule, les roues, l’empattement et les détails visuels pertinents. Ne pas ajouter de détails minuscules impossibles à produire.' },
    { name: 'architecture', category: 'architecture', picks: { arch_style: 'Diorama stylisé', arch_detail: 'Équilibre des trois' }, exact: 'Architecture / décor : représentation = Diorama stylisé; détails prioritaires = Équilibre des trois. Prévoir l’échelle de la maquette, la stabilité des murs, la lisibilité des ouvertures et les séparations utiles pour l’impression.' },
    { name: 'other', category: 'autre', picks: { other_priority: 'Reproduction fidèle' }, exact: "Priorité dominante : Reproduction fidèle. Déduire les choix de conception cohérents à partir de la description d'origine." },
    { name: 'former category answers are not read', category: 'vehicule', picks: { box_lid: 'Boîte ouverte', vehicle_scale: 'Miniature décorative' }, exact: 'Véhicule / maquette : nature = Miniature décorative; parties mobiles = ' + fb + '. Respecter la silhouette caractéristique, les proportions du véhicule, les roues, l’empattement et les détails visuels pertinents. Ne pas ajouter de détails minuscules impossibles à produire.' },
    { name: 'a key outside the eight gives an empty line', category: 'spaceship', picks: {}, exact: '', catLine: 'Catégorie du projet : Autre projet 3D.' },
  ];
  const page = await env.open(t);
  for (const row of rows) {
    await t.test(row.name, async () => {
      const doc = await lines(page, { category: row.category, forceCategory: true, picks: row.picks });
      const line = doc[25];
      assert.equal(doc.length, 65);
      if (row.exact !== undefined) assert.equal(line, row.exact);
      if (row.starts) assert.ok(line.startsWith(row.starts), line);
      if (row.has) inOrder(line, row.has, row.name);
      if (row.catLine) assert.equal(doc[8], row.catLine);
    });
  }
});

test('the recipient paragraph follows the target answer', LIMIT, async (t) => {
  const textTo3d = 'Destinataire : générateur 3D à partir de texte.';
  const rows = [
    { name: 'conversational AI', target: 'ChatGPT / Claude', starts: 'Destinataire : IA conversationnelle capable de programmer. ', has: ['CODE COMPLET', 'Blender', 'OpenSCAD', 'STL', 'dépendances', 'STL/3MF/OBJ', 'modifiables', 'primitive', 'téléchargeable'] },
    { name: 'Blender', target: 'Blender (Python)', starts: 'Destinataire : Blender / Python bpy. ', has: ['COMPLET', 'millimètres', 'export', 'contexte', 'Blender'] },
    { name: 'OpenSCAD', target: 'OpenSCAD', starts: 'Destinataire : OpenSCAD. ', has: ['.scad', 'mm', 'union/difference/intersection', 'Blender'] },
    { name: 'text to 3D', target: 'IA texte → modèle 3D', starts: textTo3d + ' ', has: ['2D', 'dessous', 'format demandé'] },
    { name: 'unanswered', starts: textTo3d + ' ', has: ['2D', 'dessous', 'format demandé'] },
  ];
  const seen = {};
  const page = await env.open(t);
  for (const row of rows) {
    await t.test(row.name, async () => {
      const doc = await lines(page, { picks: row.target ? { target: row.target } : {} });
      const line = doc[39];
      assert.ok(line.startsWith(row.starts), line);
      inOrder(line, row.has, row.name);
      seen[row.name] = line;
    });
  }
  assert.equal(seen['unanswered'], seen['text to 3D']);
});

test('the assembly lines follow the assembly answer and its joining', LIMIT, async (t) => {
  const join = (j) => ` Liaison souhaitée : ${j}. Si ajustement FDM, proposer un jeu initial adapté (par exemple 0,2 à 0,35 mm selon le système et le calibrage), et préciser que la tolérance finale doit être testée.`;
  const several = 'Créer des pièces séparées, repérées et orientables sur le plateau. Documenter l’ordre de montage.';
  const moving = 'Créer des éléments mobiles distincts et fonctionnels, avec axes, butées, jeux de fonctionnement et assemblage possible.';
  const rows = [
    { name: 'one piece, earlier joining ignored', picks: { assembly: 'Une seule pièce', joining: 'Clips imprimés' }, design: 'Une seule pièce', line: 'Prioriser une pièce monobloc et minimiser les parties séparées.' },
    { name: 'several pieces, joining unanswered', picks: { assembly: 'Plusieurs pièces' }, design: 'Plusieurs pièces', line: several + join('à concevoir selon la géométrie') },
    { name: 'moving pieces with printed clips', picks: { assembly: 'Pièces mobiles', joining: 'Clips imprimés' }, design: 'Pièces mobiles', line: moving + join('Clips imprimés') },
    { name: 'left to the AI, earlier joining ignored', picks: { assembly: 'L’IA choisit', joining: 'Axes / articulations' }, design: 'L’IA choisit', line: 'Déterminer si un seul objet ou plusieurs pièces facilitent vraiment la fabrication.' },
  ];
  const page = await env.open(t);
  for (const row of rows) {
    await t.test(row.name, async () => {
      const doc = await lines(page, { picks: row.picks });
      assert.equal(doc[31], `- Conception souhaitée : ${row.design}.`);
      assert.equal(doc[32], row.line);
    });
  }
});
