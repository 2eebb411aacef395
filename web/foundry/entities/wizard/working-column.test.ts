import { describe, expect, it } from 'vitest';

import type { EntityColumn } from '../../api/entities';
import { storedFile } from '../../import/test-kit';
import { columnFromStored, columnsFromFile, toEntityColumn, typeFromText } from './working-column';

describe('columns from a file', () => {
  it.each([
    ['date', 'date'],
    ['datetime', 'date'],
    ['timestamp', 'date'],
    ['integer', 'number'],
    ['BIGINT', 'number'],
    ['double precision', 'number'],
    ['numeric', 'number'],
    ['percent', 'percent'],
    ['text', 'string'],
    [undefined, 'string'],
  ])('type text %j reads as %s', (text, type) => {
    expect(typeFromText(text)).toBe(type);
  });

  it.each([
    ['12%, -3.5 % and empty cells', ['12%', '-3.5 %', ''], 'percent'],
    ['12% and n/a', ['12%', 'n/a', ''], 'string'],
    ['only empty cells', ['', '', ''], 'string'],
    ['a sign after the digits', ['12-%', '3%', ''], 'string'],
  ])('a text column of %s is %s', (_, values, type) => {
    const file = storedFile({
      headers: ['share'],
      columns: { share: 'text' },
      data: values.map((value) => [value]),
    });
    expect(columnsFromFile(file).map((entry) => entry.type)).toEqual([type]);
  });

  it('keeps file order, five samples, and the detected date format', () => {
    const file = storedFile({
      headers: ['signed_on', 'closed_on', 'arr'],
      columns: { signed_on: 'date', closed_on: 'datetime', arr: 'integer' },
      date_formats: { signed_on: 'DD/MM/YYYY' },
      data: Array.from({ length: 7 }, (_, row) => [`0${row + 1}/01/2024`, null, row * 10]),
    });
    const columns = columnsFromFile(file);
    expect(columns.map((entry) => [entry.name, entry.type, entry.dateFormat])).toEqual([
      ['signed_on', 'date', 'DD/MM/YYYY'],
      ['closed_on', 'date', 'YYYY-MM-DD'],
      ['arr', 'number', null],
    ]);
    expect(columns[2]?.samples).toEqual(['0', '10', '20', '30', '40']);
    expect(columns[1]?.samples).toEqual(['', '', '', '', '']);
  });

  it('takes names, types, tags and the key from a connector prefill', () => {
    const file = storedFile({
      headers: ['Id', 'Name', 'AnnualRevenue'],
      columns: { Id: 'text', Name: 'text', AnnualRevenue: 'text' },
    });
    const columns = columnsFromFile(file, {
      columns: [
        { name: 'Id', display_name: 'Account ID', tags: ['id'], is_primary_key: true },
        { name: 'AnnualRevenue', display_name: 'Annual Revenue', data_type: 'currency double' },
      ],
    });
    expect(
      columns.map((entry) => [entry.displayName, entry.type, entry.tags, entry.isPrimaryKey]),
    ).toEqual([
      ['Account ID', 'string', ['id', 'primary_key'], true],
      ['Name', 'string', [], false],
      ['Annual Revenue', 'number', [], false],
    ]);
  });
});

describe('stored columns', () => {
  const stored = (fields: Partial<EntityColumn>): EntityColumn => ({
    column_id: 'c-1',
    name: 'churn',
    display_name: 'Churn',
    data_type: 'NUMBER',
    date_format: null,
    tags: ['kpi'],
    is_primary_key: false,
    is_calculated_field: false,
    is_business_relevant: true,
    expression_blocks: [],
    order: 'BELL',
    hyper_link: 'link-1',
    ...fields,
  });

  it.each([
    [{}, 'number', true],
    [{ date_format: 'percent' }, 'percent', true],
    [{ data_type: 'DATE' as const, date_format: 'MM/DD/YYYY' }, 'date', true],
    [{ is_calculated_field: true }, 'number', false],
  ])('%j edits as %s, locked: %s', (fields, type, locked) => {
    const column = columnFromStored(stored(fields), 0);
    expect([column.type, column.locked, column.order]).toEqual([type, locked, 'BELL_CURVE']);
  });

  it('goes back on the wire as it came, percent as NUMBER with the "percent" format', () => {
    const percent = columnFromStored(stored({ date_format: 'percent', tags: ['kpi', 'kpi'] }), 0);
    expect(toEntityColumn({ ...percent, displayName: '  Churn rate ' })).toEqual({
      column_id: 'c-1',
      name: 'churn',
      display_name: 'Churn rate',
      data_type: 'NUMBER',
      date_format: 'percent',
      tags: ['kpi'],
      is_primary_key: false,
      expression_blocks: [],
      is_calculated_field: false,
      is_business_relevant: true,
      hyper_link: 'link-1',
      order: 'BELL_CURVE',
    });
  });
});
