// French number writing: rounding as toFixed(1), grouping only from five
// digits, decimal comma, hyphen-minus, factors and file sizes.
import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { counted, formatCount, formatDecimal, formatFactor, formatFileSize, listText } from '../../web/check/french-numbers.js';

const cases = (fn, rows) => {
  for (const [name, input, expected] of rows) {
    test(name, () => assert.equal(fn(input), expected));
  }
};

describe('formatCount', () => cases(formatCount, [
  ['zero', 0, '0'],
  ['one', 1, '1'],
  ['four digits stay whole', 1000, '1000'],
  ['largest four digits', 9999, '9999'],
  ['five digits grouped', 10000, '10 000'],
  ['five digits mixed', 12345, '12 345'],
  ['six digits', 123456, '123 456'],
  ['a million', 1000000, '1 000 000'],
  ['negative grouped with hyphen-minus', -12345, '-12 345'],
  ['negative short', -42, '-42'],
]));

describe('formatDecimal', () => cases(formatDecimal, [
  ['integer keeps no ",0"', 50, '50'],
  ['one decimal', 32.5, '32,5'],
  ['32.45 rounds up as toFixed does', 32.45, '32,5'],
  ['2.45 rounds up as toFixed does', 2.45, '2,5'],
  ['1.45 rounds down as toFixed does', 1.45, '1,4'],
  ['exact half 0.25 rounds up', 0.25, '0,3'],
  ['rounds to a whole number', 49.96, '50'],
  ['small', 0.04, '0'],
  ['negative', -1.25, '-1,3'],
  ['negative rounding to zero has no sign', -0.04, '0'],
  ['negative whole', -3, '-3'],
  ['four digits whole', 9999, '9999'],
  ['four digits with decimal', 1234.5, '1234,5'],
  ['rounding up to five digits groups', 9999.96, '10 000'],
  ['five digits with decimal', 12345.67, '12 345,7'],
  ['million', 1000000, '1 000 000'],
  ['negative grouped', -12345.6, '-12 345,6'],
]));

describe('formatFactor', () => cases(formatFactor, [
  ['inches', 25.4, '25,4'],
  ['centimetres', 10, '10'],
  ['metres', 1000, '1000'],
  ['millimetres in metres', 0.001, '0,001'],
]));

describe('formatFileSize', () => cases(formatFileSize, [
  ['no byte', 0, '0 octet'],
  ['one byte', 1, '1 octet'],
  ['bytes', 512, '512 octets'],
  ['just under 1 Ko', 1023, '1023 octets'],
  ['exactly 1 Ko', 1024, '1 Ko'],
  ['one and a half Ko', 1536, '1,5 Ko'],
  ['Mo with one decimal', 2.4 * 1024 * 1024, '2,4 Mo'],
  ['just under 1 Mo reads 1 Mo, not 1024 Ko', 1024 * 1024 - 1, '1 Mo'],
  ['Go', 3.25 * 1024 ** 3, '3,3 Go'],
  ['beyond Go stays in Go', 2048 * 1024 ** 3, '2048 Go'],
]));

describe('counts and lists', () => {
  const counts = [[0, '0 arêtes ouvertes'], [1, '1 arête ouverte'], [2, '2 arêtes ouvertes'], [12345, '12 345 arêtes ouvertes']];
  for (const [n, expected] of counts) {
    test(`${n} agrees with its words`, () => assert.equal(counted(n, 'arête ouverte', 'arêtes ouvertes'), expected));
  }
  test('items read as a sentence lists them', () => {
    assert.deepEqual([[], ['a'], ['a', 'b'], ['a', 'b', 'c']].map(listText), ['', 'a', 'a et b', 'a, b et c']);
  });
});
