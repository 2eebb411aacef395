import type { QueryClient } from '@tanstack/react-query';

import { toast } from '../core/ui/ui-store';
import { foundryKeys } from './api/keys';

/**
 * Tells the user that a change started the background refresh of facts, cards, 360 records and
 * cohorts, and makes the pipeline chips and the Job list look again. Nothing happens without a job.
 */
export function showRefreshNotice(queryClient: QueryClient, refreshJob?: string | null): void {
  if (refreshJob === undefined || refreshJob === null || refreshJob === '') return;
  toast.info(
    'Refreshing insights…',
    'Facts, cards, 360 and cohorts update in the background (Foundry → Job).',
  );
  void queryClient.invalidateQueries({ queryKey: foundryKeys.pipelineStatus() });
  void queryClient.invalidateQueries({ queryKey: foundryKeys.jobs() });
}
