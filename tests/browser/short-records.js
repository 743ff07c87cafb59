// Records that show the short versions' pieces, drops and cuts, shared by
// the tests of the English short version and of the picture's prompt.
import { randomText, RANDOM_DIMS, CATEGORIES } from './support.js';

// No surrogate pair of the text is split.
export const wellFormed = (text) => !/[\uD800-\uDBFF](?![\uDC00-\uDFFF])|(?<![\uD800-\uDBFF])[\uDC00-\uDFFF]/.test(text);

// A dog figurine with every question answered, and the piece each answer gives.
export const dogIdea = 'Un chien réaliste assis, imprimable en PLA';
export const dog = { description: dogIdea, subjectEn: 'A realistic sitting dog', category: 'figurine', forceCategory: true };
export const dogAnswers = {
  style: 'Très réaliste', shape: 'Formes arrondies', figurine_pose: 'Assis / posé', figurine_expression: 'Adorable / mignon',
  figurine_base: 'L’IA choisit', size: 'Moyen · ~10 cm', details: 'Détaillé', surface: 'À définir par l’IA',
  printer: 'Bambu Lab A1 Mini', material: 'PLA', supports: 'Supports autorisés', assembly: 'Une seule pièce',
  colors: 'Couleurs à définir par l’IA', fidelity: 'Photo de référence', format: 'STL', target: 'IA texte → modèle 3D',
  notes: 'Graver « REX »\nsur le socle.',
};
export const DOG = {
  subject: 'A realistic sitting dog.',
  category: 'Category: Figurine / sculpture (Sitting / resting, Adorable / cute, Any base).',
  bare: 'Category: Figurine / sculpture.',
  style: 'Style: Highly realistic.',
  size: 'Size: Medium, about 10 cm.',
  shape: 'Shape: Rounded forms.',
  details: 'Detail level: Detailed.',
  surface: 'Surface: Any finish.',
  colors: 'Colors: Any colors.',
  note: 'Note: Graver « REX » sur le socle.',
};
export const answered = (picks, fields) => ({ ...dog, picks: { ...dogAnswers, ...picks }, ...fields });
export const pieces = (...list) => list.join(' ');

// Notes of n sentences of 14 characters. In the English short version, 20
// still fit with everything else (587 characters), 21 push out the colours,
// 23 the surface too, 27 the details and the shape, and from 28 on the notes
// go as well.
export const longNotes = (n) => 'Add a magnet. '.repeat(n);
export const notesText = (n) => 'Note: ' + longNotes(n).trim();

// In the English short version, once everything else has gone, a subject of
// 440 characters with its period overflows by the category's answers (47
// characters), and fits without them.
export const longDogSubject = 'A shepherd dog sitting, its tail curled around its paws, '.repeat(9).slice(0, 440);

// A vase without answers, and subjects long enough to be cut after it.
export const vase = { description: 'Un vase', category: 'deco', forceCategory: true };
export const spiral = 'A vase ' + 'twisted in a spiral, '.repeat(60);
export const unbroken = 'A vase ' + 'x'.repeat(2000);

// The n-th of a series of random finished records, drawn with `next` from
// the questionnaire's `offered` options; now and then an answer of a record
// edited by hand, and every tenth with a subject of some 60,000 characters.
export function randomRecord(next, offered, n) {
  const one = (list) => list[Math.floor(next() * list.length)];
  const picks = {};
  for (const [id, values] of Object.entries(offered)) if (next() < 0.7) picks[id] = next() < 0.1 ? randomText(next, 80) || 'x' : one(values);
  picks.notes = randomText(next, 1500);
  const subjectEn = next() < 0.3 ? '' : randomText(next, n % 10 === 0 ? 60000 : 2500);
  return {
    description: randomText(next, 2500), subjectEn,
    category: one(CATEGORIES), forceCategory: true, picks,
    customDims: { x: one(RANDOM_DIMS), y: one(RANDOM_DIMS), z: one(RANDOM_DIMS) },
  };
}
