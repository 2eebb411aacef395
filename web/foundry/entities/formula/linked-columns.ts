import { useQueries, useQuery } from '@tanstack/react-query';

import { entityQuery, type Entity } from '../../api/entities';
import { hierarchyMapQuery, type HierarchyMap } from '../../api/hierarchy';
import { entityLookupsQuery, type Lookup } from '../../api/lookups';
import type { ColumnItem } from './blocks';

/** The columns of one entity a formula can read through a lookup. */
export interface LinkedGroup {
  entityId: string;
  entityName: string;
  columns: ColumnItem[];
}

/**
 * The entities a formula of `entityId` can read: the targets of its own lookups, then the parents
 * it is the child of (over lookups made from either side), each once.
 */
export function linkedEntityIds(
  entityId: string,
  lookups: readonly Lookup[],
  map: HierarchyMap | undefined,
): string[] {
  const parents = (map?.edges ?? [])
    .filter((edge) => edge.kind === 'entity' && edge.child === entityId)
    .map((edge) => edge.parent);
  const ids = [...lookups.map((lookup) => lookup.targetEntityId), ...parents];
  return [...new Set(ids)].filter((id) => id !== entityId);
}

/** A linked entity's column as a formula names it: "<object_name>.<column name>". */
export function linkedColumns(entity: Entity): ColumnItem[] {
  return entity.columns.map((column) => ({
    name: `${entity.object_name}.${column.name}`,
    data_type: column.data_type,
    display_name: column.display_name,
  }));
}

/** The linked entities of a saved entity with their columns; none for an entity not saved yet. */
export function useLinkedColumns(entityId: string | undefined): LinkedGroup[] {
  const saved = entityId !== undefined;
  const lookups = useQuery({ ...entityLookupsQuery(entityId ?? ''), enabled: saved });
  const map = useQuery({ ...hierarchyMapQuery(), enabled: saved });
  const ids = saved ? linkedEntityIds(entityId, lookups.data?.lookupData ?? [], map.data) : [];
  const entities = useQueries({ queries: ids.map((id) => entityQuery(id)) });
  return entities.flatMap((query) => {
    const entity = query.data;
    if (entity === undefined) return [];
    return [
      { entityId: entity.id, entityName: entity.display_name, columns: linkedColumns(entity) },
    ];
  });
}
