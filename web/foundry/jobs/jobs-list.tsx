import { useQuery } from '@tanstack/react-query';
import { ArrowDown, ArrowUp } from 'lucide-react';
import { useState } from 'react';

import { formatDateTime, formatRelative, parseDate } from '../../core/format/date';
import { useIsViewOnly } from '../../core/permissions/permissions';
import { EmptyState, ErrorBox, LoadingBox } from '../../core/ui/boxes';
import { Button } from '../../core/ui/button';
import { ConfirmDialog } from '../../core/ui/confirm-dialog';
import { OffsetPaginationBar } from '../../core/ui/offset-pagination-bar';
import { ProgressBar } from '../../core/ui/progress-bar';
import { SearchBox } from '../../core/ui/search-box';
import { SegmentedControl } from '../../core/ui/segmented-control';
import { StatusText } from '../../core/ui/status-text';
import { useSettledSearch } from '../../core/ui/use-settled-search';
import { isFailed, isRunning, JOBS_PAGE_SIZE, jobsQuery, type Job } from '../api/jobs';
import type { JobOrdering, JobStatusFilter } from '../api/keys';
import { jobLabel, useDeleteJob, useRetryJob, type BackToTop } from './job-actions';
import { JobDetailsDialog } from './job-details-dialog';
import { durationText, rawResult, resultSummary } from './job-texts';

const SEARCH_PAUSE_MS = 250;
const NEWEST_FIRST: JobOrdering = '-date_created';

const STATUSES: readonly { value: JobStatusFilter; label: string }[] = [
  { value: '', label: 'All' },
  { value: 'PENDING,STARTED', label: 'Running' },
  { value: 'FAILURE', label: 'Failed' },
  { value: 'SUCCESS', label: 'Succeeded' },
];

function StatusCell({ job }: { job: Job }) {
  if (!isRunning(job.status)) return <StatusText status={job.status} />;
  const percent = job.progress?.percent;
  const known = typeof percent === 'number' && Number.isFinite(percent);
  return (
    <div className="jobs-status" title={job.progress?.message ?? undefined}>
      <StatusText status={job.status} />
      {known ? (
        <span className="jobs-status__progress">
          <ProgressBar value={percent} aria-label="Progress" />
          <span>{`${Math.round(percent)}%`}</span>
        </span>
      ) : (
        <div className="jobs-status__indeterminate" role="progressbar" aria-label="Progress">
          <span />
        </div>
      )}
    </div>
  );
}

/** Running: the time since the job was created, still counting; else what the server measured. */
function durationOf(job: Job, now: number): string {
  if (!isRunning(job.status)) return durationText(job.duration_s);
  const created = parseDate(job.date_created);
  if (created === null) return '—';
  return `${durationText(Math.max(0, (now - created.getTime()) / 1000))}…`;
}

interface JobRowProps {
  job: Job;
  now: number;
  mayChange: boolean;
  backToTop: BackToTop;
  onView: () => void;
  onDelete: () => void;
}

function JobRow({ job, now, mayChange, backToTop, onView, onDelete }: JobRowProps) {
  const retry = useRetryJob(backToTop);
  const failed = isFailed(job.status);
  const running = isRunning(job.status);
  const label = jobLabel(job);
  return (
    <tr className={failed ? 'jobs-table__row is-failed' : 'jobs-table__row'}>
      <td>
        <span className="jobs-task">{label}</span>
        {job.object !== null && job.object !== undefined && job.object !== '' && (
          <span className="jobs-sub">{job.object}</span>
        )}
        {label !== job.task_name && <span className="jobs-raw">{job.task_name}</span>}
      </td>
      <td>
        <span
          className={failed ? 'jobs-result is-failed' : 'jobs-result'}
          title={failed ? (job.error ?? undefined) : rawResult(job.result)}
        >
          {resultSummary(job)}
        </span>
      </td>
      <td>
        <StatusCell job={job} />
      </td>
      <td>
        <span title={formatDateTime(job.date_created)}>{formatRelative(job.date_created)}</span>
      </td>
      <td>{durationOf(job, now)}</td>
      <td>
        <div className="jobs-actions">
          <Button size="sm" variant="ghost" onClick={onView}>
            View
          </Button>
          {mayChange && job.retryable === true && (
            <Button
              size="sm"
              loading={retry.isPending}
              onClick={() => {
                retry.mutate(job);
              }}
            >
              {failed ? 'Retry' : 'Run again'}
            </Button>
          )}
          {mayChange && (
            <Button size="sm" variant="ghost" disabled={running} onClick={onDelete}>
              Delete
            </Button>
          )}
        </div>
      </td>
    </tr>
  );
}

/** Every background job of the workspace, newest first, ten a page. */
export function JobsList() {
  const viewOnly = useIsViewOnly();
  const [status, setStatus] = useState<JobStatusFilter>('');
  const [page, setPage] = useState(1);
  const { typed, setTyped, search } = useSettledSearch(SEARCH_PAUSE_MS, () => {
    setPage(1);
  });
  const [ordering, setOrdering] = useState<JobOrdering>(NEWEST_FIRST);
  const [viewing, setViewing] = useState<Job | null>(null);
  const [deleting, setDeleting] = useState<Job | null>(null);
  const jobs = useQuery(jobsQuery({ search, page, ordering, status }));
  const removal = useDeleteJob(() => {
    setDeleting(null);
    // The last job of a later page is gone: show the page before it.
    if (jobs.data?.results.length === 1 && page > 1) setPage(page - 1);
  });

  const backToTop = () => {
    setOrdering(NEWEST_FIRST);
    setPage(1);
  };

  let body;
  if (jobs.isPending) body = <LoadingBox />;
  else if (jobs.isError) {
    body = (
      <ErrorBox
        error={jobs.error}
        onRetry={() => {
          void jobs.refetch();
        }}
      />
    );
  } else if (jobs.data.results.length === 0) {
    body =
      search === '' && status === '' ? (
        <EmptyState
          title="No jobs yet"
          message="Uploads, appends, syncs, refreshes and training runs appear here."
        />
      ) : (
        <EmptyState title="No jobs match" message="Try another search or status." />
      );
  } else {
    const newestFirst = ordering === NEWEST_FIRST;
    // Running durations count up to the latest read, which comes every few seconds while they run.
    const now = jobs.dataUpdatedAt;
    body = (
      <>
        <div className="entity-table__scroll">
          <table
            className={
              jobs.isPlaceholderData
                ? 'entity-table jobs-table is-stale'
                : 'entity-table jobs-table'
            }
            aria-label="Jobs"
            aria-busy={jobs.isPlaceholderData || undefined}
          >
            <thead>
              <tr>
                <th scope="col">Task Name</th>
                <th scope="col">Result</th>
                <th scope="col">Status</th>
                <th scope="col" aria-sort={newestFirst ? 'descending' : 'ascending'}>
                  <button
                    type="button"
                    className="entity-table__sort"
                    onClick={() => {
                      setOrdering(newestFirst ? 'date_created' : NEWEST_FIRST);
                      setPage(1);
                    }}
                  >
                    Created On
                    {newestFirst ? (
                      <ArrowDown size={14} aria-hidden="true" />
                    ) : (
                      <ArrowUp size={14} aria-hidden="true" />
                    )}
                  </button>
                </th>
                <th scope="col">Duration</th>
                <th scope="col">Actions</th>
              </tr>
            </thead>
            <tbody>
              {jobs.data.results.map((job) => (
                <JobRow
                  key={job.task_id}
                  job={job}
                  now={now}
                  mayChange={!viewOnly}
                  backToTop={backToTop}
                  onView={() => {
                    setViewing(job);
                  }}
                  onDelete={() => {
                    setDeleting(job);
                  }}
                />
              ))}
            </tbody>
          </table>
        </div>
        <OffsetPaginationBar
          offset={(page - 1) * JOBS_PAGE_SIZE}
          limit={JOBS_PAGE_SIZE}
          total={jobs.data.count}
          onChange={(offset) => {
            setPage(Math.floor(offset / JOBS_PAGE_SIZE) + 1);
          }}
        />
      </>
    );
  }

  return (
    <div className="jobs-list">
      <div className="jobs-list__toolbar">
        <SearchBox value={typed} onChange={setTyped} label="Search jobs" />
        <SegmentedControl
          options={STATUSES}
          value={status}
          aria-label="Status"
          onChange={(next) => {
            setStatus(next);
            setPage(1);
          }}
        />
      </div>
      {body}
      {viewing !== null && (
        <JobDetailsDialog
          job={viewing}
          backToTop={backToTop}
          onClose={() => {
            setViewing(null);
          }}
        />
      )}
      <ConfirmDialog
        open={deleting !== null}
        title="Delete job"
        message={
          deleting === null
            ? ''
            : `Delete the ${deleting.status} record of ${jobLabel(deleting)}? This only removes it from the job list.`
        }
        confirmLabel="Delete"
        danger
        loading={removal.isPending}
        onCancel={() => {
          setDeleting(null);
        }}
        onConfirm={() => {
          if (deleting !== null) removal.mutate(deleting);
        }}
      />
    </div>
  );
}
