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
  updateEntity,
  type FailedRowsError,
} from '../../api/entities';
import { foundryKeys } from '../../api/keys';
import type { ObjectChange } from '../../api/objects';
import { keepImportSource } from '../../pipeline/keep-import-source';
import { showRefreshNotice } from '../../refresh-notice';
import { entityBody, type WorkingCopy } from './working-copy';

export const ENTITY_LIST = '/foundry/entities';

async function forgetEntity(client: QueryClient, entityId: string | undefined) {
  const keys: (readonly unknown[])[] = [entityKeys.all()];
  if (entityId !== undefined) {
    keys.push(
      entityKeys.one(entityId),
      entityKeys.preview(entityId),
      entityKeys.dependencies(entityId),
      foundryKeys.fieldMapping('entity', entityId),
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

  const mutation = useMutation<ObjectChange, unknown, WorkingCopy>({
    mutationFn: (copy) => {
      setFailedRows(null);
      const body = entityBody(copy);
      return copy.entityId === undefined ? createEntity(body) : updateEntity(copy.entityId, body);
    },
    onSuccess: async (answer, copy) => {
      const name = copy.displayName.trim();
      const created = copy.entityId === undefined;
      if (created && answer.id !== undefined) {
        await keepImportSource('entity', answer.id, copy.imported?.watch, copy.filter?.conditions);
      }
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
