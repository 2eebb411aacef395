// The formula as one line of text, and back. Writing is exact; reading is forgiving: it scans left
// to right, ignoring case, and the first rule that matches at a place wins.
import {
  FUNCTIONS,
  SLOT,
  columnBlock,
  functionBlock,
  input,
  inputValue,
  isKeyword,
  keyword,
  operator,
  rollupBlock,
  systemDate,
  open,
  close,
  comma,
  type ColumnItem,
  type EditorBlock,
  type RollupItem,
} from './blocks';

export const TEXT_PLACEHOLDER = "IF [Tier] = 'Enterprise' THEN [ARR] * 1.1 ELSE [ARR]";
export const TEXT_HELP =
  "Columns in [brackets], text in 'quotes'. Keywords: IF THEN ELSE AND OR, SYSTEM_DATE; functions LEFT RIGHT SUBSTR CONCAT SUM AVG COUNT; {{…}} is a rollup (add new ones in the visual builder).";

/** The slot as text, so a half-built formula survives a trip through the text editor. */
const SLOT_MARK = '?';

function quoted(value: string): string {
  return value.includes("'") && !value.includes('"') ? `"${value}"` : `'${value}'`;
}

function blockText(block: EditorBlock): string {
  switch (block.type) {
    case 'SLOT':
      return SLOT_MARK;
    case 'COLUMN_ITEM':
      return `[${block.value.name}]`;
    case 'ROLLUP':
      return `{{${block.value.label}}}`;
    case 'INPUT': {
      const value = inputValue(block.value);
      return typeof value === 'number' ? String(value) : quoted(value);
    }
    default:
      return block.value;
  }
}

/** The blocks as text, joined by single spaces. */
export function formulaText(blocks: readonly EditorBlock[]): string {
  return blocks.map(blockText).join(' ');
}

/** What the text can refer to: the columns on offer (own first) and the rollups already built. */
export interface TextContext {
  columns: readonly ColumnItem[];
  rollups: readonly RollupItem[];
}

/** The first of `items` whose key is `wanted`, exactly, else ignoring case and surrounding blanks. */
function findBy<T>(
  items: readonly T[],
  wanted: string,
  keys: (item: T) => string[],
): T | undefined {
  const exact = items.find((item) => keys(item).includes(wanted));
  if (exact !== undefined) return exact;
  const folded = wanted.trim().toLowerCase();
  return items.find((item) => keys(item).some((key) => key.trim().toLowerCase() === folded));
}

function findColumn(context: TextContext, wanted: string): ColumnItem | undefined {
  return findBy(context.columns, wanted, (column) => [column.name, column.display_name]);
}

const ROLLUP = /^\{\{(.*?)\}\}/;
const BRACKETED = /^\[([^\]]*)\]/;
const QUOTED = /^(?:'([^']*)'|"([^"]*)")/;
const OPERATOR = /^(>=|<=|!=|==|[+\-*/=<>(),])/;
const WORD_END = '(?![\\p{L}\\p{N}_])';
const KEYWORD = new RegExp(`^(IF|THEN|ELSE|AND|OR|SYSTEM_DATE)${WORD_END}`, 'iu');
const FUNCTION = new RegExp(
  // The names are letters with at most a hyphen, which needs no escape outside a class.
  `^(${FUNCTIONS.map((info) => info.name).join('|')})${WORD_END}`,
  'iu',
);
const NUMBER = new RegExp(`^-?\\d+(?:\\.\\d+)?${WORD_END}`, 'u');
const WORD_CHAR = /[\p{L}\p{N}_ ]/u;

function operatorBlock(text: string): EditorBlock {
  switch (text) {
    case '(':
      return open();
    case ')':
      return close();
    case ',':
      return comma();
    case '==':
      return operator('=');
    default:
      return operator(text as Parameters<typeof operator>[0]);
  }
}

/** Where a run of words ends: before anything but letters, digits, "_" and spaces, or a keyword. */
function wordRunEnd(text: string, start: number): number {
  let at = start;
  while (at < text.length && WORD_CHAR.test(text.charAt(at))) {
    if (at > start && text.charAt(at - 1) === ' ' && KEYWORD.test(text.slice(at))) break;
    at += 1;
  }
  return at;
}

interface Token {
  blocks: EditorBlock[];
  length: number;
}

function readToken(rest: string, context: TextContext): Token | null {
  let match = ROLLUP.exec(rest);
  if (match !== null) {
    const label = match[1] ?? '';
    const rollup = findBy(context.rollups, label, (item) => [item.label]);
    // A rollup is built in the visual builder; text can only name one that exists.
    return { blocks: rollup === undefined ? [] : [rollupBlock(rollup)], length: match[0].length };
  }
  match = BRACKETED.exec(rest);
  if (match !== null) {
    const name = match[1] ?? '';
    const column = findColumn(context, name) ?? {
      name,
      data_type: 'STRING',
      display_name: name,
    };
    return { blocks: [columnBlock(column)], length: match[0].length };
  }
  match = QUOTED.exec(rest);
  if (match !== null) {
    return { blocks: [input(match[1] ?? match[2] ?? '')], length: match[0].length };
  }
  match = OPERATOR.exec(rest);
  if (match !== null) return { blocks: [operatorBlock(match[0])], length: match[0].length };
  match = KEYWORD.exec(rest);
  if (match !== null) {
    const word = match[0].toUpperCase();
    const block = isKeyword(word) ? keyword(word) : systemDate();
    return { blocks: [block], length: match[0].length };
  }
  match = FUNCTION.exec(rest);
  if (match !== null) {
    return { blocks: [functionBlock(match[0].toUpperCase())], length: match[0].length };
  }
  if (rest.startsWith(SLOT_MARK)) return { blocks: [SLOT], length: SLOT_MARK.length };
  match = NUMBER.exec(rest);
  if (match !== null) return { blocks: [input(Number(match[0]))], length: match[0].length };
  const end = wordRunEnd(rest, 0);
  const run = rest.slice(0, end).trim();
  if (run === '') return null;
  const column = findColumn(context, run);
  return { blocks: [column === undefined ? input(run) : columnBlock(column)], length: end };
}

/** The blocks the text describes; characters no rule reads are skipped. */
export function parseFormula(text: string, context: TextContext): EditorBlock[] {
  const blocks: EditorBlock[] = [];
  let at = 0;
  while (at < text.length) {
    if (/\s/.test(text.charAt(at))) {
      at += 1;
      continue;
    }
    const token = readToken(text.slice(at), context);
    if (token === null) {
      at += 1;
      continue;
    }
    blocks.push(...token.blocks);
    at += token.length;
  }
  return blocks;
}
