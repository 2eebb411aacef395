import type { QueryClient, QueryKey } from '@tanstack/react-query';

/** How long a queued job gets before its result is read again. */
const RELOAD_DELAY_MS = 2500;

/** Reads `queryKey` again once a job just queued has had a moment to run. */
export function reloadSoon(queryClient: QueryClient, queryKey: QueryKey): void {
  setTimeout(() => {
    void queryClient.invalidateQueries({ queryKey });
  }, RELOAD_DELAY_MS);
}
