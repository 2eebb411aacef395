import { queryOptions } from '@tanstack/react-query';

import { api } from '../../core/api/request';

export type DisplayType = 'MANY_TO_MANY' | 'ONE_TO_MANY' | 'ONE_TO_ONE';

export const DISPLAY_TYPES: readonly { value: DisplayType; label: string; help: string }[] = [
  {
    value: 'MANY_TO_MANY',
    label: 'MANY-TO-MANY',
    help: 'Show every matching record on both sides',
  },
  {
    value: 'ONE_TO_MANY',
    label: 'ONE-TO-MANY',
    help: 'One source record links to many target records',
  },
  {
    value: 'ONE_TO_ONE',
    label: 'ONE-TO-ONE',
    help: 'Each source record links to one target record',
  },
];

export interface LookupField {
  displayName: string;
  dataType: string;
}

/** A lookup from this entity: one of its fields matched to a field of the target entity. */
export interface Lookup {
  id: string;
  targetEntityId: string;
  targetEntityDisplayName: string;
  sourceField: LookupField;
  targetField: LookupField;
  displayType: string;
}

export interface EntityLookups {
  mapToEntities: { entityId: string; entityDisplayName: string }[];
  lookupData: Lookup[];
  /** The entities whose columns a formula of this entity can read, one record each. */
  linkedEntities?: {
    entityId: string;
    entityDisplayName: string;
    objectName: string;
    lookupId: string;
  }[];
}

/** One mapping of a new lookup: the two fields are column ids. */
export interface LookupMapping {
  source_field: string;
  target_field: string;
  relationship_type: DisplayType;
}

export const lookupKeys = {
  forEntity: (entityId: string) => ['entity-lookups', entityId] as const,
};

const path = (entityId: string, rest = '') =>
  `entity/${encodeURIComponent(entityId)}/lookup/${rest}`;

export const entityLookupsQuery = (entityId: string) =>
  queryOptions({
    queryKey: lookupKeys.forEntity(entityId),
    queryFn: ({ signal }) => api.get<EntityLookups>(path(entityId), undefined, { signal }),
  });

/** Creates the lookup; one that already leads to the same target entity is replaced. */
export const createLookup = (entityId: string, mapping: LookupMapping) =>
  api.post<{ message?: string }>(path(entityId), { mapping: [mapping] });

export const removeLookup = (entityId: string, lookupId: string) =>
  api.delete(path(entityId, encodeURIComponent(lookupId)));

/** "MANY_TO_MANY" as people read it: "MANY-TO-MANY". */
export function displayTypeLabel(displayType: string): string {
  return displayType.replaceAll('_', '-');
}
