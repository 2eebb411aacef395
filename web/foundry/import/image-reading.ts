import { abortableWait, abortError } from '../abortable-wait';
import { fetchImageTask, startImageRead } from './api/import-sources';

export const IMAGE_POLL_INTERVAL_MS = 2000;
export const IMAGE_POLL_LIMIT = 120;

export const IMAGE_UNREADABLE = "The image couldn't be read.";
export const IMAGE_STILL_READING = 'Still reading after 4 minutes; check Foundry → Job.';

export type ImageStage = 'uploading' | 'reading';

export interface ImageTable {
  csv: string;
  rows: number | null;
}

/**
 * Sends the image to the server's reading task and waits for its table, asking every 2 s and giving
 * up after 120 asks. Rejects with a message a person can read, or with an AbortError once `signal`
 * fires (the dialog closed: nobody is waiting any more).
 */
export async function readImageTable(
  image: File,
  onStage: (stage: ImageStage) => void,
  signal: AbortSignal,
): Promise<ImageTable> {
  onStage('uploading');
  const { task_id: taskId } = await startImageRead(image);
  if (signal.aborted) throw abortError();
  onStage('reading');
  for (let poll = 0; poll < IMAGE_POLL_LIMIT; poll += 1) {
    await abortableWait(IMAGE_POLL_INTERVAL_MS, signal);
    const task = await fetchImageTask(taskId, signal);
    if (task.status === 'SUCCESS') {
      if (typeof task.csv !== 'string' || task.csv === '') throw new Error(IMAGE_UNREADABLE);
      return { csv: task.csv, rows: typeof task.rows === 'number' ? task.rows : null };
    }
    if (task.status === 'FAILURE') {
      const { error } = task;
      throw new Error(typeof error === 'string' && error !== '' ? error : IMAGE_UNREADABLE);
    }
  }
  throw new Error(IMAGE_STILL_READING);
}

/** The name the table read from `image` is stored under: the image's name with ".csv" for its extension. */
export function tableNameFor(image: File): string {
  const dot = image.name.lastIndexOf('.');
  const stem = dot > 0 ? image.name.slice(0, dot) : image.name;
  return `${stem === '' ? 'image' : stem}.csv`;
}
