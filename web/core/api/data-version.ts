import { useQuery, useQueryClient, type Query, type QueryKey } from '@tanstack/react-query';
import { useEffect, useRef, useSyncExternalStore } from 'react';

import { api } from './request';

export const DATA_VERSION_KEY = ['__data-version'] as const;
export const DATA_VERSION_BUSY_MS = 5_000;
export const DATA_VERSION_IDLE_MS = 20_000;

/** Families refetched when the server's data changes: the key's first element equals one of these. */
export const DATA_VERSION_FAMILIES: ReadonlySet<string> = new Set([
  'card-data',
  'cards',
  'boards',
  'board',
  'entities',
  'entity',
  'foundry',
  'foundry-list',
  'foundry-detail',
  'foundry-preview',
  'cohorts',
  'relevancy',
  'widgets',
  'seeds',
  'seed-progress',
  'seed-progress-item',
  'seed-suggestions',
  'scorecards',
  'scorecard-result',
  'optmly',
  'maturity-matrix',
  'maturity-tree',
  'notifications',
  'alerts',
  'jobs',
  'job-schedules',
  'training-status',
  'pipeline-status',
  'calendar-events',
  'customers',
  'global-search',
  'field-values',
  'tasks',
]);

/** ... or begins with one of these. */
export const DATA_VERSION_PREFIXES: readonly string[] = [
  'v360',
  'entity-',
  'card',
  'seed',
  'cohort',
  'scorecard',
  'focus',
  'home-',
  'metric',
  'insight',
];

export interface DataVersion {
  version?: string | null;
  running?: number | null;
}

export function followsDataVersion(key: QueryKey): boolean {
  const [family] = key;
  if (typeof family !== 'string') return false;
  return (
    DATA_VERSION_FAMILIES.has(family) ||
    DATA_VERSION_PREFIXES.some((prefix) => family.startsWith(prefix))
  );
}

function subscribeToVisibility(onChange: () => void): () => void {
  document.addEventListener('visibilitychange', onChange);
  return () => {
    document.removeEventListener('visibilitychange', onChange);
  };
}

function pageVisible(): boolean {
  return document.visibilityState !== 'hidden';
}

export function usePageVisible(): boolean {
  return useSyncExternalStore(subscribeToVisibility, pageVisible);
}

function pollInterval(query: Query<DataVersion, Error, DataVersion, readonly string[]>): number {
  return (query.state.data?.running ?? 0) > 0 ? DATA_VERSION_BUSY_MS : DATA_VERSION_IDLE_MS;
}

/**
 * Polls the workspace's data version and, when it moves, refetches every shown query of the families
 * that background work can change. Mount once, inside the signed-in layout.
 */
export function useDataVersionWatcher(): void {
  const client = useQueryClient();
  const visible = usePageVisible();
  const { data } = useQuery({
    queryKey: DATA_VERSION_KEY,
    queryFn: ({ signal }) =>
      api.get<DataVersion>('ds_services/data-version', undefined, { signal }),
    enabled: visible,
    refetchInterval: pollInterval,
    refetchIntervalInBackground: false,
    retry: false,
  });
  const seen = useRef<string | null>(null);

  const version = data?.version;
  useEffect(() => {
    if (typeof version !== 'string' || version === '') return;
    const previous = seen.current;
    seen.current = version;
    if (previous === null || previous === version) return;
    void client.invalidateQueries({ predicate: (query) => followsDataVersion(query.queryKey) });
  }, [client, version]);
}

export function DataVersionWatcher(): null {
  useDataVersionWatcher();
  return null;
}
