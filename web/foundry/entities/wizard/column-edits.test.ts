import { describe, expect, it } from 'vitest';

import {
  canRemove,
  changeTags,
  changeType,
  removeColumn,
  setPrimaryKey,
  tagAllows,
  typeChoices,
} from './column-edits';
import { CATALOGUE, column, keyColumn, tagTable } from './test-columns';
import type { EditorType } from './working-column';

const definition = (name: string) => CATALOGUE.find((tag) => tag.name === name);

describe('tag catalogue', () => {
  it.each<[string, EditorType, boolean]>([
    ['primary_key', 'date', true],
    ['id', 'date', true],
    ['kpi', 'number', true],
    ['kpi', 'percent', true],
    ['kpi', 'date', false],
    ['currency', 'percent', true],
    ['currency', 'string', false],
    ['grouping', 'number', false],
    ['unlisted', 'date', true],
  ])('%s on a %s column: %s', (tag, type, allowed) => {
    expect(tagAllows(definition(tag), type)).toBe(allowed);
  });
});

describe('column edits', () => {
  const table = () => [
    keyColumn('account_id'),
    column('name', 'string', { tags: ['primary_name'] }),
    column('arr', 'number', { tags: ['kpi', 'currency', 'custom'] }),
  ];

  it('moves the key and its tag; switching it off leaves no key', () => {
    const moved = setPrimaryKey(table(), 2, true);
    expect(tagTable(moved)).toEqual([
      'account_id:',
      'name:primary_name',
      'arr*:kpi,currency,custom,primary_key',
    ]);
    expect(tagTable(setPrimaryKey(moved, 2, false))).toEqual([
      'account_id:',
      'name:primary_name',
      'arr:kpi,currency,custom',
    ]);
  });

  it('moves primary_name silently, and makes a column given primary_key the key', () => {
    const named = changeTags(table(), 0, ['primary_key', 'primary_name']);
    expect(tagTable(named)).toEqual([
      'account_id*:primary_key,primary_name',
      'name:',
      'arr:kpi,currency,custom',
    ]);
    expect(tagTable(changeTags(named, 1, ['primary_key']))).toEqual([
      'account_id:primary_name',
      'name*:primary_key',
      'arr:kpi,currency,custom',
    ]);
  });

  it.each<[EditorType, string | null, string]>([
    ['percent', null, 'arr:kpi,currency,custom'],
    ['date', 'YYYY-MM-DD', 'arr:custom'],
    ['string', null, 'arr:custom'],
  ])('a number changed to %s has date format %j and keeps %s', (type, format, tags) => {
    const [changed] = changeType(table(), 2, type, CATALOGUE).slice(2);
    expect(changed?.dateFormat).toBe(format);
    expect(tagTable(changed === undefined ? [] : [changed])).toEqual([tags]);
  });

  it('keeps a date format when the type stays a date', () => {
    const dated = [column('signed_on', 'date', { dateFormat: 'DD MMM YYYY' })];
    expect(changeType(dated, 0, 'date', CATALOGUE)[0]?.dateFormat).toBe('DD MMM YYYY');
  });

  it('never removes the key column', () => {
    expect(canRemove(table()[0] ?? column('x'))).toBe(false);
    expect(removeColumn(table(), 0).map((entry) => entry.name)).toEqual([
      'account_id',
      'name',
      'arr',
    ]);
    expect(removeColumn(table(), 1).map((entry) => entry.name)).toEqual(['account_id', 'arr']);
  });

  it.each<[string, EditorType, boolean, EditorType[]]>([
    ['a new column', 'date', false, ['string', 'number', 'percent', 'date']],
    ['a saved number', 'number', true, ['number', 'percent']],
    ['a saved percent', 'percent', true, ['number', 'percent']],
    ['a saved string', 'string', true, ['string']],
    ['a saved date', 'date', true, ['date']],
  ])('%s offers its own types', (_, type, locked, choices) => {
    expect(typeChoices(column('c', type, { locked }))).toEqual(choices);
  });
});
