// What the entity list and the entity page both do to an entity, outside their dialogs.
import { useMutation, useQueryClient, type QueryClient } from '@tanstack/react-query';

import { errorMessage } from '../../core/ui/boxes';
import { toast } from '../../core/ui/ui-store';
import { entityKeys, exportEntity, syncEntity, type EntitySummary } from '../api/entities';
import { foundryKeys } from '../api/keys';
import { refreshInsights } from '../api/pipeline';
import { USER_SOURCE } from '../import/imported-file';
import { showRefreshNotice } from '../refresh-notice';

/** The short name lists show: the entity name, else the display name, else the object name. */
export function entityLabel(entity: EntitySummary): string {
  for (const name of [entity.entity_name, entity.display_name]) {
    if (name !== null && name !== undefined && name.trim() !== '') return name;
  }
  return entity.object_name;
}

/** Pulled from a connector rather than uploaded by a user. */
export function fromConnector(entity: EntitySummary): boolean {
  return entity.source.type !== USER_SOURCE;
}

/** After a change to the entity's records or fields: the list and everything read from the entity. */
export function invalidateEntity(queryClient: QueryClient, id: string): void {
  for (const queryKey of [
    entityKeys.all(),
    entityKeys.one(id),
    entityKeys.preview(id),
    entityKeys.dependencies(id),
    ['entity-data', id],
    entityKeys.fieldMapping('entity', id),
  ]) {
    void queryClient.invalidateQueries({ queryKey });
  }
}

export function useExportEntity() {
  return useMutation({
    mutationFn: (entity: EntitySummary) => exportEntity(entity.id, entity.object_name),
    onSuccess: (_, entity) => {
      toast.success('Export started', `${entity.object_name}.csv`);
    },
    onError: (error) => {
      toast.error('Export failed', errorMessage(error));
    },
  });
}

export function useSyncEntity() {
  const queryClient = useQueryClient();
  return useMutation({
    mutationFn: (entity: EntitySummary) => syncEntity(entity.id),
    onSuccess: (answer, entity) => {
      toast.success(`Syncing ${entityLabel(entity)}`, answer.message);
      for (const queryKey of [entityKeys.all(), foundryKeys.pipelineStatus(), foundryKeys.jobs()]) {
        void queryClient.invalidateQueries({ queryKey });
      }
    },
    onError: (error) => {
      toast.error('Sync failed', errorMessage(error));
    },
  });
}

export function useRefreshInsights() {
  const queryClient = useQueryClient();
  return useMutation({
    mutationFn: (entity: EntitySummary) => refreshInsights('entity', entity.id),
    onSuccess: (answer) => {
      showRefreshNotice(queryClient, answer.task_id);
    },
    onError: (error) => {
      toast.error('Could not start the refresh', errorMessage(error));
    },
  });
}
