import { useQuery } from '@tanstack/react-query';
import { useParams } from 'react-router-dom';

import { usePageTitle } from '../../../core/layout/page-title';
import { useCanDo } from '../../../core/permissions/permissions';
import { RequirePerm } from '../../../core/permissions/require-perm';
import { ErrorBox, LoadingBox } from '../../../core/ui/boxes';
import { entityQuery, type Entity } from '../../api/entities';
import { CantChange } from '../../cant-change';
import { EntityWizard } from './entity-wizard';
import { ENTITY_LIST } from './use-submit-entity';
import { newWorkingCopy, workingCopyOf } from './working-copy';

const CREATE_RIGHT = 'ENTITY_CREATE';
const EDIT_RIGHT = 'ENTITY_EDIT';

/** What a user without the right sees instead of a wizard. */
export function CantChangeEntity({ code }: { code: string }) {
  return <CantChange what="entity" code={code} back={ENTITY_LIST} />;
}

/** Foundry › Entity › Create. */
export function NewEntityPage() {
  usePageTitle('Entity', ['Foundry', 'Entity', 'Create']);
  return (
    <RequirePerm perm={CREATE_RIGHT} fallback={<CantChangeEntity code={CREATE_RIGHT} />}>
      <EntityWizard initial={newWorkingCopy()} />
    </RequirePerm>
  );
}

/** A record to edit; an empty answer is no entity at all. */
function isEntity(data: unknown): data is Entity {
  return typeof data === 'object' && data !== null && Array.isArray((data as Entity).columns);
}

/** Foundry › Entity › Edit › <name>. */
export function EditEntityPage() {
  const { id = '' } = useParams();
  const allowed = useCanDo(EDIT_RIGHT);
  const entity = useQuery({ ...entityQuery(id), enabled: allowed });
  const data: unknown = entity.data;
  const found = isEntity(data) ? data : null;
  usePageTitle('Entity', ['Foundry', 'Entity', 'Edit', found?.display_name]);

  if (!allowed) return <CantChangeEntity code={EDIT_RIGHT} />;
  // Once read, the record is the wizard's starting point; later reads do not reset the editing, and
  // another id starts a new working copy.
  if (found !== null) return <EntityWizard key={id} initial={workingCopyOf(found)} />;
  if (entity.isPending) return <LoadingBox />;
  return (
    <ErrorBox
      error={entity.isError ? entity.error : 'Entity not found'}
      onRetry={() => {
        void entity.refetch();
      }}
    />
  );
}
