// The blocks a calculated column's formula is made of, as stored in `expression_blocks`, plus the
// slot ("•••") the builder shows where a block still has to go. Slots are never saved.

/** A column of this entity, or of a linked one ("<linked object_name>.<column name>"). */
export interface ColumnItem {
  name: string;
  /** "STRING", "NUMBER" or "DATE". */
  data_type: string;
  display_name: string;
}

/** An aggregate over linked records; `path` is the server's and goes back to it unchanged. */
export interface RollupItem {
  agg: string;
  column: string;
  path: unknown;
  label: string;
}

export const OPERATORS = ['+', '-', '*', '/', '>', '<', '=', '>=', '<=', '!='] as const;
export type Operator = (typeof OPERATORS)[number];

export const KEYWORDS = ['IF', 'THEN', 'ELSE', 'AND', 'OR'] as const;
export type Keyword = (typeof KEYWORDS)[number];

export interface FunctionInfo {
  name: string;
  args: number;
  help: string;
}

const overAllRows = (name: string): FunctionInfo => ({
  name,
  args: 1,
  help: `${name}(column) over all rows`,
});

export const FUNCTIONS: readonly FunctionInfo[] = [
  { name: 'LEFT', args: 2, help: 'LEFT(column, n): first n characters' },
  { name: 'RIGHT', args: 2, help: 'RIGHT(column, n): from position n' },
  { name: 'SUBSTR', args: 3, help: 'SUBSTR(column, start, end)' },
  { name: 'CONCAT', args: 2, help: 'CONCAT(a, b, …)' },
  overAllRows('SUM'),
  overAllRows('AVG'),
  overAllRows('COUNT'),
  overAllRows('MIN'),
  overAllRows('MAX'),
  { name: 'ROUND', args: 2, help: 'ROUND(column, digits)' },
  { name: 'TRIM', args: 1, help: 'TRIM(column): strip surrounding spaces' },
  { name: 'UPPER', args: 1, help: 'UPPER(column)' },
  { name: 'LOWER', args: 1, help: 'LOWER(column)' },
  { name: 'DATA-LABEL', args: 2, help: 'DATA-LABEL(column, label)' },
  { name: 'SUMMARIZE', args: 1, help: 'SUMMARIZE(column) with AI' },
];

export function functionInfo(name: string): FunctionInfo | undefined {
  return FUNCTIONS.find((info) => info.name === name);
}

export type FormulaBlock =
  | { type: 'COLUMN_ITEM'; value: ColumnItem }
  | { type: 'OPERATOR'; value: Operator }
  | { type: 'FUNCTION'; value: string }
  | { type: 'OPEN_PARENTHESIS'; value: '(' }
  | { type: 'CLOSE_PARENTHESIS'; value: ')' }
  | { type: 'COMMA'; value: ',' }
  /** Text as typed, or a number; `savedBlocks` turns plain numbers into numbers. */
  | { type: 'INPUT'; value: string | number }
  | { type: Keyword; value: Keyword }
  | { type: 'SYSTEM_DATE'; value: 'SYSTEM_DATE' }
  | { type: 'ROLLUP'; value: RollupItem };

/** Where a block still has to go; only the builder has them. */
export interface Slot {
  type: 'SLOT';
}

export type EditorBlock = FormulaBlock | Slot;

export const SLOT: Slot = { type: 'SLOT' };
export const SLOT_TEXT = '•••';

export const open = (): FormulaBlock => ({ type: 'OPEN_PARENTHESIS', value: '(' });
export const close = (): FormulaBlock => ({ type: 'CLOSE_PARENTHESIS', value: ')' });
export const comma = (): FormulaBlock => ({ type: 'COMMA', value: ',' });
export const keyword = (word: Keyword): FormulaBlock => ({ type: word, value: word });
export const operator = (op: Operator): FormulaBlock => ({ type: 'OPERATOR', value: op });
export const input = (value: string | number = ''): FormulaBlock => ({ type: 'INPUT', value });
export const systemDate = (): FormulaBlock => ({ type: 'SYSTEM_DATE', value: 'SYSTEM_DATE' });
export const columnBlock = (value: ColumnItem): FormulaBlock => ({ type: 'COLUMN_ITEM', value });
export const rollupBlock = (value: RollupItem): FormulaBlock => ({ type: 'ROLLUP', value });
export const functionBlock = (name: string): FormulaBlock => ({ type: 'FUNCTION', value: name });

export function isSlot(block: EditorBlock): block is Slot {
  return block.type === 'SLOT';
}

export function isOperator(text: string): text is Operator {
  return (OPERATORS as readonly string[]).includes(text);
}

export function isKeyword(text: string): text is Keyword {
  return (KEYWORDS as readonly string[]).includes(text);
}

/** A function: its name, "(", one slot per argument between commas, ")". */
export function functionTemplate(name: string): EditorBlock[] {
  const args = functionInfo(name)?.args ?? 1;
  const inner: EditorBlock[] = [];
  for (let at = 0; at < args; at += 1) {
    if (at > 0) inner.push(comma());
    inner.push(SLOT);
  }
  return [functionBlock(name), open(), ...inner, close()];
}

/** IF, a three-block condition, THEN, a value, ELSE, a value. */
export function ifTemplate(): EditorBlock[] {
  return [keyword('IF'), SLOT, SLOT, SLOT, keyword('THEN'), SLOT, keyword('ELSE'), SLOT];
}

/** What a chip shows; an input shows its own box instead. */
export function chipText(block: EditorBlock): string {
  switch (block.type) {
    case 'SLOT':
      return SLOT_TEXT;
    case 'COLUMN_ITEM':
      return block.value.display_name === '' ? block.value.name : block.value.display_name;
    case 'ROLLUP':
      return block.value.label;
    case 'SYSTEM_DATE':
      return 'SYSTEM DATE';
    case 'INPUT':
      return String(block.value);
    default:
      return block.value;
  }
}

// A plain decimal: an optional minus, no leading zeros (so "007" stays text), optional decimals.
const PLAIN_NUMBER = /^-?(0|[1-9]\d*)(\.\d+)?$/;

/** A typed input is a number when it reads as a plain decimal; anything else is text. */
export function inputValue(value: string | number): string | number {
  if (typeof value === 'number') return value;
  const trimmed = value.trim();
  return PLAIN_NUMBER.test(trimmed) ? Number(trimmed) : value;
}

function record(value: unknown): Record<string, unknown> | null {
  return typeof value === 'object' && value !== null ? (value as Record<string, unknown>) : null;
}

function text(value: unknown): string {
  if (typeof value === 'string') return value;
  if (typeof value === 'number' || typeof value === 'boolean') return String(value);
  return '';
}

/** One stored block as the builder edits it; anything it cannot read is left out. */
function readBlock(stored: unknown): FormulaBlock | null {
  const block = record(stored);
  if (block === null) return null;
  const type = text(block.type);
  const value = block.value;
  switch (type) {
    case 'COLUMN_ITEM': {
      const item = record(value);
      if (item === null || text(item.name) === '') return null;
      return columnBlock({
        name: text(item.name),
        data_type: text(item.data_type).toUpperCase() || 'STRING',
        display_name: text(item.display_name) || text(item.name),
      });
    }
    case 'OPERATOR': {
      // Older definitions kept parentheses as operators.
      if (value === '(') return open();
      if (value === ')') return close();
      const op = text(value);
      return isOperator(op) ? operator(op) : null;
    }
    case 'FUNCTION':
      return text(value) === '' ? null : functionBlock(text(value));
    case 'OPEN_PARENTHESIS':
      return open();
    case 'CLOSE_PARENTHESIS':
      return close();
    case 'COMMA':
      return comma();
    case 'INPUT':
      return input(typeof value === 'number' ? value : text(value));
    case 'SYSTEM_DATE':
      return systemDate();
    case 'ROLLUP': {
      const rollup = record(value);
      if (rollup === null) return null;
      return rollupBlock({
        agg: text(rollup.agg),
        column: text(rollup.column),
        path: rollup.path,
        label: text(rollup.label),
      });
    }
    default:
      return isKeyword(type) ? keyword(type) : null;
  }
}

/** A stored formula as the builder edits it. */
export function readBlocks(stored: readonly unknown[]): FormulaBlock[] {
  return stored.flatMap((block) => {
    const read = readBlock(block);
    return read === null ? [] : [read];
  });
}

/** The list a column saves: no slots, and plain numbers typed as numbers. */
export function savedBlocks(blocks: readonly EditorBlock[]): FormulaBlock[] {
  return blocks.flatMap((block): FormulaBlock[] => {
    if (isSlot(block)) return [];
    if (block.type === 'INPUT') return [input(inputValue(block.value))];
    return [block];
  });
}

/** The rollups a formula holds. */
export function rollupsIn(blocks: readonly unknown[]): RollupItem[] {
  return readBlocks(blocks).flatMap((block) => (block.type === 'ROLLUP' ? [block.value] : []));
}
