import { describe, expect, it } from 'vitest';

import {
  SLOT,
  chipText,
  columnBlock,
  functionTemplate,
  ifTemplate,
  input,
  operator,
  readBlocks,
  savedBlocks,
  type EditorBlock,
} from './blocks';
import { dropBlock, insertBlocks, moveSelection, removeSelected, type Formula } from './editing';
import { formulaProblem } from './formula-checks';

const ARR = columnBlock({ name: 'arr', data_type: 'NUMBER', display_name: 'ARR' });
const SEATS = columnBlock({ name: 'seats', data_type: 'NUMBER', display_name: 'Seats' });

/** The chips in order, with the selected one in brackets. */
function view({ blocks, selected }: Formula): string {
  return blocks
    .map((block, at) => (at === selected ? `[${chipText(block)}]` : chipText(block)))
    .join(' ');
}

const formula = (blocks: EditorBlock[], selected: number | null = null): Formula => ({
  blocks,
  selected,
});

describe('inserting blocks', () => {
  it.each([
    {
      name: 'with nothing selected, at the end, selecting the last new block',
      start: formula([ARR]),
      added: [operator('+'), SEATS],
      result: 'ARR + [Seats]',
    },
    {
      name: 'right after the selected block',
      start: formula([ARR, operator('*'), SEATS], 0),
      added: [operator('+')],
      result: 'ARR [+] * Seats',
    },
    {
      name: 'a function over a selected slot, filling it and selecting its own first slot',
      start: formula(ifTemplate(), 1),
      added: functionTemplate('LEFT'),
      result: 'IF LEFT ( [•••] , ••• ) ••• ••• THEN ••• ELSE •••',
    },
    {
      name: 'the IF template, selecting its first slot',
      start: formula([ARR], 0),
      added: ifTemplate(),
      result: 'ARR IF [•••] ••• ••• THEN ••• ELSE •••',
    },
    {
      name: 'a column into a slot',
      start: formula(functionTemplate('ROUND'), 4),
      added: [SEATS],
      result: 'ROUND ( ••• , [Seats] )',
    },
  ])('$name', ({ start, added, result }) => {
    expect(view(insertBlocks(start, added))).toBe(result);
  });
});

describe('dropping a column', () => {
  it.each([
    { name: 'on the canvas appends it', onto: null, result: 'ROUND ( ••• , ••• ) [Seats]' },
    { name: 'on a slot replaces the slot', onto: 2, result: 'ROUND ( [Seats] , ••• )' },
    { name: 'on a block goes before it', onto: 1, result: 'ROUND [Seats] ( ••• , ••• )' },
  ])('$name', ({ onto, result }) => {
    expect(view(dropBlock(formula(functionTemplate('ROUND')), SEATS, onto))).toBe(result);
  });
});

describe('the keyboard', () => {
  const three = [ARR, operator('+'), SEATS];
  it.each([
    { name: 'delete moves to the block before', start: formula(three, 1), result: '[ARR] Seats' },
    {
      name: 'delete of the first moves to the next',
      start: formula(three, 0),
      result: '[+] Seats',
    },
    { name: 'delete of the last block empties', start: formula([ARR], 0), result: '' },
    {
      name: 'delete with nothing selected does nothing',
      start: formula(three),
      result: 'ARR + Seats',
    },
  ])('$name', ({ start, result }) => {
    expect(view(removeSelected(start))).toBe(result);
  });

  it.each([
    { selected: null, step: 1, result: '[ARR] + Seats' },
    { selected: null, step: -1, result: 'ARR + [Seats]' },
    { selected: 1, step: 1, result: 'ARR + [Seats]' },
    { selected: 2, step: 1, result: 'ARR + [Seats]' },
    { selected: 0, step: -1, result: '[ARR] + Seats' },
  ] as const)('arrow $step from $selected', ({ selected, step, result }) => {
    expect(view(moveSelection(formula(three, selected), step))).toBe(result);
  });
});

describe('what a formula saves', () => {
  it('drops slots, types plain numbers and reads old parentheses', () => {
    expect(savedBlocks([ARR, SLOT, input('1.5'), input('007'), input(' x ')])).toEqual([
      ARR,
      input(1.5),
      input('007'),
      input(' x '),
    ]);
    expect(
      readBlocks([
        { type: 'OPERATOR', value: '(' },
        { type: 'COLUMN_ITEM', value: { name: 'arr', data_type: 'number', display_name: 'ARR' } },
        { type: 'OPERATOR', value: ')' },
        { type: 'MYSTERY', value: 1 },
        null,
      ]),
    ).toEqual([
      { type: 'OPEN_PARENTHESIS', value: '(' },
      ARR,
      { type: 'CLOSE_PARENTHESIS', value: ')' },
    ]);
  });

  it.each([
    { blocks: [], problem: 'Build the formula (drag at least one column onto the canvas).' },
    {
      blocks: [input('3'), operator('+'), input('4')],
      problem: 'Build the formula (drag at least one column onto the canvas).',
    },
    {
      blocks: functionTemplate('ROUND').map((b, at) => (at === 2 ? ARR : b)),
      problem: 'Fill every ••• placeholder, or remove it.',
    },
    { blocks: [ARR, operator('='), input('  ')], problem: 'Give every Input box a value.' },
    { blocks: [ARR, operator('*'), input('2')], problem: null },
  ])('refuses $problem', ({ blocks, problem }) => {
    expect(formulaProblem(blocks)).toBe(problem);
  });
});
