import { describe, expect, it } from 'vitest';

import type { FieldConfig } from '../../../modeler/field-config/field-config-api';
import { SLOT, columnBlock, input, operator } from '../formula/blocks';
import {
  advancedProblem,
  inferredDirectionNote,
  newCalculatedColumn,
  type AdvancedForm,
} from './advanced-options';
import { column } from './test-columns';

const ARR = columnBlock({ name: 'arr', data_type: 'NUMBER', display_name: 'ARR' });

function form(fields: Partial<AdvancedForm> = {}): AdvancedForm {
  return {
    displayName: 'Uplift',
    order: 'NONE',
    isBusinessRelevant: false,
    isCalculated: true,
    type: 'number',
    blocks: [ARR, operator('*'), input('2')],
    ...fields,
  };
}

const others = [column('arr', 'number', { displayName: 'Annual Revenue' }), column('tier')];

describe('what the dialog refuses, first reason first', () => {
  it.each([
    {
      name: 'no name',
      change: { displayName: '  ' },
      isNew: true,
      problem: 'Enter a column display name.',
    },
    {
      name: 'the name of another column',
      change: { displayName: ' ARR ', blocks: [] },
      isNew: true,
      problem: 'A column with this name already exists.',
    },
    {
      name: 'the display name of another column',
      change: { displayName: 'annual revenue' },
      isNew: true,
      problem: 'A column with this name already exists.',
    },
    {
      name: 'a taken name on a column being renamed',
      change: { displayName: 'Tier' },
      isNew: false,
      problem: null,
    },
    {
      name: 'a formula that reads nothing',
      change: { blocks: [input('1')] },
      isNew: true,
      problem: 'Build the formula (drag at least one column onto the canvas).',
    },
    {
      name: 'a slot left',
      change: { blocks: [ARR, operator('*'), SLOT, input('')] },
      isNew: true,
      problem: 'Fill every ••• placeholder, or remove it.',
    },
    {
      name: 'an empty input box',
      change: { blocks: [ARR, operator('*'), input('')] },
      isNew: true,
      problem: 'Give every Input box a value.',
    },
    {
      name: 'no formula on a plain column',
      change: { isCalculated: false, blocks: [] },
      isNew: false,
      problem: null,
    },
  ])('$name', ({ change, isNew, problem }) => {
    expect(advancedProblem(form(change), isNew, others)).toBe(problem);
  });
});

describe('a new calculated column', () => {
  it.each([
    { type: 'number', tags: ['kpi'], dateFormat: null },
    { type: 'string', tags: [], dateFormat: null },
    { type: 'date', tags: [], dateFormat: 'YYYY-MM-DD' },
  ] as const)('of type $type', ({ type, tags, dateFormat }) => {
    expect(
      newCalculatedColumn(form({ type, displayName: ' Uplift ', blocks: [ARR, SLOT, input('2')] })),
    ).toMatchObject({
      name: 'Uplift',
      displayName: 'Uplift',
      type,
      tags,
      dateFormat,
      isCalculated: true,
      isPrimaryKey: false,
      expressionBlocks: [ARR, input(2)],
    });
  });
});

describe('what the dialog says about an inferred direction', () => {
  const config = (fields: Partial<FieldConfig>): FieldConfig => ({
    field_name: 'ARR',
    relevancy_score: null,
    order: 'NONE',
    direction_source: 'inferred',
    inferred_direction: 'HIGHER',
    importance_score: null,
    is_driver: false,
    ...fields,
  });
  const INFERRED =
    'Inferred by Vantlock from the data. Pick a direction to set it yourself (user choices are never overwritten).';

  it.each([
    { name: 'the inferred one chosen', stored: config({}), chosen: 'HIGHER', note: INFERRED },
    {
      name: 'the inferred one kept as the order',
      stored: config({ order: 'LOWER', inferred_direction: null }),
      chosen: 'LOWER',
      note: INFERRED,
    },
    { name: 'another one chosen', stored: config({}), chosen: 'LOWER', note: null },
    {
      name: 'none chosen',
      stored: config({}),
      chosen: 'NONE',
      note: 'Vantlock would infer: Higher is better.',
    },
    {
      name: 'none chosen over a user choice',
      stored: config({ order: 'LOWER', direction_source: 'user', inferred_direction: 'BALANCED' }),
      chosen: 'NONE',
      note: 'Vantlock would infer: Balanced.',
    },
    {
      name: 'a user choice kept',
      stored: config({ order: 'HIGHER', direction_source: 'user' }),
      chosen: 'HIGHER',
      note: null,
    },
    {
      name: 'nothing to infer',
      stored: config({ direction_source: 'none', inferred_direction: null }),
      chosen: 'NONE',
      note: null,
    },
    { name: 'no settings read', stored: undefined, chosen: 'NONE', note: null },
  ] as const)('$name', ({ stored, chosen, note }) => {
    expect(inferredDirectionNote(stored, chosen)).toBe(note);
  });
});
