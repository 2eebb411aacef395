import { abortableWait } from '../../abortable-wait';
import { fetchMapWithAi, startMapWithAi } from '../../api/entities';
import type { AiMapping } from './smart-tags';

export const MAP_POLL_INTERVAL_MS = 1500;
export const MAP_POLL_LIMIT = 90;

export const MAPPING_FAILED = 'Mapping failed.';
export const MAPPING_TOO_SLOW = 'The AI provider is taking too long; try Smart Tags.';

export interface MapResult extends AiMapping {
  /** True when the AI provider answered; false when the server fell back on its tag rules. */
  byAi: boolean;
  note: string | null;
}

/**
 * Starts the server's mapping task for a stored file and waits for its answer, asking every 1.5 s
 * and giving up after 90 asks. Rejects with a message a person can read, or with an AbortError once
 * `signal` fires (the wizard went away).
 */
export async function mapWithAi(fileId: string, signal: AbortSignal): Promise<MapResult> {
  const { task_id: taskId } = await startMapWithAi(fileId);
  for (let poll = 0; poll < MAP_POLL_LIMIT; poll += 1) {
    await abortableWait(MAP_POLL_INTERVAL_MS, signal);
    const task = await fetchMapWithAi(taskId, signal);
    if (task.status === 'SUCCESS') {
      const key = task.primary_key;
      return {
        columns: task.columns ?? {},
        primaryKey: typeof key === 'string' && key !== '' ? key : null,
        byAi: task.source === 'ai',
        note: typeof task.note === 'string' && task.note !== '' ? task.note : null,
      };
    }
    if (task.status === 'FAILURE') {
      const { error } = task;
      throw new Error(typeof error === 'string' && error !== '' ? error : MAPPING_FAILED);
    }
  }
  throw new Error(MAPPING_TOO_SLOW);
}
