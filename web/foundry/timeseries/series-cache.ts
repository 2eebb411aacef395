import type { QueryClient } from '@tanstack/react-query';

import { foundryKeys, seriesKeys } from '../api/keys';

/**
 * After a change to a series' rows or settings: every page of the list, and what its own page and
 * its append dialog read.
 */
export function invalidateSeries(queryClient: QueryClient, id: string): void {
  for (const queryKey of [
    foundryKeys.module(),
    seriesKeys.detail(id),
    seriesKeys.preview(id),
    seriesKeys.config(id),
    foundryKeys.fieldMapping('foundry', id),
  ]) {
    void queryClient.invalidateQueries({ queryKey });
  }
}
