import { describe, expect, it } from 'vitest';

import {
  applyAiMapping,
  applySuggestions,
  localSuggestions,
  restoreTags,
  snapshotTags,
} from './smart-tags';
import { column, keyColumn, tagTable } from './test-columns';

const file = () => [
  column('account_id'),
  column('customer_id', 'string', { tags: ['grouping'] }),
  column('Account Name'),
  column('ARR', 'number', { tags: ['custom'] }),
];

describe('Smart Tags', () => {
  const tags = {
    account_id: ['id'],
    customer_id: ['id', 'primary_key'],
    'Account Name': ['primary_name'],
    ARR: ['kpi', 'currency'],
  };

  it.each([
    ['no key suggested and none set: the first id column', file(), [], 'account_id'],
    ['a suggested key', file(), ['ARR', 'account_id'], 'ARR'],
    [
      'no key suggested but one set: it stays',
      [...file().slice(0, 3), keyColumn('ARR')],
      [],
      'ARR',
    ],
  ])('with %s', (_, columns, keys, key) => {
    const tagged = applySuggestions(columns, { tags, keys });
    expect(tagged.filter((entry) => entry.isPrimaryKey).map((entry) => entry.name)).toEqual([key]);
    // Suggested tags never carry the key by themselves.
    expect(tagged.find((entry) => entry.name === 'customer_id')?.tags).toEqual(['id']);
  });

  it('restores exactly the tags and key from before when switched off', () => {
    const before = [keyColumn('account_id', { tags: ['id', 'primary_key'] }), ...file().slice(1)];
    const snapshot = snapshotTags(before);
    const tagged = applySuggestions(before, { tags, keys: ['customer_id'] });
    expect(tagTable(tagged)).not.toEqual(tagTable(before));
    expect(restoreTags(tagged, snapshot)).toEqual(before);
  });

  it('leaves calculated columns alone and guesses from names without the service', () => {
    const columns = [...file(), column('arr_x2', 'number', { isCalculated: true, tags: ['kpi'] })];
    const guessed = applySuggestions(
      columns,
      localSuggestions(columns, ['account_id', 'Account Name']),
    );
    expect(tagTable(guessed)).toEqual([
      'account_id*:id,primary_key',
      'customer_id:id',
      'Account Name:primary_name',
      'ARR:kpi,currency',
      'arr_x2:kpi',
    ]);
  });
});

describe('AI mapping', () => {
  it.each([
    ['names a key', 'customer_id', 'customer_id*:id,primary_key'],
    ['names none: the key stays', null, 'customer_id:id'],
  ])('%s', (_, primaryKey, customer) => {
    const columns = [keyColumn('account_id'), ...file().slice(1)];
    const mapped = applyAiMapping(columns, {
      columns: { customer_id: ['id', 'primary_key'], ARR: ['kpi'] },
      primaryKey,
    });
    expect(tagTable(mapped)).toEqual([
      primaryKey === null ? 'account_id*:primary_key' : 'account_id:',
      customer,
      // Columns the answer does not name keep their tags.
      'Account Name:',
      'ARR:kpi',
    ]);
  });
});
