// The server's column suggestions for an uploaded file, and what picking them does to the roles.
import type { AutoSuggestion } from '../../api/series';
import { holds, isListRole, type Role, type SeriesRoles } from './roles';

/** The roles that offer suggestions, each under its field. */
export const SUGGESTED_ROLES = [
  'id_column',
  'primary_date_column',
  'grouping_column',
  'measure_column',
  'other_date_column',
  'currency_column',
] as const satisfies readonly Role[];

/** The columns suggested for the role that the series has, in the suggestion's order. */
export function suggestedFor(
  suggestion: AutoSuggestion | undefined,
  role: Role,
  columnNames: readonly string[],
): string[] {
  const names = suggestion?.[role] ?? [];
  return [...new Set(names)].filter((name) => columnNames.includes(name));
}

/** The ID and the primary date take a lone suggestion, unless one is chosen already. */
export function preselectSuggested(
  roles: SeriesRoles,
  suggestion: AutoSuggestion,
  columnNames: readonly string[],
): SeriesRoles {
  const next = { ...roles };
  for (const role of ['id_column', 'primary_date_column'] as const) {
    const suggested = suggestedFor(suggestion, role, columnNames);
    if (next[role] === '' && suggested.length === 1) next[role] = suggested[0] ?? '';
  }
  return next;
}

/** A click on a suggestion: a single role takes the column (or lets it go); a list toggles it. */
export function pickSuggested(roles: SeriesRoles, role: Role, name: string): SeriesRoles {
  if (isListRole(role)) {
    const chosen = roles[role];
    return {
      ...roles,
      [role]: chosen.includes(name) ? chosen.filter((entry) => entry !== name) : [...chosen, name],
    };
  }
  return { ...roles, [role]: holds(roles, role, name) ? '' : name };
}

/** "Select All": every suggested column joins the list. */
export function pickAllSuggested(
  roles: SeriesRoles,
  role: Role,
  names: readonly string[],
): SeriesRoles {
  if (!isListRole(role)) return roles;
  return { ...roles, [role]: [...new Set([...roles[role], ...names])] };
}
