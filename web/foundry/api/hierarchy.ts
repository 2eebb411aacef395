import { queryOptions } from '@tanstack/react-query';

import { api } from '../../core/api/request';

/** Where a node's record owners come from: its own columns, or a parent over a lookup. */
export type NodeOwner = { columns: string[] } | { inherited_from: string; records: number };

export interface HierarchyNode {
  id: string;
  name: string;
  /** "entity", or the kind of a time series. */
  kind: string;
  entity_type?: string | null;
  /** A time series' category. */
  category?: string | null;
  rows: number;
  /** Absent (or null) when the node has no owners. */
  owner?: NodeOwner | null;
}

export interface HierarchyEdge {
  id: string;
  parent: string;
  child: string;
  /** "entity" for a lookup between entities, "foundry" for a time series keyed to an entity. */
  kind: string;
  parent_key: string;
  child_key: string;
  inherit_owner: boolean;
}

export interface HierarchyMap {
  nodes: HierarchyNode[];
  edges: HierarchyEdge[];
}

export interface RollupColumn {
  name: string;
  label: string;
  data_type: string;
}

/** An object up to three lookups below the entity that a rollup can aggregate. */
export interface RollupSource {
  label: string;
  /** The server's; sent back unchanged. */
  path: unknown;
  object: { kind: string };
  columns: RollupColumn[];
  date_column?: string | null;
}

export interface RollupSources {
  sources: RollupSource[];
  aggregations: string[];
}

export interface RollupRequest {
  agg: string;
  column: string;
  path: unknown;
}

export interface RollupPreview {
  /** How many of the entity's records have linked values. */
  parents: number;
  rows: { record: string; name: string; value: unknown }[];
  error?: string | null;
}

export interface OwnerInheritance {
  inherit_owner: boolean;
  /** The child now inherits its owners (its owner map is being rebuilt). */
  inherits: boolean;
}

export const hierarchyKeys = {
  map: () => ['hierarchy-map'] as const,
  rollupSources: (entityId: string) => ['rollup-sources', entityId] as const,
  rollupPreview: (entityId: string, rollup: RollupRequest) =>
    ['rollup-preview', entityId, rollup] as const,
};

const entityPath = (entityId: string, rest: string) =>
  `hierarchy/entity/${encodeURIComponent(entityId)}/${rest}`;

export const hierarchyMapQuery = () =>
  queryOptions({
    queryKey: hierarchyKeys.map(),
    queryFn: ({ signal }) => api.get<HierarchyMap>('hierarchy/map', undefined, { signal }),
  });

export const rollupSourcesQuery = (entityId: string) =>
  queryOptions({
    queryKey: hierarchyKeys.rollupSources(entityId),
    queryFn: ({ signal }) =>
      api.get<RollupSources>(entityPath(entityId, 'rollup-sources'), undefined, { signal }),
  });

/** What the rollup gives the first records; a read, though it travels as a POST. */
export const rollupPreviewQuery = (entityId: string, rollup: RollupRequest) =>
  queryOptions({
    queryKey: hierarchyKeys.rollupPreview(entityId, rollup),
    queryFn: ({ signal }) =>
      api.post<RollupPreview>(entityPath(entityId, 'rollup-preview'), rollup, { signal }),
  });

export const recomputeRollups = (entityId: string) =>
  api.post(entityPath(entityId, 'rollups/recompute'), {});

export const rebuildOwnerMap = (entityId: string) =>
  api.post(entityPath(entityId, 'owners/inherit'), {});

export const setOwnerInheritance = (edgeId: string, inherit: boolean) =>
  api.patch<OwnerInheritance>(`hierarchy/links/${encodeURIComponent(edgeId)}`, {
    inherit_owner: inherit,
  });
