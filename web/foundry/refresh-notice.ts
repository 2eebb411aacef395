import type { QueryClient } from '@tanstack/react-query';

import { toast } from '../core/ui/ui-store';

/**
 * After a change that started the background refresh (facts, cards, 360 records, cohorts): says so,
 * and makes the pipeline status and the job list look again. Without a refresh job it does nothing.
 */
export function showRefreshNotice(queryClient: QueryClient, refreshJob?: string | null): void {
  if (refreshJob === undefined || refreshJob === null || refreshJob === '') return;
  toast.info(
    'Refreshing insights…',
    'Facts, cards, 360 and cohorts update in the background (Foundry → Job).',
  );
  void queryClient.invalidateQueries({ queryKey: ['pipeline-status'] });
  void queryClient.invalidateQueries({ queryKey: ['jobs'] });
}
