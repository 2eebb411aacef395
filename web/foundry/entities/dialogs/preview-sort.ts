export type SortDirection = 'asc' | 'desc';

export interface PreviewSort {
  column: number;
  direction: SortDirection;
}

function isEmpty(value: unknown): boolean {
  return value === null || value === undefined || value === '';
}

/** Numbers, and texts that read as one (a file preview holds only text). */
function asNumber(value: unknown): number | null {
  if (typeof value === 'number') return Number.isFinite(value) ? value : null;
  if (typeof value !== 'string' || value.trim() === '') return null;
  const n = Number(value);
  return Number.isFinite(n) ? n : null;
}

function text(value: unknown): string {
  return typeof value === 'string' ? value : JSON.stringify(value);
}

/**
 * The order of two cells, ascending: empty cells go last, two numbers compare as numbers, anything
 * else in the locale's text order. Descending is the exact reverse, so empty cells then come first.
 */
export function compareCells(a: unknown, b: unknown, direction: SortDirection = 'asc'): number {
  const sign = direction === 'asc' ? 1 : -1;
  if (a === b) return 0;
  const emptyA = isEmpty(a);
  const emptyB = isEmpty(b);
  if (emptyA || emptyB) return emptyA === emptyB ? 0 : sign * (emptyA ? 1 : -1);
  const numberA = asNumber(a);
  const numberB = asNumber(b);
  if (numberA !== null && numberB !== null) return sign * Math.sign(numberA - numberB);
  return sign * text(a).localeCompare(text(b));
}

/** The click on a header: a new column sorts ascending, then descending, then not at all. */
export function nextSort(current: PreviewSort | null, column: number): PreviewSort | null {
  if (current?.column !== column) return { column, direction: 'asc' };
  return current.direction === 'asc' ? { column, direction: 'desc' } : null;
}

/** A sorted copy; rows that compare equal keep their order. */
export function sortRows(rows: readonly unknown[][], sort: PreviewSort | null): unknown[][] {
  if (sort === null) return [...rows];
  return [...rows].sort((a, b) => compareCells(a[sort.column], b[sort.column], sort.direction));
}
