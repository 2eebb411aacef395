import { Link } from 'react-router-dom';

const JOB_PAGE = '/foundry/jobs';

/** The last load or removal failed; the Job tab keeps why. */
export function FailedNote() {
  return (
    <p className="sample-data__failed">
      The last sample data job failed.{' '}
      <Link className="vl-button vl-button--link vl-button--sm" to={JOB_PAGE}>
        Job details
      </Link>
    </p>
  );
}
