// Category detection as the user sees it: typing the idea and reading the
// category in the inspector and in the suggestion line.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { useBrowser, inspectorValue, storedRecord, LIMIT } from './support.js';

const env = useBrowser();

const NAMES = {
  figurine: 'Figurine / sculpture', pratique: 'Objet pratique', boite: 'Boîte / rangement', deco: 'Décoration',
  mecanique: 'Pièce mécanique', vehicule: 'Véhicule / maquette', architecture: 'Architecture / décor', autre: 'Autre projet 3D',
};

const CASES = [
  ['sample: dog', 'Un chien réaliste assis, imprimable en PLA', 'figurine'],
  ['sample: phone stand', 'Un support de téléphone de bureau', 'pratique'],
  ['sample: box', 'Une boîte avec couvercle pour des cartes', 'boite'],
  ['sample: vase', 'Un petit vase décoratif géométrique', 'deco'],
  ['sample: race car', 'Une voiture de course miniature', 'vehicule'],
  ['sample: medieval house', 'Une maison médiévale pour un diorama', 'architecture'],
  ['capitals and circumflex', 'CHÂTEAU fort', 'architecture'],
  ['capital accented first letter', 'Étui', 'boite'],
  ['accent inside a keyword', 'Pokémon', 'figurine'],
  ['accent at the end', 'une fusée', 'vehicule'],
  ['train inside a longer word', 'un entraînement', 'autre'],
  ['bus inside autobus', 'autobus', 'autre'],
  ['lampe inside lampadaire', 'lampadaire', 'autre'],
  ['axe inside taxe', 'taxe', 'autre'],
  ['deco inside decoration', 'un objet de décoration', 'autre'],
  ['deco as a word', 'une déco murale', 'deco'],
  ['plural of chien', 'deux chiens', 'autre'],
  ['plural of boite', 'des boîtes', 'autre'],
  ['plural inside a phrase', 'pot de fleurs', 'autre'],
  ['plural of support', 'supports', 'autre'],
  ['digit joins words', 'chat2', 'autre'],
  ['underscore joins words', 'chat_noir', 'autre'],
  ['straight apostrophe separates', "l'axe", 'mecanique'],
  ['typographic apostrophe separates', 'l’axe', 'mecanique'],
  ['hyphen separates', 'mini-dragon', 'figurine'],
  ['a non-ASCII letter separates', 'œchat', 'figurine'],
  ['box before figurine', 'une boîte en forme de chat', 'boite'],
  ['vehicle before practical', 'un support pour avion', 'vehicule'],
  ['figurine before decoration', 'une lampe dragon', 'figurine'],
  ['mechanical before vehicle', 'un engrenage de voiture', 'mecanique'],
  ['wildcard: hyphen', 'porte-téléphone', 'pratique'],
  ['wildcard: space', 'porte téléphone', 'pratique'],
  ['wildcard: any character', 'portexcle', 'pratique'],
  ['wildcard: apostrophe', "porte'cle", 'pratique'],
  ['wildcard: plural', 'porte-téléphones', 'autre'],
  ['wildcard: no character', 'portecle', 'autre'],
  ['wildcard: two characters', 'porte  cle', 'autre'],
  ['wildcard: not a line break', 'porte\ncle', 'autre'],
  ['wildcard: typographic apostrophe', 'une maquette d’architecture', 'architecture'],
  ['inner space: one space', 'pièce mécanique', 'mecanique'],
  ['inner space: two spaces', 'pièce  mécanique', 'autre'],
  ['inner space: line break', 'pièce\nmécanique', 'autre'],
  ['inner space: no-break space', 'pièce\u00a0mécanique', 'autre'],
  ['socle pour', 'socle pour', 'pratique'],
  ['socle pourtant', 'socle pourtant', 'autre'],
  ['keyword on a later line', 'Mon idée :\n\n  un dragon', 'figurine'],
  ['decorative key ring stays practical', 'porte-clé décoratif', 'pratique'],
  ['no keyword', 'Quelque chose de joli', 'autre'],
];

test('the detected category of each idea', LIMIT, async (t) => {
  const page = await env.open(t);
  for (const [name, text, key] of CASES) {
    await t.test(name, async () => {
      await page.fill('#desc', text);
      assert.equal(await inspectorValue(page, 'Catégorie'), NAMES[key]);
      const suggested = text.trim().length > 3 ? NAMES[key] : null;
      if (suggested) assert.equal(await page.locator('.detect-pill').innerText(), suggested);
      assert.equal((await storedRecord(page)).category, key);
    });
  }
});

test('the pill follows each keystroke, an empty idea is "autre"', LIMIT, async (t) => {
  const page = await env.open(t);
  await page.locator('#desc').pressSequentially('un chie');
  assert.equal(await page.locator('.detect-pill').innerText(), NAMES.autre);
  await page.keyboard.press('n');
  assert.equal(await page.locator('.detect-pill').innerText(), NAMES.figurine);
  await page.keyboard.press('s');
  assert.equal(await page.locator('.detect-pill').innerText(), NAMES.autre);
  await page.fill('#desc', '');
  assert.equal(await inspectorValue(page, 'Catégorie'), NAMES.autre);
});

test('a category chosen by hand holds while typing', LIMIT, async (t) => {
  const page = await env.open(t);
  await page.fill('#desc', 'un objet quelconque');
  await page.click('#changeCategory');
  await page.click('[data-category="deco"]');
  await page.fill('#desc', 'un chien');
  assert.equal(await page.locator('.detect-pill').innerText(), NAMES.deco);
  assert.equal(await inspectorValue(page, 'Catégorie'), NAMES.deco);
  const rec = await storedRecord(page);
  assert.equal(rec.category, 'deco');
  assert.equal(rec.forceCategory, true);
});
