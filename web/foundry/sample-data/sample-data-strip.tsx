import { useState } from 'react';

import { formatCount } from '../../core/format/number';
import { RequirePerm } from '../../core/permissions/require-perm';
import { errorMessage } from '../../core/ui/boxes';
import { Button } from '../../core/ui/button';
import { ConfirmDialog } from '../../core/ui/confirm-dialog';
import { toast } from '../../core/ui/ui-store';
import type { SampleData, SampleObject } from './api/sample-data';
import { SampleProgress } from './sample-progress';
import { useRemoveSampleData } from './use-sample-data';

import './sample-data.css';

/** "Accounts 200 · Contacts 812" */
function objectsText(objects: SampleObject[]): string {
  return objects.map((one) => `${one.display_name} ${formatCount(one.row_count)}`).join(' · ');
}

function CreatedSummary({ sample }: { sample: SampleData }) {
  const { entities, series } = sample.created;
  return (
    <dl className="sample-data__created">
      {entities.length > 0 && (
        <div>
          <dt>Entities</dt>
          <dd>{objectsText(entities)}</dd>
        </div>
      )}
      {series.length > 0 && (
        <div>
          <dt>Time series</dt>
          <dd>{objectsText(series)}</dd>
        </div>
      )}
    </dl>
  );
}

function RemoveSampleData() {
  const [confirming, setConfirming] = useState(false);
  const remove = useRemoveSampleData();
  const close = () => {
    setConfirming(false);
  };
  return (
    <RequirePerm perm="ENTITY_DELETE">
      <RequirePerm perm="FOUNDRY_DELETE">
        <Button
          onClick={() => {
            setConfirming(true);
          }}
        >
          Remove sample data
        </Button>
        <ConfirmDialog
          open={confirming}
          title="Remove sample data"
          message="Delete the entities, time series, lookups and files the sample data added, and the example team members who have not signed in? Everything else stays. This can't be undone."
          confirmLabel="Remove"
          danger
          loading={remove.isPending}
          onCancel={close}
          onConfirm={() => {
            remove.mutate(undefined, {
              onSuccess: close,
              onError: (error) => {
                close();
                toast.error('Could not remove the sample data', errorMessage(error));
              },
            });
          }}
        />
      </RequirePerm>
    </RequirePerm>
  );
}

/**
 * Above a list that holds entities: says the sample data is there and offers to remove it, and follows
 * a removal (or a load another session started) while it runs.
 */
export function SampleDataStrip({
  sample,
  hasEntities,
}: {
  sample: SampleData | undefined;
  hasEntities: boolean;
}) {
  if (sample === undefined) return null;
  switch (sample.state) {
    // A failed job leaves nothing of the sample behind (what it could not remove keeps the state
    // "loaded"): entities listed beside "failed" are the user's own, and the empty list's panel tells of
    // the failure.
    case 'none':
    case 'failed':
      return null;
    case 'loading':
      // An empty list follows the load in its own panel.
      return hasEntities ? (
        <section className="sample-data sample-data--strip" aria-label="Sample data">
          <SampleProgress jobId={sample.job} label="Loading sample data…" />
        </section>
      ) : null;
    case 'removing':
      return (
        <section className="sample-data sample-data--strip" aria-label="Sample data">
          <SampleProgress jobId={sample.job} label="Removing sample data…" />
        </section>
      );
    case 'loaded':
      return (
        <section className="sample-data sample-data--strip" aria-label="Sample data">
          <div className="sample-data__text">
            <strong>This workspace holds sample data.</strong>
            <CreatedSummary sample={sample} />
          </div>
          <RemoveSampleData />
        </section>
      );
  }
}
