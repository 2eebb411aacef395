import { Link } from 'react-router-dom';

import { pipelineChip } from './status-chip';
import { useObjectPipeline } from './use-object-pipeline';

import './pipeline.css';

const JOB_PAGE = '/foundry/jobs';

/** The status chip of an entity or time series; nothing when there is nothing to say. */
export function PipelineChip({ objectId }: { objectId: string }) {
  const { pipeline, readAt } = useObjectPipeline(objectId);
  const chip = pipelineChip(pipeline, new Date(readAt));
  if (chip === null) return null;
  const className = `vl-badge vl-badge--${chip.tone} pipeline-chip`;
  // A failure leads to the Job page, where the run can be retried.
  return chip.opensJobs ? (
    <Link className={className} to={JOB_PAGE} title={chip.tooltip}>
      {chip.label}
    </Link>
  ) : (
    <span className={className} title={chip.tooltip}>
      {chip.label}
    </span>
  );
}
