import { useMutation, useQueryClient } from '@tanstack/react-query';
import { useState, type ReactNode } from 'react';
import { useNavigate } from 'react-router-dom';

import { formatCount } from '../../../core/format/number';
import { errorMessage } from '../../../core/ui/boxes';
import { Button } from '../../../core/ui/button';
import { ConfirmDialog } from '../../../core/ui/confirm-dialog';
import { Dialog, DialogActions } from '../../../core/ui/dialog';
import { toast } from '../../../core/ui/ui-store';
import {
  deleteEntity,
  entityDependenciesQuery,
  entityKeys,
  type EntitySummary,
} from '../../api/entities';
import { DependencyChips } from './dependency-chips';
import { dependencyGroups, TIME_SERIES_KIND, type DependencyGroup } from './dependency-groups';

import '../entity-screens.css';

const CHIP_LIMIT = 14;
const TIME_SERIES_PAGE = '/foundry/timeseries';

type DeleteStep =
  | { step: 'checking'; entity: EntitySummary }
  | { step: 'in-use'; entity: EntitySummary; groups: DependencyGroup[] }
  | { step: 'confirm'; entity: EntitySummary };

function InUseDialog({
  entity,
  groups,
  onClose,
  onDeleteAnyway,
}: {
  entity: EntitySummary;
  groups: DependencyGroup[];
  onClose: () => void;
  onDeleteAnyway: () => void;
}) {
  const navigate = useNavigate();
  // Time series hold their own copy of the entity's key: deleting under them would orphan them.
  const blocked = groups.some((group) => group.kind === TIME_SERIES_KIND);
  return (
    <Dialog
      open
      onClose={onClose}
      size="md"
      title={`"${entity.display_name}" is in use`}
      footer={
        blocked ? (
          <Button
            variant="primary"
            onClick={() => {
              onClose();
              navigate(TIME_SERIES_PAGE);
            }}
          >
            Go to Time Series
          </Button>
        ) : (
          <DialogActions onCancel={onClose} action="Delete anyway" onAction={onDeleteAnyway} />
        )
      }
    >
      <p>
        {blocked
          ? 'Time series are mapped to this entity. Delete (or re-map) them first, then delete the entity.'
          : 'These are removed together with the entity:'}
      </p>
      {groups.map((group) => (
        <section key={group.kind} className="entity-dependency" aria-label={group.title}>
          <h3>{group.title}</h3>
          <DependencyChips names={group.names} limit={CHIP_LIMIT} />
        </section>
      ))}
    </Dialog>
  );
}

function ConfirmDelete({
  entity,
  onClose,
  onDeleted,
}: {
  entity: EntitySummary;
  onClose: () => void;
  onDeleted?: (() => void) | undefined;
}) {
  const queryClient = useQueryClient();
  const remove = useMutation({
    mutationFn: () => deleteEntity(entity.id),
    onSuccess: () => {
      toast.success('Entity deleted');
      queryClient.removeQueries({ queryKey: entityKeys.one(entity.id) });
      void queryClient.invalidateQueries({ queryKey: entityKeys.all() });
      onClose();
      onDeleted?.();
    },
    onError: (error) => {
      toast.error('Could not delete entity', errorMessage(error));
    },
  });
  return (
    <ConfirmDialog
      open
      title="Delete entity"
      message={`Delete "${entity.display_name}" and all of its ${formatCount(entity.row_count)} records? This can't be undone.`}
      confirmLabel="Delete"
      danger
      loading={remove.isPending}
      onCancel={onClose}
      onConfirm={() => {
        remove.mutate();
      }}
    />
  );
}

export interface DeleteEntityFlow {
  /** Checks what uses the entity, then asks the questions that follow from it. */
  start: (entity: EntitySummary) => void;
  /** The entity whose uses are being looked up, if any. */
  checking: string | null;
  /** The dialog of the current step; render it anywhere. */
  dialogs: ReactNode;
}

/** Deleting an entity: what depends on it decides whether it can go, and with what. */
export function useDeleteEntity(onDeleted?: () => void): DeleteEntityFlow {
  const queryClient = useQueryClient();
  const [state, setState] = useState<DeleteStep | null>(null);
  const close = () => {
    setState(null);
  };

  const start = (entity: EntitySummary) => {
    setState({ step: 'checking', entity });
    // Always asked afresh: what was true when the list loaded may not be true now.
    queryClient
      .query({ ...entityDependenciesQuery(entity.id), staleTime: 0 })
      .then((dependencies) => {
        const groups = dependencyGroups(dependencies);
        setState(
          groups.length === 0 ? { step: 'confirm', entity } : { step: 'in-use', entity, groups },
        );
      })
      .catch((error: unknown) => {
        setState(null);
        toast.error("Couldn't check what uses this entity", errorMessage(error));
      });
  };

  let dialogs: ReactNode = null;
  if (state?.step === 'in-use') {
    dialogs = (
      <InUseDialog
        entity={state.entity}
        groups={state.groups}
        onClose={close}
        onDeleteAnyway={() => {
          setState({ step: 'confirm', entity: state.entity });
        }}
      />
    );
  } else if (state?.step === 'confirm') {
    dialogs = <ConfirmDelete entity={state.entity} onClose={close} onDeleted={onDeleted} />;
  }

  return { start, checking: state?.step === 'checking' ? state.entity.id : null, dialogs };
}
