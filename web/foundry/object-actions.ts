// What the entity and time series screens both do to an object, outside their dialogs.
import { useMutation, useQueryClient } from '@tanstack/react-query';

import { errorMessage } from '../core/ui/boxes';
import { toast } from '../core/ui/ui-store';
import { entityKeys } from './api/entities';
import { foundryKeys, type PipelineKind } from './api/keys';
import { exportObject, syncObject } from './api/objects';
import { refreshInsights } from './api/pipeline';
import { showRefreshNotice } from './refresh-notice';

/** An entity or a time series, as the shared actions name it. */
export interface FoundryObject {
  kind: PipelineKind;
  id: string;
  /** The name toasts use. */
  name: string;
  objectName: string;
}

/** The cached lists an object appears in: the entity list, or every page of the time series list. */
export function listKey(kind: PipelineKind): readonly string[] {
  return kind === 'entity' ? entityKeys.all() : foundryKeys.module();
}

export function useExportObject() {
  return useMutation({
    mutationFn: (object: FoundryObject) => exportObject(object.kind, object.id, object.objectName),
    onSuccess: (_, object) => {
      toast.success('Export started', `${object.objectName}.csv`);
    },
    onError: (error) => {
      toast.error('Export failed', errorMessage(error));
    },
  });
}

export function useSyncObject() {
  const queryClient = useQueryClient();
  return useMutation({
    mutationFn: (object: FoundryObject) => syncObject(object.kind, object.id),
    onSuccess: (answer, object) => {
      toast.success(`Syncing ${object.name}`, answer.message);
      for (const queryKey of [
        listKey(object.kind),
        foundryKeys.pipelineStatus(),
        foundryKeys.jobs(),
      ]) {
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
    mutationFn: (object: Pick<FoundryObject, 'kind' | 'id'>) =>
      refreshInsights(object.kind, object.id),
    onSuccess: (answer) => {
      showRefreshNotice(queryClient, answer.task_id);
    },
    onError: (error) => {
      toast.error('Could not start the refresh', errorMessage(error));
    },
  });
}
