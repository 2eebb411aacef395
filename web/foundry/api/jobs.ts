import { keepPreviousData, queryOptions } from '@tanstack/react-query';

import { api } from '../../core/api/request';
import { foundryKeys, type JobOrdering, type JobStatusFilter } from './keys';

/** "PENDING", "STARTED", "SUCCESS" or "FAILURE". */
export type JobStatus = string;

export interface JobProgress {
  percent?: number | null;
  message?: string | null;
}

export interface Job {
  task_id: string;
  /** The server's identifier of the task, such as "pipeline.refresh_entity". */
  task_name: string;
  /** The human name of the task. */
  label?: string | null;
  /** What the job worked on. */
  object?: string | null;
  status: JobStatus;
  /** JSON text, or "null". */
  result?: string | null;
  error?: string | null;
  progress?: JobProgress | null;
  date_created: string;
  date_done?: string | null;
  duration_s?: number | null;
  retryable?: boolean;
}

export interface JobPage {
  count: number;
  results: Job[];
}

/** The stored record of a job: a one-row table whose cells are {text}. */
export interface StoredJobRecord {
  headers: string[];
  rows: { text?: string | null }[][];
}

export interface Schedule {
  name: string;
  description?: string | null;
  every_seconds: number;
  enabled: boolean;
  last_run?: string | null;
  last_status?: string | null;
  next_run?: string | null;
}

export interface ScheduleList {
  /** Whether the background scheduler runs in the server process. */
  running: boolean;
  results: Schedule[];
}

export const JOBS_PAGE_SIZE = 10;
const RUNNING_POLL_MS = 2500;
const JOBS_POLL_MS = 10_000;
const SCHEDULES_POLL_MS = 10_000;

const RUNNING = new Set(['PENDING', 'STARTED']);

/** A job, sync or refresh in one of these states has not finished. */
export function isRunning(status: string | null | undefined): boolean {
  return RUNNING.has(status ?? '');
}

export function isFailed(status: string | null | undefined): boolean {
  return status === 'FAILURE' || status === 'FAILED';
}

export interface JobsRequest {
  search: string;
  /** From 1. */
  page: number;
  ordering: JobOrdering;
  status: JobStatusFilter;
}

export const jobsQuery = ({ search, page, ordering, status }: JobsRequest) =>
  queryOptions({
    queryKey: foundryKeys.jobsPage(search, page, ordering, status),
    queryFn: ({ signal }) =>
      api.get<JobPage>(
        'job',
        {
          offset: (page - 1) * JOBS_PAGE_SIZE,
          limit: JOBS_PAGE_SIZE,
          ordering,
          ...(search === '' ? {} : { search }),
          ...(status === '' ? {} : { status }),
        },
        { signal },
      ),
    // The page on screen stays (dimmed) while the next one loads.
    placeholderData: keepPreviousData,
    refetchInterval: (query) =>
      query.state.data?.results.some((job) => isRunning(job.status)) === true
        ? RUNNING_POLL_MS
        : JOBS_POLL_MS,
  });

const jobPath = (taskId: string, rest = '') => `job/${encodeURIComponent(taskId)}${rest}`;

export const jobRecordQuery = (taskId: string) =>
  queryOptions({
    queryKey: foundryKeys.job(taskId),
    queryFn: ({ signal }) => api.get<StoredJobRecord>(jobPath(taskId), undefined, { signal }),
    retry: false,
  });

export const deleteJob = (taskId: string) => api.delete(jobPath(taskId));
export const retryJob = (taskId: string) => api.post(jobPath(taskId, '/retry'), {});
export const resumeJob = (taskId: string) =>
  api.post<{ label?: string | null }>(
    `foundry/pipeline/jobs/${encodeURIComponent(taskId)}/resume`,
    {},
  );

export const schedulesQuery = () =>
  queryOptions({
    queryKey: foundryKeys.schedules(),
    queryFn: ({ signal }) => api.get<ScheduleList>('job/schedules', undefined, { signal }),
    refetchInterval: SCHEDULES_POLL_MS,
  });

const schedulePath = (name: string) => `job/schedules/${encodeURIComponent(name)}`;

export const setScheduleEnabled = (name: string, enabled: boolean) =>
  api.patch<{ results: Schedule[] }>(schedulePath(name), { enabled });
export const runSchedule = (name: string) => api.post(schedulePath(name), {});
