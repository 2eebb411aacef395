import { CircleCheck } from 'lucide-react';

import type { WorkspaceJob } from '../../api/local-api';
import { Spinner } from '../../ui/spinner';

function Working() {
  return (
    <span className="vl-creation-progress__icon" role="img" aria-label="In progress">
      <Spinner />
    </span>
  );
}

function Done() {
  return (
    <span className="vl-creation-progress__icon is-done" role="img" aria-label="Done">
      <CircleCheck size={16} aria-hidden="true" />
    </span>
  );
}

/** The steps the server has reported so far; only the newest can still be running. */
export function CreationProgress({ job }: { job: WorkspaceJob | null }) {
  const steps = job?.steps ?? [];
  return (
    <div className="vl-creation-progress" role="status" aria-label="Provisioning progress">
      {steps.length === 0 ? (
        <p className="vl-creation-progress__line">
          <Working />
          Starting provisioning…
        </p>
      ) : (
        <ol className="vl-creation-progress__steps">
          {steps.map((step, index) => (
            // Steps are only ever appended, so the position is a stable key.
            <li key={index} className="vl-creation-progress__line">
              {index === steps.length - 1 && job?.status === 'running' ? <Working /> : <Done />}
              {step.message}
            </li>
          ))}
        </ol>
      )}
    </div>
  );
}
