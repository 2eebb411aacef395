import { useMutation, useQuery, useQueryClient, type QueryClient } from '@tanstack/react-query';
import { useEffect, useRef } from 'react';

import { entityKeys } from '../api/entities';
import { foundryKeys } from '../api/keys';
import {
  loadSampleData,
  removeSampleData,
  sampleDataBusy,
  sampleDataQuery,
  type SampleData,
  type SampleDataState,
} from './api/sample-data';

/** The lists a load or a removal changes. */
function invalidateLists(queryClient: QueryClient): void {
  for (const queryKey of [
    entityKeys.all(),
    foundryKeys.module(),
    foundryKeys.pipelineStatus(),
    foundryKeys.jobs(),
  ]) {
    void queryClient.invalidateQueries({ queryKey });
  }
}

/**
 * The workspace's sample data, polled while a job runs. Whenever the state settles on something new
 * (a job ended, here or in another session) the entity and time series lists are read again; a job
 * that ends between two polls still changes the state, so none is missed.
 */
export function useSampleData(): SampleData | undefined {
  const queryClient = useQueryClient();
  const { data } = useQuery(sampleDataQuery());
  const state = data?.state;
  const seen = useRef<SampleDataState | undefined>(undefined);
  useEffect(() => {
    const before = seen.current;
    seen.current = state;
    if (before === undefined || state === undefined || before === state) return;
    if (!sampleDataBusy(state)) invalidateLists(queryClient);
  }, [state, queryClient]);
  return data;
}

/** Starts a load or a removal, and shows it under way until the next poll says otherwise. */
function useSampleJob(start: () => Promise<{ job: string }>, busy: SampleDataState) {
  const queryClient = useQueryClient();
  return useMutation({
    mutationFn: start,
    onSuccess: ({ job }) => {
      queryClient.setQueryData<SampleData>(foundryKeys.sampleData(), (was) =>
        was === undefined ? was : { ...was, state: busy, job },
      );
      void queryClient.invalidateQueries({ queryKey: foundryKeys.jobs() });
    },
    // A refusal may mean someone else's job is running: the state says so.
    onSettled: () => queryClient.invalidateQueries({ queryKey: foundryKeys.sampleData() }),
  });
}

export function useLoadSampleData() {
  return useSampleJob(loadSampleData, 'loading');
}

export function useRemoveSampleData() {
  return useSampleJob(removeSampleData, 'removing');
}
