import { Database } from 'lucide-react';

import { RequirePerm } from '../../core/permissions/require-perm';
import { errorMessage } from '../../core/ui/boxes';
import { Button } from '../../core/ui/button';
import type { SampleData } from './api/sample-data';
import { FailedNote } from './failed-note';
import { SampleProgress } from './sample-progress';
import { useLoadSampleData } from './use-sample-data';

import './sample-data.css';

const WHAT_IT_HOLDS =
  'Explore with a sample customer-success workspace: accounts with their contacts and product users, a year of daily usage, support tickets, NPS responses, renewals and activities.';

/** In a workspace without entities: loads the sample data, and follows the load until it ends. */
export function SampleDataPanel({ sample }: { sample: SampleData | undefined }) {
  const load = useLoadSampleData();
  if (sample === undefined || sample.state === 'loaded' || sample.state === 'removing') return null;

  if (sample.state === 'loading') {
    return (
      <section className="sample-data" aria-label="Sample data">
        <SampleProgress jobId={sample.job} label="Loading sample data…" />
      </section>
    );
  }

  const refusal = load.isError ? errorMessage(load.error) : (sample.reason ?? '');
  return (
    <section className="sample-data" aria-label="Sample data">
      <Database size={20} aria-hidden="true" className="sample-data__icon" />
      <p className="sample-data__text">{WHAT_IT_HOLDS}</p>
      {sample.state === 'failed' && <FailedNote />}
      {/* The load makes entities and series and invites the sample team: it needs every one of those rights. */}
      <RequirePerm perm="ENTITY_CREATE">
        <RequirePerm perm="FOUNDRY_CREATE">
          <RequirePerm perm="INVITES_CREATE">
            <Button
              variant="primary"
              loading={load.isPending}
              disabled={!sample.can_load}
              onClick={() => {
                load.mutate();
              }}
            >
              Load sample data
            </Button>
          </RequirePerm>
        </RequirePerm>
      </RequirePerm>
      {refusal !== '' && (
        <p className="sample-data__refusal" role="alert">
          {refusal}
        </p>
      )}
    </section>
  );
}
