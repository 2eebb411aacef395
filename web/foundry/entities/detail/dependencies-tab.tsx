import { useQuery } from '@tanstack/react-query';

import { Badge } from '../../../core/ui/badge';
import { ErrorBox, LoadingBox } from '../../../core/ui/boxes';
import { entityDependenciesQuery } from '../../api/entities';
import { DependencyChips } from '../dialogs/dependency-chips';
import { dependencyGroups } from '../dialogs/dependency-groups';

const CHIP_LIMIT = 20;

/** What is built on this entity, by kind. */
export function DependenciesTab({ entityId }: { entityId: string }) {
  const dependencies = useQuery(entityDependenciesQuery(entityId));
  if (dependencies.isPending) return <LoadingBox />;
  if (dependencies.isError) {
    return (
      <ErrorBox
        error={dependencies.error}
        onRetry={() => {
          void dependencies.refetch();
        }}
      />
    );
  }
  const groups = dependencyGroups(dependencies.data);
  if (groups.length === 0) {
    return <p className="entity-detail__quiet">Nothing is built on this entity yet.</p>;
  }
  return (
    <div className="entity-detail__panel">
      {groups.map((group) => (
        <section key={group.kind} className="entity-dependency" aria-label={group.title}>
          <h3>
            {group.title} <Badge>{group.names.length}</Badge>
          </h3>
          <DependencyChips names={group.names} limit={CHIP_LIMIT} />
        </section>
      ))}
    </div>
  );
}
