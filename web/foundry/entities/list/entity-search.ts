import type { EntitySummary } from '../../api/entities';

/** Whether the display name, object name or description holds the search text, in any case. */
export function matchesSearch(entity: EntitySummary, search: string): boolean {
  const wanted = search.trim().toLowerCase();
  if (wanted === '') return true;
  return [entity.display_name, entity.object_name, entity.description ?? ''].some((text) =>
    text.toLowerCase().includes(wanted),
  );
}
