// The adaptive question list: its texts, its length for each kind of project,
// and how answers add and remove later questions while the user works.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { useBrowser, record, reload, counter, storedRecord, LIMIT } from './support.js';

const env = useBrowser();
const T = LIMIT;

// Title, subtitle and options ("value — secondary line") of every question.
const CATALOGUE = {
  style: ["Quel style visuel souhaites-tu ?", "Définissons l'apparence de « {obj} ».", [
    "Très réaliste — Textures et proportions crédibles",
    "Semi-réaliste — Reconnaissable et légèrement simplifié",
    "Minimaliste — Épuré, formes lisibles",
    "Cartoon / stylisé — Volumes exagérés et personnalité",
    "Low-poly — Facettes visibles, géométrie artistique",
    "Technique / industriel — Forme précise, priorité aux fonctions",
  ]],
  shape: ["Quelle silhouette imagines-tu ?", "Ce choix aidera l'IA à interpréter les volumes et la géométrie.", [
    "Formes arrondies — Courbes douces et organiques",
    "Formes anguleuses — Arêtes nettes, surfaces planes",
    "Mélange des deux — Équilibre de courbes et de lignes",
    "Reproduction fidèle — Proche d’un objet ou d’une référence réelle",
  ]],
  figurine_pose: ["Quelle pose pour la figurine ?", "Choisis l'attitude générale de ton sujet.", [
    "Debout — Posture verticale stable",
    "Assis / posé — Centre de gravité bas",
    "En mouvement — Pose dynamique et expressive",
    "Pose naturelle — Discrète et réaliste",
    "Selon ma description — Respecter prioritairement mon idée",
  ]],
  figurine_expression: ["Quelle personnalité faut-il montrer ?", "L'attitude sera visible dans l'expression et les détails.", [
    "Neutre et naturel",
    "Souriant / joyeux",
    "Sérieux / impressionnant",
    "Adorable / mignon",
    "Conforme à une photo",
  ]],
  figurine_base: ["Quel type de base ?", "Un socle peut faciliter l'impression et la stabilité.", [
    "Sans socle — La figurine tient par elle-même",
    "Socle discret — Plaque simple et stable",
    "Socle décoré — Sol thématique ou petit décor",
    "L’IA choisit — Selon l’équilibre de la figurine",
  ]],
  box_lid: ["Quel système de fermeture ?", "Cela détermine les pièces à produire et leurs jeux d'assemblage.", [
    "Boîte ouverte — Pas de couvercle",
    "Couvercle indépendant — Deux pièces séparées",
    "Couvercle emboîtable — Ajustage avec tolérance",
    "Couvercle articulé — Charnière ou axe prévu",
  ]],
  box_inside: ["Comment organiser l’intérieur ?", "Les compartiments doivent être réellement utilisables.", [
    "Un seul espace",
    "Plusieurs compartiments",
    "Compartiments personnalisables",
    "Intérieur suivant ma description",
  ]],
  usage_mount: ["Comment l’objet doit-il être utilisé ?", "Le mode de fixation influence la forme et la solidité.", [
    "Simplement posé",
    "Fixé avec des vis — Trous et accès appropriés",
    "Clipsé / emboîté — Ajustement précis",
    "Suspendu / accroché",
    "À tenir en main",
  ]],
  usage_strength: ["Quelles contraintes d’utilisation ?", "Précisons la résistance attendue.", [
    "Décoratif, très léger",
    "Usage occasionnel",
    "Usage régulier",
    "Sollicitation importante — Renforcer les zones fragiles",
  ]],
  deco_finish: ["Quel rendu décoratif ?", "Ce choix guide les motifs et les détails de surface.", [
    "Lisse et moderne",
    "Texturé / sculpté",
    "Motifs géométriques",
    "Motifs organiques / naturels",
    "Classique / artisanal",
  ]],
  deco_place: ["Où ira la création ?", "La stabilité et la visibilité changent selon l'emplacement.", [
    "Sur une étagère",
    "Sur un bureau / une table",
    "Au mur",
    "Suspendue",
    "Dans un décor miniature",
  ]],
  mech_motion: ["Quel comportement mécanique ?", "On doit différencier un prototype fonctionnel d'une imitation visuelle.", [
    "Pièce fixe",
    "Pièce qui pivote / tourne",
    "Pièce coulissante",
    "Clip / emboîtement",
    "Mécanisme à plusieurs éléments",
  ]],
  mech_precision: ["Quelle précision est nécessaire ?", "En cas d'incertitude, l'IA devra expliciter les hypothèses.", [
    "Dimensions indicatives",
    "Assemblage courant",
    "Ajustement précis",
    "Mesures à reprendre d’une pièce existante",
  ]],
  vehicle_scale: ["Quelle approche de la maquette ?", "Une miniature n'a pas forcément besoin de pièces fonctionnelles.", [
    "Miniature décorative",
    "Maquette proportionnelle",
    "Jouet robuste",
    "Modèle très détaillé",
  ]],
  vehicle_parts: ["Quelles pièces mobiles ?", "Choisis le niveau d'assemblage utile.", [
    "Aucune, modèle fixe",
    "Roues indépendantes",
    "Pièces mobiles simples",
    "Plusieurs éléments démontables",
  ]],
  arch_style: ["Quel niveau de représentation ?", "Une maquette peut privilégier l'ambiance ou l'exactitude.", [
    "Architecture réaliste",
    "Diorama stylisé",
    "Façade et extérieur uniquement",
    "Architecture avec intérieur",
    "Maquette simplifiée",
  ]],
  arch_detail: ["Quels éléments sont prioritaires ?", "Choisis un accent pour la conception.", [
    "Toits, murs et volumes",
    "Fenêtres, portes et détails",
    "Environnement et sol",
    "Équilibre des trois",
  ]],
  other_priority: ["Qu’est-ce qui compte le plus ?", "L'IA donnera la priorité à cet objectif.", [
    "Ressemblance visuelle",
    "Utilité pratique",
    "Originalité artistique",
    "Solidité et simplicité",
    "Reproduction fidèle",
  ]],
  size: ["Quelles dimensions pour ton modèle ?", "Les dimensions sont données en millimètres, l'unité standard pour l'impression 3D.", [
    "Compact · ~5 cm — Environ 50 mm dans la plus grande dimension",
    "Moyen · ~10 cm — Environ 100 mm",
    "Grand · ~15 cm — Environ 150 mm",
    "Dimensions exactes — Je précise largeur, profondeur et hauteur",
  ]],
  details: ["Quel niveau de détails ?", "Plus de détails peut compliquer l'impression ou demander un meilleur outil.", [
    "Simple — Grandes formes avant tout",
    "Détaillé — Détails lisibles, imprimabilité préservée",
    "Très détaillé — Éléments fins sans excès",
    "Maximum raisonnable — Le plus de détails réellement reproductibles",
  ]],
  surface: ["Quelle finition de surface ?", "Cela influencera le choix des reliefs et des épaisseurs.", [
    "Lisse",
    "Reliefs et textures",
    "Aspect brut / sculpté",
    "Textures discrètes",
    "À définir par l’IA",
  ]],
  printer: ["Où sera utilisé le modèle 3D ?", "Pour l'impression, TIVAL inclura des contraintes de fabrication réelles.", [
    "Bambu Lab A1 Mini — Volume 180 × 180 × 180 mm",
    "Autre imprimante FDM — Impression par filament",
    "Usage numérique uniquement — Pas d’impression physique",
    "Pas encore décidé — Conserver une conception imprimable",
  ]],
  material: ["Quel matériau préfères-tu ?", "Le PLA est une option courante pour débuter.", [
    "PLA — Rigide et facile à imprimer",
    "PETG — Pour un objet plus robuste",
    "TPU — Pour une pièce souple",
    "Je ne sais pas — L’IA propose une solution",
  ]],
  supports: ["Quelle est ta préférence sur les supports ?", "Un modèle sans support est pratique, mais pas toujours possible.", [
    "Sans support si possible — Adapter la géométrie en priorité",
    "Supports autorisés — Si indispensables à la forme",
    "Privilégier la qualité visuelle",
    "Aucune préférence",
  ]],
  assembly: ["Comment veux-tu organiser les pièces ?", "L’IA pourra concevoir un objet monobloc ou prévoir l'assemblage.", [
    "Une seule pièce — Sans montage",
    "Plusieurs pièces — À assembler après fabrication",
    "Pièces mobiles — Articulations ou éléments fonctionnels",
    "L’IA choisit — Prendre l’option la plus fiable",
  ]],
  joining: ["Quel assemblage privilégier ?", "La réponse déterminera les tolérances à prévoir.", [
    "Emboîtement simple",
    "Clips imprimés",
    "Vis / fixations séparées",
    "Axes / articulations",
    "L’IA décide",
  ]],
  colors: ["Quel traitement des couleurs ?", "Le modèle géométrique peut être imprimé dans une seule couleur ou coloré après coup.", [
    "Une seule couleur",
    "Plusieurs couleurs / pièces",
    "À peindre après impression",
    "Couleurs à définir par l’IA",
  ]],
  fidelity: ["Dois-tu respecter une référence ?", "Tu pourras joindre une photo ou des mesures à l'IA au moment de lui envoyer le prompt.", [
    "Création libre — L’IA peut interpréter mon idée",
    "Proche de ma description",
    "Photo de référence — Je fournirai une photo à l’IA",
    "Mesures de référence — Je fournirai des cotes précises",
  ]],
  format: ["Quel fichier souhaites-tu obtenir ?", "Le format dépend de l'outil capable de générer ton modèle.", [
    "STL — Maillage pour impression 3D",
    "3MF — Projet 3D moderne",
    "OBJ — Format maillage polyvalent",
    "STEP — CAO pour objets techniques",
    "GLB / GLTF — Visualisation numérique",
    "L’IA choisit — Selon l’outil et le projet",
  ]],
  target: ["À quelle IA vas-tu envoyer le prompt ?", "TIVAL adaptera ses instructions à l’outil choisi.", [
    "IA texte → modèle 3D — Service qui produit un modèle à partir du texte",
    "ChatGPT / Claude — Produire du code 3D exploitable",
    "Blender (Python) — Obtenir un script Python Blender",
    "OpenSCAD — Obtenir un script paramétrique",
  ]],
  notes: ["Un dernier détail à ajouter ?", "Optionnel : texte à graver, contraintes, zones à respecter, style exact, etc.", [
  ]],
};

const CATEGORY_IDS = {
  figurine: ['figurine_pose', 'figurine_expression', 'figurine_base'],
  boite: ['box_lid', 'box_inside'],
  pratique: ['usage_mount', 'usage_strength'],
  deco: ['deco_finish', 'deco_place'],
  mecanique: ['mech_motion', 'mech_precision'],
  vehicule: ['vehicle_scale', 'vehicle_parts'],
  architecture: ['arch_style', 'arch_detail'],
  autre: ['other_priority'],
};

function expectedList(key, { printable = true, joining = false } = {}) {
  return [
    'style', 'shape', ...CATEGORY_IDS[key], 'size', 'details', 'surface', 'printer',
    ...(printable ? ['material', 'supports'] : []), 'assembly', ...(joining ? ['joining'] : []),
    'colors', 'fidelity', 'format', 'target', 'notes',
  ];
}

// What the questionnaire screen shows of the current question, counter
// included; with `thenNext`, "Continuer" is clicked once it is read, so that
// a walk costs one round trip per question.
function readScreen(thenNext) {
  const counter = /Question (\d+) \/ (\d+)/.exec(document.querySelector('.question-counter').textContent);
  const screen = {
    counter: counter && [Number(counter[1]), Number(counter[2])],
    title: document.querySelector('.q-heading').textContent,
    subtitle: document.querySelector('.q-subheading').textContent,
    options: [...document.querySelectorAll('.option')].map((b) => {
      const sub = b.querySelector('.option-sub');
      return b.querySelector('.option-name').textContent + (sub ? ' — ' + sub.textContent : '');
    }),
    letters: [...document.querySelectorAll('.option-letter')].map((s) => s.textContent).join(''),
    notes: !!document.querySelector('#notesArea'),
  };
  if (thenNext) document.querySelector('#nextBtn').click();
  return screen;
}

const shown = (page) => page.evaluate(readScreen, false);
const shownThenNext = (page) => page.evaluate(readScreen, true);

function quiz(fields) {
  return record({ phase: 'quiz', description: 'Un objet à imprimer', ...fields });
}

function assertQuestion(screen, id, position, total, where) {
  const [title, subtitle, options] = CATALOGUE[id];
  assert.deepEqual(screen.counter, [position + 1, total], `${where}: counter at ${id}`);
  assert.equal(screen.title, title, `${where}: title of ${id}`);
  assert.equal(screen.subtitle, subtitle.replace('{obj}', 'Un objet à imprimer'), `${where}: subtitle of ${id}`);
  assert.deepEqual(screen.options, options, `${where}: options of ${id}`);
  assert.equal(screen.letters, 'ABCDEF'.slice(0, options.length), `${where}: letters of ${id}`);
  assert.equal(screen.notes, id === 'notes', `${where}: notes field at ${id}`);
}

// The questions that every category shares are walked once, in a figurine's
// list; each category then shows its own questions where its list puts them,
// and the first shared question after them. The lengths of the lists are the
// next test's table.
test('every question with its exact texts, in its place in each category\'s list', T, async (t) => {
  const page = await env.open(t);
  const picks = { assembly: 'Plusieurs pièces' };
  await t.test('the whole list of a figurine, by "Continuer"', async () => {
    await reload(page, quiz({ category: 'figurine', forceCategory: true, picks }));
    const ids = expectedList('figurine', { joining: true });
    for (const [position, id] of ids.entries()) {
      assertQuestion(await shownThenNext(page), id, position, ids.length, 'figurine');
    }
  });
  for (const key of Object.keys(CATEGORY_IDS)) {
    await t.test(`${key}: its own questions after style and shape`, async () => {
      const ids = expectedList(key, { joining: true });
      const first = ids.indexOf(CATEGORY_IDS[key][0]);
      await reload(page, quiz({ category: key, forceCategory: true, picks, index: first }));
      for (const id of [...CATEGORY_IDS[key], 'size']) {
        assertQuestion(await shownThenNext(page), id, ids.indexOf(id), ids.length, key);
      }
    });
  }
});

test('the length of the list for each category, printer and assembly answer', T, async (t) => {
  const page = await env.open(t);
  const digital = { printer: 'Usage numérique uniquement' };
  const rows = [
    ['figurine, no answers', 'figurine', {}, 17],
    ['figurine, joining', 'figurine', { assembly: 'Pièces mobiles' }, 18],
    ['figurine, digital', 'figurine', digital, 15],
    ['figurine, digital and joining', 'figurine', { ...digital, assembly: 'Plusieurs pièces' }, 16],
    ...['boite', 'pratique', 'deco', 'mecanique', 'vehicule', 'architecture'].flatMap((key) => [
      [`${key}, no answers`, key, {}, 16],
      [`${key}, joining`, key, { assembly: 'Plusieurs pièces' }, 17],
      [`${key}, digital`, key, digital, 14],
      [`${key}, digital and joining`, key, { ...digital, assembly: 'Pièces mobiles' }, 15],
    ]),
    ['autre, no answers', 'autre', {}, 15],
    ['autre, joining', 'autre', { assembly: 'Plusieurs pièces' }, 16],
    ['autre, digital', 'autre', digital, 13],
    ['autre, digital and joining', 'autre', { ...digital, assembly: 'Pièces mobiles' }, 14],
    ['other printers keep the printing questions', 'autre', { printer: 'Pas encore décidé', assembly: 'Une seule pièce' }, 15],
    ['the AI choosing the assembly adds no joining', 'autre', { assembly: 'L’IA choisit' }, 15],
    ['a category outside the eight adds no question', 'spaceship', {}, 14],
  ];
  for (const [name, key, picks, total] of rows) {
    await t.test(name, async () => {
      await reload(page, quiz({ category: key, forceCategory: true, picks }));
      assert.deepEqual(await counter(page), [1, total]);
      assert.equal(await page.locator('#inspector .inspect-status').innerText(),
        `✦\nLe QCM s’adapte à ton objet et à tes réponses. ${total} questions possibles pour ce projet.`);
    });
  }
});

test('where size, assembly and joining stand', T, async (t) => {
  const page = await env.open(t);
  const rows = [
    ['size at 6 for figurine', 'figurine', {}, 6, 'size'],
    ['size at 5 for a box', 'boite', {}, 5, 'size'],
    ['size at 4 for other projects', 'autre', {}, 4, 'size'],
    ['assembly at 10 for a digital figurine', 'figurine', { printer: 'Usage numérique uniquement', assembly: 'Plusieurs pièces' }, 10, 'assembly'],
    ['joining at 11 for a digital figurine', 'figurine', { printer: 'Usage numérique uniquement', assembly: 'Plusieurs pièces' }, 11, 'joining'],
  ];
  for (const [name, key, picks, position, id] of rows) {
    await t.test(name, async () => {
      await reload(page, quiz({ category: key, forceCategory: true, picks, index: position - 1 }));
      assert.equal((await shown(page)).title, CATALOGUE[id][0]);
    });
  }
});

test('the idea shortened in the subtitle of the first question', T, async (t) => {
  const page = await env.open(t);
  const subtitle = (obj) => `Définissons l'apparence de « ${obj} ».`;
  const a57 = 'Une lampe de chevet en forme de lune, très douce et jolie';
  const a58 = a57 + 's';
  assert.equal(a57.length, 57);
  const rows = [
    ['end punctuation removed', 'Un vase décoratif !!!', 'Un vase décoratif'],
    ['mixed end run removed', '  Un robot ?! . \n', 'Un robot'],
    ['ellipsis kept', 'Un vase…', 'Un vase…'],
    ['other punctuation kept', 'Un vase ;', 'Un vase ;'],
    ['57 characters stay whole', a57, a57],
    ['58 characters are cut to 55 and an ellipsis', a58, a58.slice(0, 55) + '…'],
    ['inner line breaks stay', 'Un vase\nbleu', 'Un vase\nbleu'],
    ['only white space and end punctuation', ' \u00a0!? ', ''],
    ['dollar signs are text', 'Un $& vase $1', 'Un $& vase $1'],
    ['a long run of inner spaces', 'Un' + ' '.repeat(300000) + 'vase !', 'Un' + ' '.repeat(53) + '…'],
  ];
  for (const [name, idea, obj] of rows) {
    await t.test(name, async () => {
      await reload(page, quiz({ description: idea }));
      const text = await page.locator('.q-subheading').textContent();
      assert.equal(text, subtitle(obj));
    });
  }
});

test('answers add and remove later questions at once', T, async (t) => {
  const page = await env.open(t, { stored: quiz({ category: 'autre', forceCategory: true, index: 6, picks: { material: 'PETG' } }) });
  assert.equal((await shown(page)).title, CATALOGUE.printer[0]);
  assert.deepEqual(await counter(page), [7, 15]);
  await page.click('.option:has-text("Usage numérique uniquement")');
  assert.deepEqual(await counter(page), [7, 13]);
  assert.equal(await page.locator('#inspector .muted-small').innerText(), '2 choix', 'the stale material answer still counts');
  await page.click('#nextBtn');
  assert.equal((await shown(page)).title, CATALOGUE.assembly[0]);
  await page.click('.option:has-text("Pièces mobiles")');
  assert.deepEqual(await counter(page), [8, 14]);
  await page.click('#nextBtn');
  assert.equal((await shown(page)).title, CATALOGUE.joining[0]);
  await page.click('#backBtn');
  await page.click('.option:has-text("Une seule pièce")');
  assert.deepEqual(await counter(page), [8, 13]);
  await page.click('#backBtn');
  await page.click('#skipBtn');
  assert.equal((await shown(page)).title, CATALOGUE.material[0], 'skipping the printer brings the printing questions back');
  assert.equal(await page.locator('.option.selected .option-name').innerText(), 'PETG');
  assert.deepEqual(await counter(page), [8, 15]);
  const rec = await storedRecord(page);
  assert.deepEqual(rec.picks, { material: 'PETG', assembly: 'Une seule pièce' });
});

test('a stored position beyond a shorter list shows the last question', T, async (t) => {
  const page = await env.open(t, { stored: quiz({ category: 'autre', forceCategory: true, index: 40 }) });
  assert.deepEqual(await counter(page), [15, 15]);
  assert.equal((await shown(page)).title, CATALOGUE.notes[0]);
  assert.equal(await page.locator('#nextBtn').textContent(), 'Générer mon prompt →');
});
