import { useQuery } from '@tanstack/react-query';
import { useId } from 'react';

import { ErrorBox, LoadingBox } from '../../../core/ui/boxes';
import type { Entity } from '../../api/entities';
import { hierarchyMapQuery } from '../../api/hierarchy';
import { RecordOwners } from './record-owners';
import { RelationshipMap } from './relationship-map';
import { RollupFields } from './rollup-fields';

/** The entity among its parents and children, where its owners come from, and its rollups. */
export function HierarchyTab({ entity }: { entity: Entity }) {
  const map = useQuery(hierarchyMapQuery());
  const headingId = useId();
  if (map.isPending) return <LoadingBox />;
  if (map.isError) {
    return (
      <ErrorBox
        error={map.error}
        onRetry={() => {
          void map.refetch();
        }}
      />
    );
  }
  return (
    <div className="hierarchy">
      <section className="entity-detail__panel" aria-labelledby={headingId}>
        <h3 id={headingId}>Relationship map</h3>
        <p className="entity-detail__quiet">
          Parent objects on the left, child objects and time series on the right. Click an entity to
          open it.
        </p>
        <RelationshipMap entityId={entity.id} map={map.data} />
      </section>
      <RecordOwners entityId={entity.id} map={map.data} />
      <RollupFields entityId={entity.id} columns={entity.columns} />
    </div>
  );
}
