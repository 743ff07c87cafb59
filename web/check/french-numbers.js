// Numbers as the page writes them in French: decimal comma, hyphen-minus,
// and groups of three digits (ordinary spaces) only from five digits on, so
// that "1000" stays whole while "12 345" is grouped; and the words that
// agree with them, in counts and lists.

/**
 * @param {string} digits an unsigned integer written in digits
 * @returns {string}
 */
function group(digits) {
  return digits.length < 5 ? digits : digits.replace(/\B(?=(\d{3})+(?!\d))/g, ' ');
}

/**
 * @param {string} text a number as JavaScript writes it, with a point
 * @returns {string}
 */
function frenchText(text) {
  const negative = text.startsWith('-');
  const [whole, fraction] = (negative ? text.slice(1) : text).split('.');
  const body = group(whole) + (fraction ? ',' + fraction : '');
  // Rounding can leave "-0", which reads as a sign without a number.
  return negative && body !== '0' ? '-' + body : body;
}

/**
 * A count: "1000", "12 345", "1 000 000".
 * @param {number} n
 * @returns {string}
 */
export function formatCount(n) {
  return Number.isFinite(n) ? frenchText(Math.round(n).toFixed(0)) : String(n);
}

/**
 * A count and its words, singular for 1 only: "1 arête ouverte", "0 arêtes ouvertes".
 * @param {number} n
 * @param {string} one
 * @param {string} many
 * @returns {string}
 */
export function counted(n, one, many) {
  return formatCount(n) + ' ' + (n === 1 ? one : many);
}

/**
 * Items joined as a sentence lists them: "a", "a et b", "a, b et c".
 * @param {string[]} items
 * @returns {string}
 */
export function listText(items) {
  return items.length < 2 ? items.join('') : items.slice(0, -1).join(', ') + ' et ' + items[items.length - 1];
}

/**
 * A length, a volume or a percentage: one decimal, rounded as toFixed(1)
 * rounds, without a trailing ",0": "50", "32,5", "-1,2", "12 345,6".
 * @param {number} n
 * @returns {string}
 */
export function formatDecimal(n) {
  if (!Number.isFinite(n)) return String(n);
  return frenchText(n.toFixed(1).replace(/\.0$/, ''));
}

/**
 * A unit factor in full: "25,4", "10", "1000", "0,001".
 * @param {number} f
 * @returns {string}
 */
export function formatFactor(f) {
  return frenchText(String(f));
}

const FILE_UNITS = ['Ko', 'Mo', 'Go'];

/**
 * A file size in French units of 1024: "512 octets", "1,5 Ko", "2,4 Mo".
 * @param {number} bytes
 * @returns {string}
 */
export function formatFileSize(bytes) {
  if (bytes < 1024) return formatCount(bytes) + (bytes < 2 ? ' octet' : ' octets');
  let value = bytes / 1024;
  let unit = 0;
  // Move up as soon as the rounded figure would read 1024 of the smaller unit.
  while (unit < FILE_UNITS.length - 1 && Number(value.toFixed(1)) >= 1024) {
    value /= 1024;
    unit += 1;
  }
  return formatDecimal(value) + ' ' + FILE_UNITS[unit];
}
