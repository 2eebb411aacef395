import { describe, expect, it } from 'vitest';

import { compareCells, nextSort, sortRows } from './preview-sort';

describe('comparing preview cells', () => {
  // [a, b, ascending sign]; descending is always the opposite sign.
  it.each([
    ['equal texts', 'Acme', 'Acme', 0],
    ['two empties', null, '', 0],
    ['empty after a text', null, 'Acme', 1],
    ['empty after zero', '', 0, 1],
    ['a text before an empty', 'Acme', undefined, -1],
    ['numbers by value, not by text', 9, 10, -1],
    ['numeric texts by value', '10', '9.5', 1],
    ['a number and a numeric text', 3, '12', -1],
    ['negative numbers', -2, -10, 1],
    ['texts in locale order', 'apple', 'Banana', -1],
    ['a number and a word as texts', 2, 'b', -1],
  ])('%s', (_, a, b, ascending) => {
    expect(Math.sign(compareCells(a, b, 'asc'))).toBe(ascending);
    expect(Math.sign(compareCells(a, b, 'desc'))).toBe(ascending === 0 ? 0 : -ascending);
  });

  it('cycles a header through ascending, descending and unsorted', () => {
    const first = nextSort(null, 2);
    const second = nextSort(first, 2);
    expect([first, second, nextSort(second, 2), nextSort(second, 0)]).toEqual([
      { column: 2, direction: 'asc' },
      { column: 2, direction: 'desc' },
      null,
      { column: 0, direction: 'asc' },
    ]);
  });

  it('keeps rows that compare equal in their order', () => {
    const rows = [
      ['b', 1],
      ['a', null],
      ['c', 1],
      ['d', 0],
    ];
    expect(sortRows(rows, { column: 1, direction: 'asc' }).map((row) => row[0])).toEqual([
      'd',
      'b',
      'c',
      'a',
    ]);
    expect(sortRows(rows, { column: 1, direction: 'desc' }).map((row) => row[0])).toEqual([
      'a',
      'b',
      'c',
      'd',
    ]);
    expect(sortRows(rows, null)).toEqual(rows);
  });
});
