import { useMutation, useQueryClient, type QueryClient } from '@tanstack/react-query';
import { useState } from 'react';
import { useNavigate } from 'react-router-dom';

import { ApiError } from '../../../core/api/api-error';
import { errorMessage } from '../../../core/ui/boxes';
import { toast } from '../../../core/ui/ui-store';
import {
  createEntity,
  entityKeys,
  isFailedRowsError,
  saveEntityIngestFilter,
  updateEntity,
  watchEntitySource,
  type EntityChange,
  type FailedRowsError,
} from '../../api/entities';
import { showRefreshNotice } from '../../refresh-notice';
import { entityBody, type WorkingCopy } from './working-copy';

export const ENTITY_LIST = '/foundry/entities';

/**
 * What a new entity keeps from its import: a watched folder or database (carrying the row filter,
 * when one was applied), else the row filter for later appends. The entity is saved either way, so
 * a failure here is only a warning.
 */
async function attachImportTo(entityId: string, copy: WorkingCopy): Promise<void> {
  const watch = copy.imported?.watch;
  const conditions = copy.filter?.conditions;
  if (watch !== undefined) {
    try {
      await watchEntitySource(entityId, {
        ...watch,
        load_existing: false,
        scan_now: false,
        ...(conditions ?? {}),
      });
    } catch (error) {
      toast.warning(
        "Saved, but the source isn't watched",
        `${errorMessage(error)} Attach it from the row menu (Watch a source).`,
      );
    }
    return;
  }
  if (conditions === undefined) return;
  try {
    await saveEntityIngestFilter(entityId, conditions);
  } catch (error) {
    toast.warning("Saved, but the row filter wasn't kept for appends", errorMessage(error));
  }
}

async function forgetEntity(client: QueryClient, entityId: string | undefined) {
  const keys: (readonly unknown[])[] = [entityKeys.all()];
  if (entityId !== undefined) {
    keys.push(
      entityKeys.one(entityId),
      entityKeys.preview(entityId),
      entityKeys.dependencies(entityId),
      entityKeys.fieldMapping('entity', entityId),
    );
  }
  await Promise.all(keys.map((queryKey) => client.invalidateQueries({ queryKey })));
}

/** Saves the working copy (POST for a new entity, PUT for an existing one) and returns to the list. */
export function useSubmitEntity() {
  const client = useQueryClient();
  const navigate = useNavigate();
  // Rows the server refused, kept on screen with their download until the next try.
  const [failedRows, setFailedRows] = useState<FailedRowsError | null>(null);

  const mutation = useMutation<EntityChange, unknown, WorkingCopy>({
    mutationFn: (copy) => {
      setFailedRows(null);
      const body = entityBody(copy);
      return copy.entityId === undefined ? createEntity(body) : updateEntity(copy.entityId, body);
    },
    onSuccess: async (answer, copy) => {
      const name = copy.displayName.trim();
      const created = copy.entityId === undefined;
      if (created && answer.id !== undefined) await attachImportTo(answer.id, copy);
      if (created) {
        toast.success(
          'Entity created',
          `${name} is ready. 360 records, cohorts and cards are being generated in the background (Foundry → Job).`,
        );
      } else {
        toast.success('Entity updated', `${name} saved.`);
      }
      showRefreshNotice(client, answer.refresh_job);
      await forgetEntity(client, copy.entityId);
      navigate(ENTITY_LIST);
    },
    onError: (error, copy) => {
      toast.error(
        copy.entityId === undefined ? 'Entity creation failed' : 'Update failed',
        errorMessage(error),
      );
      if (error instanceof ApiError && isFailedRowsError(error.data)) setFailedRows(error.data);
    },
  });

  return { submit: mutation.mutate, saving: mutation.isPending, failedRows };
}
