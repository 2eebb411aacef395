import { QueryClient } from '@tanstack/react-query';

import { useSessionStore } from '../session/session-store';
import type { UserId } from './viewing-as-store';

export const CACHE_FRESH_MS = 60_000;

/**
 * Empties the cache whenever the signed-in user's id changes, sign-out included, so nobody ever sees
 * data fetched for someone else. Returns the unsubscribe function.
 */
export function clearCacheOnUserChange(client: QueryClient): () => void {
  let current: UserId | undefined = useSessionStore.getState().user?.id;
  return useSessionStore.subscribe((state) => {
    const next = state.user?.id;
    if (next === current) return;
    current = next;
    client.clear();
  });
}

/** The one server-state cache of the front-end, with its defaults; modules override per query. */
export function createQueryClient(): QueryClient {
  const client = new QueryClient({
    defaultOptions: {
      queries: {
        staleTime: CACHE_FRESH_MS,
        retry: 1,
        refetchOnWindowFocus: false,
      },
    },
  });
  // Lives as long as the client, which lives as long as the page.
  clearCacheOnUserChange(client);
  return client;
}
