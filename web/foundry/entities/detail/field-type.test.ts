import { describe, expect, it } from 'vitest';

import { column } from '../test-kit';
import { fieldTypeOf } from './field-type';

describe('the field type the relevancy settings get', () => {
  it.each([
    ['a kpi-tagged text', { data_type: 'STRING', tags: ['kpi'] }, 'KPI'],
    ['an untagged number', { data_type: 'NUMBER', tags: [] }, 'KPI'],
    ['a number tagged grouping', { data_type: 'NUMBER', tags: ['grouping'] }, 'KPI'],
    ['a grouping text', { data_type: 'STRING', tags: ['grouping'] }, 'GROUPING'],
    ['a date', { data_type: 'DATE', tags: ['date'] }, 'DATE'],
    ['a date tagged kpi', { data_type: 'DATE', tags: ['kpi'] }, 'KPI'],
    ['any other text', { data_type: 'STRING', tags: ['email'] }, 'MEASURE'],
  ] as const)('%s is a %s', (_, fields, expected) => {
    expect(fieldTypeOf(column({ ...fields, tags: [...fields.tags] }))).toBe(expected);
  });
});
