import { useQuery } from '@tanstack/react-query';

import { ProgressBar } from '../../core/ui/progress-bar';
import { sampleJobProgressQuery } from './api/sample-data';

/** The progress bar of the running load or removal, with the step it has reached. */
export function SampleProgress({ jobId, label }: { jobId: string | null; label: string }) {
  const progress = useQuery({ ...sampleJobProgressQuery(jobId ?? ''), enabled: jobId !== null });
  const percent = Math.round(progress.data?.percent ?? 0);
  const step = progress.data?.message ?? '';
  return (
    <div className="sample-data__progress">
      <ProgressBar value={percent} aria-label={label} />
      <span className="sample-data__percent">{`${percent}%`}</span>
      <span>{label}</span>
      {step !== '' && <span className="sample-data__step">{step}</span>}
    </div>
  );
}
