import { useMutation, useQueryClient } from '@tanstack/react-query';
import { useId } from 'react';

import { RequirePerm } from '../../../core/permissions/require-perm';
import { Badge } from '../../../core/ui/badge';
import { errorMessage } from '../../../core/ui/boxes';
import { Button } from '../../../core/ui/button';
import { toast } from '../../../core/ui/ui-store';
import { entityKeys, type EntityColumn } from '../../api/entities';
import { recomputeRollups } from '../../api/hierarchy';
import { rollupsIn } from '../formula/blocks';
import { reloadSoon } from './reload-soon';

/** The columns whose formula aggregates linked records, with a way to recompute them now. */
export function RollupFields({
  entityId,
  columns,
}: {
  entityId: string;
  columns: readonly EntityColumn[];
}) {
  const queryClient = useQueryClient();
  const headingId = useId();
  const recompute = useMutation({
    mutationFn: () => recomputeRollups(entityId),
    onSuccess: () => {
      toast.success('Rollups are being recomputed', 'Foundry → Job shows the result.');
      reloadSoon(queryClient, entityKeys.preview(entityId));
    },
    onError: (error) => {
      toast.error('Could not queue the recompute', errorMessage(error));
    },
  });
  const rollupColumns = columns.filter((column) => rollupsIn(column.expression_blocks).length > 0);
  if (rollupColumns.length === 0) return null;

  return (
    <section className="entity-detail__panel" aria-labelledby={headingId}>
      <div className="entity-detail__panel-head">
        <h3 id={headingId}>Rollup fields</h3>
        <RequirePerm perm="ENTITY_EDIT">
          <Button
            size="sm"
            loading={recompute.isPending}
            onClick={() => {
              recompute.mutate();
            }}
          >
            Recompute now
          </Button>
        </RequirePerm>
      </div>
      <p className="entity-detail__quiet">
        ROLLUP formulas aggregate a linked object per record. They recompute automatically when that
        object is re-loaded.
      </p>
      <ul className="entity-detail__tags" aria-label="Rollup fields">
        {rollupColumns.map((column) => (
          <li key={column.column_id ?? column.name}>
            <Badge tone="accent">{column.display_name}</Badge>
          </li>
        ))}
      </ul>
    </section>
  );
}
