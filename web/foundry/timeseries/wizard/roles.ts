// The column roles of a series: which column is the record id, the date, a measure, and so on.
import type { StoredMetadata } from '../../api/series';

/** Roles that name one column; "" when none is chosen. */
export const SINGLE_ROLES = [
  'id_column',
  'primary_date_column',
  'text_column',
  'question_column',
  'stage_column',
  'status_column',
  'type_column',
  'subject_column',
  'body_column',
  'from_email_column',
  'to_email_column',
] as const;

/** Roles that name any number of columns. */
export const LIST_ROLES = [
  'grouping_column',
  'measure_column',
  'other_date_column',
  'currency_column',
] as const;

export type SingleRole = (typeof SINGLE_ROLES)[number];
export type ListRole = (typeof LIST_ROLES)[number];
export type Role = SingleRole | ListRole;

export type SeriesRoles = Record<SingleRole, string> & Record<ListRole, string[]>;

export function isListRole(role: Role): role is ListRole {
  return (LIST_ROLES as readonly string[]).includes(role);
}

export function emptyRoles(): SeriesRoles {
  const roles = {} as SeriesRoles;
  for (const role of SINGLE_ROLES) roles[role] = '';
  for (const role of LIST_ROLES) roles[role] = [];
  return roles;
}

/** One column: the text, or the first entry of a list. */
function readSingle(value: unknown): string {
  const first: unknown = Array.isArray(value) ? value[0] : value;
  return typeof first === 'string' ? first : '';
}

/** Columns: the list without empty entries, or a non-empty text as a list of one. */
function readList(value: unknown): string[] {
  if (Array.isArray(value)) {
    return value.filter((entry): entry is string => typeof entry === 'string' && entry !== '');
  }
  return typeof value === 'string' && value !== '' ? [value] : [];
}

/** The roles a stored record names, whichever shape it stored them in. */
export function readRoles(metadata: StoredMetadata | null | undefined): SeriesRoles {
  const roles = emptyRoles();
  if (metadata === null || metadata === undefined) return roles;
  for (const role of SINGLE_ROLES) roles[role] = readSingle(metadata[role]);
  for (const role of LIST_ROLES) roles[role] = readList(metadata[role]);
  return roles;
}

/**
 * What a save stores: the roles laid over what was stored (so fields this screen does not know are
 * kept), the other dates without the primary one, and the business category.
 */
export function metadataBody(
  roles: SeriesRoles,
  stored: StoredMetadata,
  sourceType: string,
): StoredMetadata {
  const primary = roles.primary_date_column;
  return {
    ...stored,
    ...roles,
    other_date_column: roles.other_date_column.filter((name) => name !== primary),
    source_type: sourceType,
  };
}

/** Whether the column is chosen for the role. */
export function holds(roles: SeriesRoles, role: Role, name: string): boolean {
  return isListRole(role) ? roles[role].includes(name) : roles[role] === name;
}

/** The roles without a column that is gone. */
export function withoutColumn(roles: SeriesRoles, name: string): SeriesRoles {
  const next = { ...roles };
  for (const role of SINGLE_ROLES) if (next[role] === name) next[role] = '';
  for (const role of LIST_ROLES) next[role] = next[role].filter((entry) => entry !== name);
  return next;
}
