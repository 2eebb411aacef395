import type { PickerOption } from '../../../core/ui/picker-options';
import type { Entity, EntityColumn, EntitySummary } from '../../api/entities';
import type { Lookup } from '../../api/lookups';
import { columnTypeLabel } from '../detail/field-type';

/** The entities whose display or object name holds the search text, in any case. */
export function matchingEntities(
  entities: readonly EntitySummary[],
  search: string,
): EntitySummary[] {
  const needle = search.trim().toLowerCase();
  if (needle === '') return [...entities];
  return entities.filter((entity) =>
    `${entity.display_name} ${entity.object_name}`.toLowerCase().includes(needle),
  );
}

/** The fields a lookup can match on: the columns loaded from data, the key marked as such. */
export function lookupFieldOptions(entity: Entity | undefined): PickerOption[] {
  return (entity?.columns ?? []).flatMap((column) => {
    if (column.is_calculated_field || column.column_id === undefined) return [];
    const type = columnTypeLabel(column);
    return [
      {
        value: column.column_id,
        label: column.display_name,
        hint: column.is_primary_key ? `${type} · key` : type,
      },
    ];
  });
}

/** The warning for two fields of different types, or null when their types agree. */
export function typeMismatch(
  source: EntityColumn | undefined,
  target: EntityColumn | undefined,
): string | null {
  if (source === undefined || target === undefined) return null;
  if (source.data_type === target.data_type) return null;
  return `Field types differ (${columnTypeLabel(source)} → ${columnTypeLabel(target)}); values must still match exactly.`;
}

/** The warning that a lookup to the target exists and a new one replaces it, or null. */
export function replaceWarning(
  source: EntitySummary,
  target: EntitySummary,
  lookups: readonly Lookup[],
): string | null {
  const existing = lookups.find((lookup) => lookup.targetEntityId === target.id);
  if (existing === undefined) return null;
  return `${source.display_name} already links to ${target.display_name} (${existing.sourceField.displayName} → ${existing.targetField.displayName}); submitting replaces that lookup.`;
}
