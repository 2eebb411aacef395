import { describe, expect, it } from 'vitest';

import { queryString, type Query } from './query-string';

describe('the query string', () => {
  it.each<[string, Query | undefined, string]>([
    ['no query', undefined, ''],
    [
      'lists repeat, empty and missing drop out, 0 stays',
      { a: [1, 2], b: '', c: undefined, d: 0 },
      '?a=1&a=2&d=0',
    ],
    ['nothing left', { search: '', owner: null, tags: [] }, ''],
    ['empty list elements drop out', { tag: ['x', '', null, 'y'] }, '?tag=x&tag=y'],
    [
      'booleans as text',
      { is_favourite: true, archived: false },
      '?is_favourite=true&archived=false',
    ],
    [
      'form encoding',
      { q: 'a b&c', 'config[entity360_id]': 'é' },
      '?q=a+b%26c&config%5Bentity360_id%5D=%C3%A9',
    ],
  ])('%s', (_, query, expected) => {
    expect(queryString(query)).toBe(expected);
  });
});
