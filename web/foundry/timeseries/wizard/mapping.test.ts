import { describe, expect, it } from 'vitest';

import type { EntityColumn } from '../../api/entities';
import { column } from '../../entities/test-kit';
import { mappingError, newPair, preselectFirstPair } from './mapping';

const KEY = column({ column_id: 'col-key', name: 'account_id', display_name: 'Account ID' });
const ACCT = column({ column_id: 'col-acct', name: 'acct_code', display_name: 'ACCT' });

function firstPair(
  fields: EntityColumn[],
  idColumn: string,
  sourceColumn = '',
  seriesColumns = ['acct', 'account_id'],
) {
  const pairs = preselectFirstPair([newPair(sourceColumn)], fields, idColumn, seriesColumns);
  return pairs?.map((pair) => [pair.entityColumn, pair.sourceColumn]);
}

describe('the first row of a new series’ mapping', () => {
  it.each([
    [
      'the field named like the ID column, in any case',
      [KEY, ACCT],
      'acct',
      '',
      [['col-acct', 'acct']],
    ],
    [
      'else the key',
      [ACCT, { ...KEY, is_primary_key: true }],
      'customer',
      '',
      [['col-key', 'customer']],
    ],
    ['else the first field', [KEY, ACCT], 'customer', '', [['col-key', 'customer']]],
    ['keeping a series column already chosen', [KEY, ACCT], 'acct', 'plan', [['col-acct', 'plan']]],
    ['else the series column named like the field', [KEY], '', '', [['col-key', 'account_id']]],
  ])('takes %s', (_, fields, idColumn, sourceColumn, expected) => {
    expect(firstPair(fields, idColumn, sourceColumn)).toEqual(expected);
  });

  it('is left alone once a row names an entity field', () => {
    expect(preselectFirstPair([newPair('acct', 'col-key')], [ACCT], 'acct', ['acct'])).toBeNull();
  });
});

describe('what stops the submit', () => {
  it.each([
    [null, [newPair('acct', 'col-key')], 'Choose an entity.'],
    ['ent-1', [newPair('acct'), newPair('', 'col-key')], 'Min. 1 Mapping is required'],
    ['ent-1', [newPair('acct'), newPair('acct', 'col-key')], null],
  ])('entity %s', (entity, pairs, expected) => {
    expect(mappingError(entity, pairs)).toBe(expected);
  });
});
