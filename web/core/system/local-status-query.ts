import { queryOptions } from '@tanstack/react-query';

import { fetchLocalStatus } from '../api/local-api';

export const LOCAL_STATUS_REFRESH_MS = 20_000;

/** The API server's report of its own set-up, kept current while a screen shows it. */
export function localStatusQuery() {
  return queryOptions({
    queryKey: ['local-status'] as const,
    queryFn: ({ signal }) => fetchLocalStatus(signal),
    refetchInterval: LOCAL_STATUS_REFRESH_MS,
  });
}
