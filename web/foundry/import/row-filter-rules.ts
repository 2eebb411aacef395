import type { FilterOperator, RowCondition } from './api/row-filter';

export const FILTER_OPERATORS: readonly { value: FilterOperator; label: string }[] = [
  { value: 'equals', label: 'equals' },
  { value: 'not_equals', label: 'does not equal' },
  { value: 'contains', label: 'contains' },
  { value: 'not_contains', label: 'does not contain' },
  { value: 'gt', label: '>' },
  { value: 'gte', label: '≥' },
  { value: 'lt', label: '<' },
  { value: 'lte', label: '≤' },
  { value: 'in', label: 'is one of (comma list)' },
  { value: 'is_empty', label: 'is empty' },
  { value: 'is_not_empty', label: 'is not empty' },
];

const WITHOUT_VALUE: ReadonlySet<FilterOperator> = new Set(['is_empty', 'is_not_empty']);

export function takesValue(operator: FilterOperator): boolean {
  return !WITHOUT_VALUE.has(operator);
}

/** A condition is complete with a column and, unless its operator needs none, a non-blank value. */
export function conditionComplete(condition: RowCondition): boolean {
  if (condition.column === '') return false;
  return !takesValue(condition.operator) || condition.value.trim() !== '';
}

export function newCondition(columns: readonly string[]): RowCondition {
  return { column: columns[0] ?? '', operator: 'equals', value: '' };
}
