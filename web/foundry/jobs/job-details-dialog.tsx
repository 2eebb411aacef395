import { useQuery } from '@tanstack/react-query';

import { formatDateTime } from '../../core/format/date';
import { useIsViewOnly } from '../../core/permissions/permissions';
import { errorMessage } from '../../core/ui/boxes';
import { Button } from '../../core/ui/button';
import { Dialog } from '../../core/ui/dialog';
import { KeyValueList } from '../../core/ui/key-value-list';
import { StatusText } from '../../core/ui/status-text';
import { isFailed, jobRecordQuery, type Job } from '../api/jobs';
import { jobLabel, useResumeJob, useRetryJob, type BackToTop } from './job-actions';
import { durationText, prettyResult, rawResult, resumePoint, storedRecordTexts } from './job-texts';

export interface JobDetailsDialogProps {
  job: Job;
  onClose: () => void;
  backToTop: BackToTop;
}

/** Everything known about one job, with its stored record, and how to run it again. */
export function JobDetailsDialog({ job, onClose, backToTop }: JobDetailsDialogProps) {
  const viewOnly = useIsViewOnly();
  const record = useQuery(jobRecordQuery(job.task_id));
  const retry = useRetryJob(backToTop, onClose);
  const resume = useResumeJob(backToTop, onClose);
  const stored = storedRecordTexts(record.data);
  const failed = isFailed(job.status);
  const result = stored.result ?? rawResult(job.result);
  const stage = resumePoint(job, result);
  const label = jobLabel(job);
  const error = job.error ?? '';

  const footer =
    job.retryable === true && !viewOnly ? (
      <>
        <Button variant="ghost" onClick={onClose}>
          Close
        </Button>
        <Button
          loading={retry.isPending}
          onClick={() => {
            retry.mutate(job);
          }}
        >
          {failed ? 'Retry' : 'Run again'}
        </Button>
        {stage !== null && (
          <span title={`Skip the steps that finished and start at "${stage}"`}>
            <Button
              variant="primary"
              loading={resume.isPending}
              onClick={() => {
                resume.mutate({ job, stage });
              }}
            >
              Resume from failed step
            </Button>
          </span>
        )}
      </>
    ) : (
      <Button variant="ghost" onClick={onClose}>
        Close
      </Button>
    );

  return (
    <Dialog open onClose={onClose} size="lg" title="Job details" footer={footer}>
      <div className="job-details">
        <KeyValueList
          items={[
            {
              label: 'Task',
              value: (
                <>
                  {label}
                  {label !== job.task_name && <span className="jobs-raw">{job.task_name}</span>}
                </>
              ),
            },
            { label: 'Object', value: job.object },
            { label: 'Task ID', value: job.task_id },
            { label: 'Status', value: <StatusText status={job.status} /> },
            { label: 'Created', value: formatDateTime(job.date_created) },
            {
              label: 'Finished',
              value:
                job.date_done === null || job.date_done === undefined
                  ? '—'
                  : formatDateTime(job.date_done),
            },
            { label: 'Duration', value: durationText(job.duration_s) },
          ]}
        />
        {failed && error !== '' && <p className="job-details__error">{error}</p>}
        {record.isError && (
          <p className="job-details__error">{`Couldn't load the stored record: ${errorMessage(record.error)}`}</p>
        )}
        <h3 className="job-details__heading">Result</h3>
        <pre className="job-details__code">{prettyResult(result)}</pre>
        {failed && stored.traceback !== null && (
          <details className="job-details__traceback">
            <summary>Traceback</summary>
            <pre className="job-details__code">{stored.traceback}</pre>
          </details>
        )}
      </div>
    </Dialog>
  );
}
