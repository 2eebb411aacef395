import { queryOptions } from '@tanstack/react-query';

import { api } from '../../core/api/request';
import type { ValueDirection } from '../../modeler/field-config/field-config-api';
import type { ObjectChange } from './objects';

/** "STRING", "NUMBER" or "DATE"; percent columns are NUMBER with the date format "percent". */
export type ColumnDataType = 'STRING' | 'NUMBER' | 'DATE';
// A column's direction is the one its relevancy settings edit.
export type { ValueDirection };

export interface EntitySource {
  /** "USER" for uploads, else the connector's type in capitals. */
  type: string;
  object_id?: string | null;
  config?: Record<string, unknown> | null;
}

export interface EntityColumn {
  /** Present once saved; also the field id of the relevancy settings. */
  column_id?: string;
  name: string;
  display_name: string;
  data_type: ColumnDataType;
  date_format: string | null;
  tags: string[];
  is_primary_key: boolean;
  is_calculated_field: boolean;
  is_business_relevant: boolean;
  expression_blocks: unknown[];
  /** Read "BELL" as "BELL_CURVE" and anything unknown as "NONE" (see `readDirection`). */
  order: string;
  hyper_link: string;
  /** Why the last refresh could not compute a calculated column; null when it could. */
  formula_error?: string | null;
}

export interface EntitySummary {
  id: string;
  display_name: string;
  object_name: string;
  entity_name?: string | null;
  description?: string | null;
  entity_type: string;
  is_snapshot_enabled: boolean;
  snapshot_frequency: 'WEEKLY' | 'MONTHLY' | null;
  source: EntitySource;
  row_count: number;
  lookup_count: number;
  /** The owner; shown as "Vantlock" when absent. */
  user?: { name: string } | null;
  modified_on: string;
  created_at: string;
}

export interface Entity extends EntitySummary {
  columns: EntityColumn[];
  /** The period start of the latest snapshot (YYYY-MM-DD), null before the first. */
  last_snapshot_on?: string | null;
  /** When the next snapshot is due (YYYY-MM-DD); null when snapshots are off. */
  next_snapshot_on?: string | null;
}

/** What create and update send. */
export interface EntityBody {
  object_name: string;
  display_name: string;
  description: string;
  entity_type: string;
  source: EntitySource;
  columns: EntityColumn[];
  is_snapshot_enabled: boolean;
  snapshot_frequency: 'WEEKLY' | 'MONTHLY' | null;
  discard_failed_rows: boolean;
}

/** The error data of a load whose rows failed validation (ApiError.data). */
export interface FailedRowsError {
  error: string;
  message?: string;
  failed_rows: {
    rows: number;
    /** A path relative to the workspace prefix, or an absolute address. */
    download_url: string;
  };
}

export function isFailedRowsError(data: unknown): data is FailedRowsError {
  if (typeof data !== 'object' || data === null) return false;
  const failed = (data as { failed_rows?: unknown }).failed_rows;
  return typeof failed === 'object' && failed !== null && 'rows' in failed;
}

export interface EntityPreview {
  /** Display names in column order. */
  headers?: string[];
  /** Display name → "STRING", "NUMBER", "DATE" or "PERCENT". */
  columns?: Record<string, string>;
  /** Rows in header order. */
  data: unknown[][];
}

/** The preview's column names in order: its headers, else the names its type map holds. */
export function previewHeaders(preview: EntityPreview): string[] {
  if (Array.isArray(preview.headers) && preview.headers.length > 0) return preview.headers;
  return Object.keys(preview.columns ?? {});
}

/** Kind name → what depends on the entity; the kind "foundry" is time series. */
export type EntityDependencies = Record<string, { id?: string; name?: string; hidden?: boolean }[]>;

export interface TagDefinition {
  name: string;
  /** Empty or "*": any type; else type names in capitals, or "NUMERIC" for any number. */
  datatype: string[];
}

export interface CustomLink {
  id: string;
  name: string;
  hyperlink: string;
}

export interface MapAiTask {
  status: string;
  columns?: Record<string, string[]>;
  primary_key?: string | null;
  source?: string;
  note?: string | null;
  error?: string | null;
}

export const entityKeys = {
  all: () => ['entities'] as const,
  one: (id: string) => ['entity', id] as const,
  tags: () => ['tags'] as const,
  customLinks: () => ['custom-links'] as const,
  preview: (id: string) => ['entity-preview', id] as const,
  dependencies: (id: string) => ['entity-deps', id] as const,
  data: (id: string, search: string) => ['entity-data', id, search] as const,
};

/** The stored direction as the editor reads it. */
export function readDirection(order: string | null | undefined): ValueDirection {
  if (order === 'BELL') return 'BELL_CURVE';
  if (order === 'HIGHER' || order === 'LOWER' || order === 'BELL_CURVE') return order;
  return 'NONE';
}

const path = (id: string, rest = '') => `entity/${encodeURIComponent(id)}/${rest}`;

export const entitiesQuery = (search = '') =>
  queryOptions({
    queryKey: search === '' ? entityKeys.all() : [...entityKeys.all(), search],
    queryFn: ({ signal }) =>
      api.get<EntitySummary[]>('entity/', search === '' ? undefined : { search }, { signal }),
  });

export const entityQuery = (id: string) =>
  queryOptions({
    queryKey: entityKeys.one(id),
    queryFn: ({ signal }) => api.get<Entity>(path(id), undefined, { signal }),
  });

export const tagsQuery = () =>
  queryOptions({
    queryKey: entityKeys.tags(),
    queryFn: ({ signal }) => api.get<TagDefinition[]>('entity/tag/', undefined, { signal }),
    staleTime: Infinity,
  });

export const customLinksQuery = () =>
  queryOptions({
    queryKey: entityKeys.customLinks(),
    queryFn: async ({ signal }) => {
      const answer = await api.get<CustomLink[] | { results: CustomLink[] }>(
        'object-hyperlink/',
        undefined,
        { signal },
      );
      return Array.isArray(answer) ? answer : answer.results;
    },
  });

export const entityPreviewQuery = (id: string, limit = 1000) =>
  queryOptions({
    queryKey: [...entityKeys.preview(id), limit],
    queryFn: ({ signal }) => api.get<EntityPreview>(path(id, 'preview/'), { limit }, { signal }),
  });

export const entityDependenciesQuery = (id: string) =>
  queryOptions({
    queryKey: entityKeys.dependencies(id),
    queryFn: ({ signal }) =>
      api.get<EntityDependencies>(path(id, 'dependencies'), undefined, { signal }),
  });

/** Up to 50 records whose listed columns hold the search text, in any case. */
export const entityDataQuery = (id: string, columnIds: string[], search: string) =>
  queryOptions({
    queryKey: entityKeys.data(id, search),
    queryFn: () => findRecords(id, columnIds, search),
  });

export const createEntity = (body: EntityBody) => api.post<ObjectChange>('entity/', body);
export const updateEntity = (id: string, body: EntityBody) => api.put<ObjectChange>(path(id), body);
export const deleteEntity = (id: string) => api.delete<ObjectChange>(path(id));
export const findRecords = (id: string, columnIds: string[], search: string) =>
  api.post<{ data: Record<string, unknown>[] }>(path(id, 'entity-data/'), {
    columns: columnIds.map((column) => ({ id: column })),
    search,
  });

export const fetchColumnTags = (fileId: string) =>
  api.get<{ columns: Record<string, string[]> }>(
    `blobstore/${encodeURIComponent(fileId)}/column-tags`,
  );
export const fetchSuggestedKeys = (fileId: string) =>
  api.get<{ suggested_primary_keys: string[] }>(
    `blobstore/${encodeURIComponent(fileId)}/suggested-primary-keys`,
  );
export const startMapWithAi = (fileId: string) =>
  api.post<{ task_id: string }>('foundry/import/map-ai', { file_id: fileId });
export const fetchMapWithAi = (taskId: string, signal?: AbortSignal) =>
  api.get<MapAiTask>(
    `foundry/import/map-ai/${encodeURIComponent(taskId)}`,
    undefined,
    signal === undefined ? {} : { signal },
  );
