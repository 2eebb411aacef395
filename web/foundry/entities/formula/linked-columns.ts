import { useQueries, useQuery } from '@tanstack/react-query';

import { entityQuery, type Entity } from '../../api/entities';
import { entityLookupsQuery } from '../../api/lookups';
import type { ColumnItem } from './blocks';

/** The columns of one entity a formula can read through a lookup. */
export interface LinkedGroup {
  entityId: string;
  entityName: string;
  columns: ColumnItem[];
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
  // The server says which entities a formula can read (its lookups' targets and the parents above it).
  const ids = saved ? (lookups.data?.linkedEntities ?? []).map((linked) => linked.entityId) : [];
  const entities = useQueries({ queries: ids.map((id) => entityQuery(id)) });
  return entities.flatMap((query) => {
    const entity = query.data;
    if (entity === undefined) return [];
    return [
      { entityId: entity.id, entityName: entity.display_name, columns: linkedColumns(entity) },
    ];
  });
}
