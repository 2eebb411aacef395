import type { AppendField } from '../../api/objects';

/** The file column choice that loads nothing into a field. */
export const SKIP = '';

/**
 * The file column a field starts with: the one the server remembers when the file has it, else the
 * one named like the field (any case), else none.
 */
export function preselectedColumn(field: AppendField, headers: readonly string[]): string {
  if (field.selected !== '' && headers.includes(field.selected)) return field.selected;
  const wanted = field.name.toLowerCase();
  return headers.find((header) => header.toLowerCase() === wanted) ?? SKIP;
}
