// What the entity list and the entity page both know about an entity.
import type { QueryClient } from '@tanstack/react-query';

import { entityKeys, type EntitySummary } from '../api/entities';
import { foundryKeys } from '../api/keys';
import { USER_SOURCE } from '../import/imported-file';
import type { FoundryObject } from '../object-actions';

/** The short name lists show: the entity name, else the display name, else the object name. */
export function entityLabel(entity: EntitySummary): string {
  for (const name of [entity.entity_name, entity.display_name]) {
    if (name !== null && name !== undefined && name.trim() !== '') return name;
  }
  return entity.object_name;
}

/** Pulled from a connector rather than uploaded by a user. */
export function fromConnector(entity: EntitySummary): boolean {
  return entity.source.type !== USER_SOURCE;
}

/** The entity as the actions it shares with time series take it. */
export function entityObject(entity: EntitySummary): FoundryObject {
  return {
    kind: 'entity',
    id: entity.id,
    name: entityLabel(entity),
    objectName: entity.object_name,
  };
}

/** After a change to the entity's records or fields: the list and everything read from the entity. */
export function invalidateEntity(queryClient: QueryClient, id: string): void {
  for (const queryKey of [
    entityKeys.all(),
    entityKeys.one(id),
    entityKeys.preview(id),
    entityKeys.dependencies(id),
    ['entity-data', id],
    foundryKeys.fieldMapping('entity', id),
  ]) {
    void queryClient.invalidateQueries({ queryKey });
  }
}
