// Time series: a dated table whose rows belong to an entity's records. Clearing, exporting, syncing
// and appending go through the operations both kinds share (objects.ts, kind "foundry").
import { keepPreviousData, queryOptions } from '@tanstack/react-query';

import { download } from '../../core/api/download';
import { api } from '../../core/api/request';
import type { ColumnDataType, EntityPreview, EntitySource } from './entities';
import { seriesKeys } from './keys';
import type { ObjectChange } from './objects';

/** What the file holds; chosen at creation and fixed afterwards. */
export type SourceFileType = 'TEXTUAL' | 'METRIC' | 'OUTCOME' | 'SURVEY' | 'ACTIVITY_HISTORY';

/** One row per event, or rows already summarised per id and period. */
export type Aggregation = 'event' | 'aggregated';

/** A column of a series: an entity column without tags, key or link. */
export interface SeriesColumn {
  /** "" for a column the save adds. */
  column_id?: string;
  name: string;
  display_name: string;
  data_type: ColumnDataType;
  date_format: string | null;
  is_business_relevant: boolean;
  is_calculated_field: boolean;
  expression_blocks: unknown[];
  /** "HIGHER", "LOWER", "BELL_CURVE" or "NONE"; read "BELL" as "BELL_CURVE". */
  order: string;
}

/**
 * The column roles as stored. Older records may hold a list where one column is expected or a text
 * where a list is: read them through `readRoles`.
 */
export type StoredMetadata = Record<string, unknown>;

/** One pair of the entity mapping: rows match the entity records whose column holds the same value. */
export interface MappingPair {
  /** The entity id; one entity for the whole mapping. */
  entity: string;
  /** The entity column's `column_id`. */
  entity_column: string;
  /** The series column's `name`. */
  source_column: string;
}

/** A stored pair; some records name the series column `source_field`. */
export type StoredMappingPair = Partial<MappingPair> & { source_field?: string };

export interface TimeSeries {
  id: string;
  display_name: string;
  object_name: string;
  source_file_type: string;
  /** The source file type, as the record keeps it for its category. */
  category?: string | null;
  aggregation_type?: string | null;
  /** The business category; the metadata's `source_type` wins over it. */
  source_type?: string | null;
  /** "USER" for uploads, else where the rows come from. */
  source?: string | EntitySource | null;
  /** When present, its `source` names the source type and wins over `source`. */
  source_config?: { source?: string | null } | null;
  records_count: number;
  /** "TRAINED", "IN PROGRESS" or "IN_PROGRESS"; anything else is untrained. */
  training_status?: string | null;
  is_hidden?: boolean;
  created_by?: {
    name?: string | null;
    first_name?: string | null;
    last_name?: string | null;
  } | null;
  created_on?: string | null;
  modified_on?: string | null;
  columns: SeriesColumn[];
  metadata?: StoredMetadata | null;
  entity_mapping?: StoredMappingPair | StoredMappingPair[] | null;
}

export interface SeriesPage {
  results: TimeSeries[];
  /** Every series the search finds, hidden ones included. */
  count: number;
}

/** What the wizard writes on create. */
export interface SeriesCreateBody {
  object_name: string;
  display_name: string;
  description: string;
  source: EntitySource;
  source_file_type: SourceFileType;
  source_type: string;
  aggregation_type: Aggregation;
  discard_failed_rows: boolean;
  columns: SeriesColumn[];
  metadata: StoredMetadata;
  entity_mapping: MappingPair[];
}

/** What the wizard writes on update; the object name and the source never change. */
export interface SeriesUpdateBody {
  display_name: string;
  /** The source file type. */
  category: SourceFileType;
  aggregation_type: Aggregation;
  columns: SeriesColumn[];
  metadata: StoredMetadata;
  entity_mapping: MappingPair[];
}

/** The scorecards and root analyses (by name) that stop a mapping change. */
export interface SeriesDependents {
  scorecards?: string[];
  root_analyses?: string[];
}

/** A summary of the series' settings, written by the server. */
export interface SeriesConfigView {
  columns: { title: string; value: string | string[] | null }[];
}

/** Metadata role → the columns suggested for it. */
export type AutoSuggestion = Partial<Record<string, string[]>>;

export const SERIES_PAGE_SIZE = 8;
export const SERIES_PREVIEW_ROWS = 1000;

const path = (id: string, rest = '') => `foundry/${encodeURIComponent(id)}${rest}`;

/** One page of the list; the page on screen stays while the next one loads. */
export const seriesPageQuery = (search: string, page: number) =>
  queryOptions({
    queryKey: seriesKeys.page(search, page),
    queryFn: ({ signal }) =>
      api.get<SeriesPage>(
        'foundry/',
        {
          limit: SERIES_PAGE_SIZE,
          offset: (page - 1) * SERIES_PAGE_SIZE,
          ...(search === '' ? {} : { search }),
        },
        { signal },
      ),
    placeholderData: keepPreviousData,
  });

export const seriesQuery = (id: string) =>
  queryOptions({
    queryKey: seriesKeys.detail(id),
    queryFn: ({ signal }) => api.get<TimeSeries | null>(path(id), undefined, { signal }),
  });

export const seriesConfigQuery = (id: string) =>
  queryOptions({
    queryKey: seriesKeys.config(id),
    queryFn: ({ signal }) => api.get<SeriesConfigView>(path(id, '/config/'), undefined, { signal }),
  });

/** The first thousand rows. */
export const seriesPreviewQuery = (id: string) =>
  queryOptions({
    queryKey: seriesKeys.preview(id),
    queryFn: ({ signal }) =>
      api.get<EntityPreview>(path(id, '/preview'), { limit: SERIES_PREVIEW_ROWS }, { signal }),
  });

export const autoSuggestQuery = (fileId: string) =>
  queryOptions({
    queryKey: seriesKeys.autoSuggest(fileId),
    queryFn: ({ signal }) =>
      api.get<AutoSuggestion>(path(fileId, '/auto-suggested/'), undefined, { signal }),
    staleTime: Infinity,
  });

export const createSeries = (body: SeriesCreateBody) => api.post<ObjectChange>('foundry/', body);
export const updateSeries = (id: string, body: SeriesUpdateBody) =>
  api.put<ObjectChange>(path(id), body);
export const deleteSeries = (id: string) => api.delete(path(id));

/** A small example file of the type, saved as "sample_<type>.csv". */
export function downloadSeriesSample(type: SourceFileType): Promise<void> {
  const name = type.toLowerCase();
  return download(`foundry/import/sample/${name}`, `sample_${name}.csv`);
}
