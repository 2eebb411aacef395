import { useMutation, useQueryClient } from '@tanstack/react-query';

import { errorMessage } from '../../../core/ui/boxes';
import { toast } from '../../../core/ui/ui-store';
import { updateEntity, type Entity } from '../../api/entities';
import { showRefreshNotice } from '../../refresh-notice';
import { invalidateEntity } from '../entity-actions';
import type { WorkingColumn } from '../wizard/working-column';
import { entityBody, workingCopyOf } from '../wizard/working-copy';

/** Saves the entity as read, with its columns replaced: what the Fields tab changes in place. */
export function useSaveColumns(entity: Entity) {
  const queryClient = useQueryClient();
  return useMutation({
    mutationFn: (columns: WorkingColumn[]) =>
      updateEntity(entity.id, entityBody({ ...workingCopyOf(entity), columns })),
    onSuccess: (answer) => {
      toast.success('Entity updated', `${entity.display_name} saved.`);
      showRefreshNotice(queryClient, answer.refresh_job);
      invalidateEntity(queryClient, entity.id);
    },
    onError: (error) => {
      toast.error('Update failed', errorMessage(error));
    },
  });
}
