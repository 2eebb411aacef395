import { queryOptions } from '@tanstack/react-query';

import { ApiError } from '../../core/api/api-error';
import { api } from '../../core/api/request';
import type { FilterLogic, RowCondition } from '../import/api/row-filter';
import type {
  DatabaseEngine,
  FolderMatch,
  RefreshEvery,
  SourceWatch,
} from '../import/api/import-sources';
import { isRunning } from './jobs';
import { foundryKeys, type PipelineKind } from './keys';

/** The row filter an object applies to every file appended to it. */
export interface IngestFilter {
  filters: RowCondition[];
  logic: FilterLogic;
}

const path = (kind: PipelineKind, id: string, rest: string) =>
  `foundry/pipeline/${kind}/${encodeURIComponent(id)}/${rest}`;

export type SyncFrequency = 'OFF' | 'HOURLY' | 'DAILY' | 'WEEKLY';

/** The latest connector sync of an object. */
export interface SyncRun {
  status: string;
  error?: string | null;
  /** Compared as text to tell which of sync and refresh came last. */
  created?: string | null;
}

/** The latest insights refresh of an object. */
export interface RefreshRun extends SyncRun {
  /** What the refresh followed, such as "append". */
  action?: string | null;
  done?: string | null;
}

export interface ObjectPipeline {
  sync?: SyncRun | null;
  refresh?: RefreshRun | null;
  /** "USER", or a connector type. */
  source?: string | null;
  last_synced_on?: string | null;
  sync_frequency?: SyncFrequency | null;
  /** A time series' training state, newer than the one its record carries. */
  training_status?: string | null;
  snapshot?: {
    enabled?: boolean;
    last_snapshot?: string | null;
    next_snapshot?: string | null;
  } | null;
}

export interface PipelineStatus {
  /** Entity or time series id → its pipeline. */
  objects: Record<string, ObjectPipeline>;
}

const BUSY_POLL_MS = 2500;
const IDLE_POLL_MS = 15_000;

/** A sync or refresh of the object is running. */
export function objectBusy(pipeline: ObjectPipeline | null | undefined): boolean {
  return isRunning(pipeline?.sync?.status) || isRunning(pipeline?.refresh?.status);
}

export const pipelineStatusQuery = () =>
  queryOptions({
    queryKey: foundryKeys.pipelineStatus(),
    queryFn: ({ signal }) =>
      api.get<PipelineStatus>('foundry/pipeline/status', undefined, { signal }),
    refetchInterval: (query) =>
      Object.values(query.state.data?.objects ?? {}).some(objectBusy) ? BUSY_POLL_MS : IDLE_POLL_MS,
  });

export const saveSyncFrequency = (kind: PipelineKind, id: string, frequency: SyncFrequency) =>
  api.patch<{ sync_frequency: SyncFrequency }>(path(kind, id, 'sync-settings'), {
    sync_frequency: frequency,
  });

export interface FolderWatch {
  type: 'folder';
  path: string;
  pattern: string;
  last_scan?: string | null;
  last_file?: string | null;
}

export interface DatabaseWatch {
  type: 'database';
  engine: DatabaseEngine;
  host: string;
  port: number;
  database: string;
  user: string;
  query: string;
  every: RefreshEvery;
  has_password?: boolean;
  last_scan?: string | null;
}

export interface WatchState {
  watch: FolderWatch | DatabaseWatch | null;
  /** The files the folder pattern matches. */
  matches?: FolderMatch[] | null;
  error?: string | null;
}

/** What a save sends: the folder or database, and for a folder whether to load what it holds. */
export type WatchConfig =
  | { type: 'folder'; path: string; pattern: string; load_existing: boolean }
  | {
      type: 'database';
      engine: DatabaseEngine;
      host: string;
      port: number;
      database: string;
      user: string;
      query: string;
      every: RefreshEvery;
      password?: string;
    };

export const watchQuery = (kind: PipelineKind, id: string) =>
  queryOptions({
    queryKey: foundryKeys.watch(kind, id),
    queryFn: ({ signal }) => api.get<WatchState>(path(kind, id, 'watch'), undefined, { signal }),
  });

export const saveWatch = (kind: PipelineKind, id: string, config: WatchConfig) =>
  api.put(path(kind, id, 'watch'), config);
/**
 * Keeps watching the folder or database a new object was imported from, as the import described it;
 * nothing is loaded now, the object already holds that data.
 */
export const watchImportedSource = (
  kind: PipelineKind,
  id: string,
  watch: SourceWatch,
  filter: IngestFilter | undefined,
) =>
  api.put(path(kind, id, 'watch'), {
    ...watch,
    load_existing: false,
    scan_now: false,
    ...(filter ?? {}),
  });
export const detachWatch = (kind: PipelineKind, id: string) => api.delete(path(kind, id, 'watch'));
export const scanWatch = (kind: PipelineKind, id: string) =>
  api.post(path(kind, id, 'watch/scan'), {});

/** Starts the facts, cards, 360 and cohorts refresh of one object; answers the job's id. */
export const refreshInsights = (kind: PipelineKind, id: string) =>
  api.post<{ task_id: string }>(path(kind, id, 'refresh'), {});

/** The row filter applied to every later append of the object. */
export const saveIngestFilter = (kind: PipelineKind, id: string, filter: IngestFilter) =>
  api.put<IngestFilter>(path(kind, id, 'ingest-filter'), filter);

/** The saved filter, or null when the object has none (no conditions, or nothing stored). */
export const ingestFilterQuery = (kind: PipelineKind, id: string) =>
  queryOptions({
    queryKey: foundryKeys.ingestFilter(kind, id),
    queryFn: async ({ signal }): Promise<IngestFilter | null> => {
      try {
        const saved = await api.get<Partial<IngestFilter> | null>(
          path(kind, id, 'ingest-filter'),
          undefined,
          { signal },
        );
        const filters = saved?.filters ?? [];
        return filters.length === 0 ? null : { filters, logic: saved?.logic ?? 'AND' };
      } catch (error) {
        if (error instanceof ApiError && error.status === 404) return null;
        throw error;
      }
    },
  });
