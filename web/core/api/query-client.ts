import { QueryClient } from '@tanstack/react-query';

import { useSessionStore } from '../session/session-store';
import type { UserId } from './viewing-as-store';

export const CACHE_FRESH_MS = 60_000;

/**
 * Empties the cache whenever the signed-in (workspace, user) pair changes, sign-out included, so nobody
 * ever sees data fetched for someone else. Workspaces number their users independently: the same id in
 * another workspace is another person. Returns the unsubscribe function.
 */
export function clearCacheOnUserChange(client: QueryClient): () => void {
  const initial = useSessionStore.getState();
  let workspace = initial.workspace;
  let user: UserId | undefined = initial.user?.id;
  return useSessionStore.subscribe((state) => {
    const nextUser = state.user?.id;
    // The workspace is kept after sign-out: only a signed-in user's workspace tells.
    const nextWorkspace = nextUser === undefined ? workspace : state.workspace;
    if (nextUser === user && nextWorkspace === workspace) return;
    user = nextUser;
    workspace = nextWorkspace;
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
