import type { EditorType } from './working-column';

const CURRENCY_WORDS = [
  'arr',
  'mrr',
  'revenue',
  'amount',
  'price',
  'cost',
  'value',
  'spend',
  'acv',
  'tcv',
];
const TEXTUAL_WORDS = ['notes', 'comment', 'description', 'feedback', 'summary'];

const ID_NAME = /(^|[_ ])(id|key)$/;
const PRIMARY_NAME = /^name$|(account|company|customer|full|user)[_ ]?name$/;

const containsAny = (name: string, words: readonly string[]) =>
  words.some((word) => name.includes(word));

/**
 * The tags a column's name and type suggest when the tagging service is out of reach. The first
 * matching line wins, so "Email Name" is an e-mail column and not the record's name.
 */
export function localTags(
  columnName: string,
  type: EditorType,
  uniqueColumns: readonly string[],
): string[] {
  const name = columnName.toLowerCase();
  if (type === 'date') return ['date'];
  if (containsAny(name, ['email', 'e-mail'])) return ['email'];
  if (containsAny(name, ['website', 'url', 'link'])) return ['url'];
  if (name.includes('domain')) return ['domain'];
  if (name.includes('owner')) return ['owner'];
  if (ID_NAME.test(name)) return ['id'];
  if (PRIMARY_NAME.test(name)) return ['primary_name'];
  if (type === 'number' && containsAny(name, CURRENCY_WORDS)) return ['kpi', 'currency'];
  if (type === 'number' || type === 'percent') return ['kpi'];
  if (containsAny(name, TEXTUAL_WORDS)) return ['textual'];
  if (!uniqueColumns.includes(columnName)) return ['grouping'];
  return [];
}
