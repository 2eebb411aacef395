import { useMutation, useQueryClient } from '@tanstack/react-query';
import { useNavigate } from 'react-router-dom';

import { ApiError } from '../../../core/api/api-error';
import { errorMessage } from '../../../core/ui/boxes';
import { toast } from '../../../core/ui/ui-store';
import { foundryKeys, seriesKeys } from '../../api/keys';
import type { ObjectChange } from '../../api/objects';
import { createSeries, updateSeries, type SeriesDependents } from '../../api/series';
import { keepImportSource } from '../../pipeline/keep-import-source';
import {
  completeChoices,
  createBody,
  isEditing,
  updateBody,
  type SeriesDraft,
} from './series-draft';

export const SERIES_LIST = '/foundry/timeseries';

function namesOf(value: unknown): string[] {
  return Array.isArray(value)
    ? value.filter((name): name is string => typeof name === 'string' && name !== '')
    : [];
}

/** The dependents a refusal names, wherever in its body the server put them. */
function dependentsOf(data: unknown): SeriesDependents | null {
  if (typeof data !== 'object' || data === null) return null;
  const record = data as { dependents?: unknown; error?: { dependents?: unknown } };
  const dependents = record.dependents ?? record.error?.dependents;
  return typeof dependents === 'object' && dependents !== null ? dependents : null;
}

/**
 * The error's message, and when the server refused because scorecards or root analyses are built on
 * the mapping, " Used by: scorecard <name>, root analysis <name>.".
 */
export function saveFailureText(error: unknown): string {
  const message = errorMessage(error);
  const dependents = error instanceof ApiError ? dependentsOf(error.data) : null;
  const users = [
    ...namesOf(dependents?.scorecards).map((name) => `scorecard ${name}`),
    ...namesOf(dependents?.root_analyses).map((name) => `root analysis ${name}`),
  ];
  return users.length === 0 ? message : `${message} Used by: ${users.join(', ')}.`;
}

async function save(draft: SeriesDraft): Promise<ObjectChange & { id?: string }> {
  const choices = completeChoices(draft);
  // The steps refuse to reach Submit without these; this only keeps a bad request from going out.
  if (choices === null) throw new ApiError(0, 'Select the source file type.');
  if (draft.seriesId !== undefined) return updateSeries(draft.seriesId, updateBody(draft, choices));
  const answer = await createSeries(createBody(draft, choices));
  if (answer.id !== undefined) {
    await keepImportSource('foundry', answer.id, draft.imported?.watch, draft.filter?.conditions);
  }
  return answer;
}

/** Saves the working copy (POST for a new series, PUT for an existing one) and returns to the list. */
export function useSubmitSeries() {
  const client = useQueryClient();
  const navigate = useNavigate();
  const mutation = useMutation({
    mutationFn: save,
    onSuccess: async (answer, draft) => {
      toast.success(
        isEditing(draft) ? 'Time series updated' : 'Time series created',
        'Refreshing facts and insight cards in the background (Foundry → Job).',
      );
      const id = draft.seriesId ?? answer.id;
      const keys: (readonly unknown[])[] = [foundryKeys.module()];
      if (id !== undefined) keys.push(seriesKeys.detail(id));
      const refreshJob = answer.refresh_job;
      if (refreshJob !== undefined && refreshJob !== null && refreshJob !== '') {
        keys.push(foundryKeys.pipelineStatus());
      }
      await Promise.all(keys.map((queryKey) => client.invalidateQueries({ queryKey })));
      navigate(SERIES_LIST);
    },
    onError: (error, draft) => {
      toast.error(
        isEditing(draft) ? 'Could not update time series' : 'Could not create time series',
        saveFailureText(error),
      );
    },
  });
  return { submit: mutation.mutate, saving: mutation.isPending };
}
