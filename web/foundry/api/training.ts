import { queryOptions } from '@tanstack/react-query';

import { api } from '../../core/api/request';
import { foundryKeys } from './keys';

/**
 * The latest training run: `status` is "IN_PROGRESS", "PENDING", "STARTED", "RUNNING", "SUCCESS",
 * "FAILED", "FAILURE" or empty before the first run.
 */
export interface TrainingStatus {
  status?: string | null;
  percent?: number | null;
  stage?: string | null;
  remaining_seconds?: number | null;
  estimated_seconds?: number | null;
  /** How many earlier runs the estimates are drawn from. */
  history_runs?: number | null;
  job_id?: string | null;
  last_trained_at?: string | null;
  error?: string | null;
}

/** The sources a quick run would rebuild: those changed since they were last built. */
export interface QuickTrainingPlan {
  objects: { name: string }[];
  estimated_seconds?: number | null;
}

export interface QuickRunAnswer {
  /** The jobs queued, as a list or a count. */
  jobs?: unknown[] | number | null;
  message?: string | null;
}

const QUEUED_STATES = new Set(['IN_PROGRESS', 'PENDING']);
const RUNNING_STATES = new Set(['IN_PROGRESS', 'PENDING', 'STARTED', 'RUNNING']);

/** The states that draw the progress panel and make the status poll fast. */
export function trainingInProgress(status: string | null | undefined): boolean {
  return QUEUED_STATES.has(status ?? '');
}

/** Every state of a run that has not finished. */
export function trainingRunning(status: string | null | undefined): boolean {
  return RUNNING_STATES.has(status ?? '');
}

export const trainingStatusQuery = () =>
  queryOptions({
    queryKey: foundryKeys.trainingStatus(),
    queryFn: ({ signal }) => api.get<TrainingStatus>('ds_services/train/', undefined, { signal }),
    refetchInterval: (query) => (trainingInProgress(query.state.data?.status) ? 2500 : 15_000),
  });

export const quickTrainingPlanQuery = () =>
  queryOptions({
    queryKey: foundryKeys.quickTrainingPlan(),
    queryFn: ({ signal }) =>
      api.get<QuickTrainingPlan>('foundry/pipeline/training/quick', undefined, { signal }),
    // Read afresh each time the dialog opens: what changed is the whole point.
    staleTime: 0,
    retry: false,
  });

export const startDeepTraining = () => api.post('ds_services/train/', {});
export const startQuickRun = () => api.post<QuickRunAnswer>('foundry/pipeline/training/quick', {});
