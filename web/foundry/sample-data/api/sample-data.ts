// The sample data of a workspace: whether it is there, loading it into an empty workspace, removing
// exactly what the load made. Both run as jobs; their progress is read from the Job list.
import { queryOptions } from '@tanstack/react-query';

import { api } from '../../../core/api/request';
import { isRunning, type JobPage, type JobProgress } from '../../api/jobs';
import { foundryKeys } from '../../api/keys';

export type SampleDataState = 'none' | 'loading' | 'loaded' | 'removing' | 'failed';

/** An entity or time series the load made, with the rows it holds now. */
export interface SampleObject {
  id: string;
  display_name: string;
  row_count: number;
}

export interface SampleData {
  state: SampleDataState;
  /** The running load or remove job, else the last one; null before the first. */
  job: string | null;
  can_load: boolean;
  /** Why loading is not possible now; null when it is. */
  reason: string | null;
  loaded_at: string | null;
  accounts: number;
  created: {
    entities: SampleObject[];
    series: SampleObject[];
    lookups: number;
    users: number;
  };
}

const PATH = 'foundry/sample-data';
const BUSY_POLL_MS = 2000;
// Both job kinds hold this; the Job list searches kinds as well as labels.
const JOB_KIND_PART = 'sample_data';

/** A load or a removal is under way. */
export function sampleDataBusy(state: SampleDataState | undefined): boolean {
  return state === 'loading' || state === 'removing';
}

export const sampleDataQuery = () =>
  queryOptions({
    queryKey: foundryKeys.sampleData(),
    queryFn: ({ signal }) => api.get<SampleData>(PATH, undefined, { signal }),
    refetchInterval: (query) => (sampleDataBusy(query.state.data?.state) ? BUSY_POLL_MS : false),
  });

/** How far a running sample data job is, and what it is doing; null once it no longer runs. */
export const sampleJobProgressQuery = (jobId: string) =>
  queryOptions({
    queryKey: foundryKeys.sampleDataJob(jobId),
    queryFn: async ({ signal }): Promise<JobProgress | null> => {
      const page = await api.get<JobPage>(
        'job',
        { search: JOB_KIND_PART, status: 'PENDING,STARTED', ordering: '-date_created' },
        { signal },
      );
      const job = page.results.find((one) => one.task_id === jobId);
      if (job === undefined || !isRunning(job.status)) return null;
      return job.progress ?? {};
    },
    refetchInterval: BUSY_POLL_MS,
  });

/** Starts the load job (202). */
export const loadSampleData = () => api.post<{ job: string }>(PATH, {});

/** Starts the job removing what the load made (202). */
export const removeSampleData = () => api.delete<{ job: string }>(PATH);
