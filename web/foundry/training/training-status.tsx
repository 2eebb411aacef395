import { useQuery } from '@tanstack/react-query';
import { Link } from 'react-router-dom';

import { formatRelative } from '../../core/format/date';
import { useIsViewOnly } from '../../core/permissions/permissions';
import { Button } from '../../core/ui/button';
import { ProgressBar } from '../../core/ui/progress-bar';
import { trainingInProgress, trainingStatusQuery } from '../api/training';
import { remainingText, trainingBadge } from './training-texts';
import { useDeepTraining } from './use-deep-training';

import './training.css';

const JOB_PAGE = '/foundry/jobs';

/** "Training: <value>", toned by how the last run went. */
export function TrainingBadge() {
  const training = useQuery(trainingStatusQuery());
  const { value, tone } = trainingBadge(training.data);
  const last = training.data?.last_trained_at;
  const tooltip =
    last === null || last === undefined || last === ''
      ? 'Not trained yet'
      : `Last trained ${formatRelative(last)}`;
  return (
    <span className={`vl-badge vl-badge--${tone} training-badge`} title={tooltip}>
      {`Training: ${value}`}
    </span>
  );
}

/** The progress of a queued or running training, or what became of a failed one. */
export function TrainingPanel() {
  const training = useQuery(trainingStatusQuery());
  const viewOnly = useIsViewOnly();
  const retry = useDeepTraining();
  const data = training.data;
  if (data === undefined) return null;
  const status = data.status ?? '';

  if (trainingInProgress(status)) {
    const percent = Math.round(data.percent ?? 0);
    const stage = data.stage ?? '';
    const left = remainingText(data);
    const jobId = data.job_id ?? '';
    return (
      <section className="training-panel" aria-label="Training">
        <strong>Training</strong>
        <ProgressBar value={percent} tone="warning" aria-label="Training progress" />
        <span className="training-panel__percent">{`${percent}%`}</span>
        <span className="training-panel__stage" title={stage}>
          {stage === '' ? 'Queued' : stage}
        </span>
        {left !== null && <span className="training-panel__left">{left}</span>}
        {jobId !== '' && (
          <Link className="vl-button vl-button--ghost vl-button--sm" to={JOB_PAGE}>
            View job
          </Link>
        )}
      </section>
    );
  }

  if (status === 'FAILED' || status === 'FAILURE') {
    const error = data.error ?? '';
    return (
      <section className="training-panel training-panel--failed" aria-label="Training failed">
        <strong>Training failed</strong>
        <span className="training-panel__error">
          {error === '' ? 'No error was recorded.' : error}
        </span>
        <Link className="vl-button vl-button--ghost vl-button--sm" to={JOB_PAGE}>
          Job details
        </Link>
        {!viewOnly && (
          <Button
            size="sm"
            loading={retry.isPending}
            onClick={() => {
              retry.mutate();
            }}
          >
            Retry training
          </Button>
        )}
      </section>
    );
  }
  return null;
}
