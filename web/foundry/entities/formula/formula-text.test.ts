import { describe, expect, it } from 'vitest';

import {
  SLOT,
  columnBlock,
  functionTemplate,
  ifTemplate,
  input,
  keyword,
  operator,
  rollupBlock,
  systemDate,
  type ColumnItem,
  type EditorBlock,
  type RollupItem,
} from './blocks';
import { TEXT_PLACEHOLDER, formulaText, parseFormula } from './formula-text';

const TIER: ColumnItem = { name: 'tier', data_type: 'STRING', display_name: 'Tier' };
const ARR: ColumnItem = { name: 'arr', data_type: 'NUMBER', display_name: 'ARR' };
const REGION: ColumnItem = {
  name: 'sales_region',
  data_type: 'STRING',
  display_name: 'Sales Region',
};
const LINKED_ARR: ColumnItem = { name: 'accounts.arr', data_type: 'NUMBER', display_name: 'ARR' };
const DEALS: RollupItem = {
  agg: 'SUM',
  column: 'amount',
  path: ['lk-1'],
  label: 'SUM(Deals › Amount)',
};

const context = { columns: [TIER, ARR, REGION, LINKED_ARR], rollups: [DEALS] };

/** Each block in a short form, to compare whole formulas at a glance. */
function shorthand(blocks: readonly EditorBlock[]): string[] {
  return blocks.map((block) => {
    switch (block.type) {
      case 'SLOT':
        return '?';
      case 'COLUMN_ITEM':
        return `col:${block.value.name}`;
      case 'INPUT':
        return `in:${typeof block.value}:${block.value}`;
      case 'ROLLUP':
        return `rollup:${block.value.label}`;
      default:
        return block.value;
    }
  });
}

describe('reading a formula from text', () => {
  it.each([
    {
      text: TEXT_PLACEHOLDER.replace(' = ', ' == '),
      blocks: [
        'IF',
        'col:tier',
        '=',
        'in:string:Enterprise',
        'THEN',
        'col:arr',
        '*',
        'in:number:1.1',
        'ELSE',
        'col:arr',
      ],
    },
    {
      // Keywords and functions in any case; columns by name or display name, in any case.
      text: 'round([ARR] / [Sales_Region], 2) >= 10 and [tier] != "it\'s"',
      blocks: [
        'ROUND',
        '(',
        'col:arr',
        '/',
        'col:sales_region',
        ',',
        'in:number:2',
        ')',
        '>=',
        'in:number:10',
        'AND',
        'col:tier',
        '!=',
        "in:string:it's",
      ],
    },
    {
      // A bare run of words is a column when one has that name, else an input; a keyword ends it.
      text: 'IF Sales Region = North then ARR else 0',
      blocks: [
        'IF',
        'col:sales_region',
        '=',
        'in:string:North',
        'THEN',
        'col:arr',
        'ELSE',
        'in:number:0',
      ],
    },
    {
      // An unknown bracketed name still becomes a (text) column; an unknown rollup is dropped.
      text: '[Churn Risk] + {{SUM(Deals › Amount)}} + {{MAX(Nothing)}}',
      blocks: ['col:Churn Risk', '+', 'rollup:SUM(Deals › Amount)', '+'],
    },
    {
      // The minus is an operator first; SYSTEM_DATE, DATA-LABEL and the slot mark are read whole.
      text: 'DATA-LABEL(?, -5) < SYSTEM_DATE @',
      blocks: ['DATA-LABEL', '(', '?', ',', '-', 'in:number:5', ')', '<', 'SYSTEM_DATE'],
    },
    { text: '   ', blocks: [] },
  ])('$text', ({ text, blocks }) => {
    expect(shorthand(parseFormula(text, context))).toEqual(blocks);
  });

  it('finds a column by its exact name before one that matches only in another case', () => {
    const lower = { name: 'arr', data_type: 'NUMBER', display_name: 'arr' };
    const upper = { name: 'ARR', data_type: 'NUMBER', display_name: 'Upper ARR' };
    const [block] = parseFormula('[ARR]', { columns: [lower, upper], rollups: [] });
    expect(block).toEqual(columnBlock(upper));
  });

  it('keeps the unknown column as a text column named as written', () => {
    expect(parseFormula('[Score]', context)).toEqual([
      columnBlock({ name: 'Score', data_type: 'STRING', display_name: 'Score' }),
    ]);
  });
});

describe('writing a formula as text', () => {
  it('writes each block as the text that reads it back', () => {
    const blocks: EditorBlock[] = [
      keyword('IF'),
      columnBlock(TIER),
      operator('='),
      input('Enterprise'),
      keyword('THEN'),
      rollupBlock(DEALS),
      operator('*'),
      input('1.1'),
      keyword('ELSE'),
      systemDate(),
      SLOT,
      input('007'),
    ];
    const text = formulaText(blocks);
    expect(text).toBe(
      "IF [tier] = 'Enterprise' THEN {{SUM(Deals › Amount)}} * 1.1 ELSE SYSTEM_DATE ? '007'",
    );
    // Typed "1.1" comes back as the number it stands for; everything else as it was.
    expect(parseFormula(text, context)).toEqual(
      blocks.map((b) => (b === blocks[7] ? input(1.1) : b)),
    );
  });

  it.each([
    { name: 'a function with its slots', blocks: functionTemplate('SUBSTR') },
    { name: 'the IF template', blocks: ifTemplate() },
    {
      name: 'a linked column and quoted text',
      blocks: [columnBlock(LINKED_ARR), operator('>'), input('say "hi"')],
    },
  ])('round-trips $name', ({ blocks }) => {
    expect(parseFormula(formulaText(blocks), context)).toEqual(blocks);
  });
});
