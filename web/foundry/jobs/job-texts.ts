// How the Job page puts a job into words: its result in one line, how long it took, where a failed
// refresh can pick up again, and what its stored record holds.
import { isFailed, isRunning, type Job, type StoredJobRecord } from '../api/jobs';

/** "—", "<1s", "42s", "1m 15s" or "1h 2m". */
export function durationText(seconds: number | null | undefined): string {
  if (seconds === null || seconds === undefined || !Number.isFinite(seconds)) return '—';
  if (seconds < 1) return '<1s';
  const whole = Math.round(seconds);
  if (whole < 60) return `${whole}s`;
  if (whole < 3600) return `${Math.floor(whole / 60)}m ${whole % 60}s`;
  return `${Math.floor(whole / 3600)}h ${Math.floor((whole % 3600) / 60)}m`;
}

/** The result as an object when it is the JSON text of one, else null. */
export function resultObject(result: unknown): Record<string, unknown> | null {
  let value = result;
  if (typeof result === 'string') {
    try {
      value = JSON.parse(result) as unknown;
    } catch {
      return null;
    }
  }
  return typeof value === 'object' && value !== null && !Array.isArray(value)
    ? (value as Record<string, unknown>)
    : null;
}

// The parts of a result worth a glance, in the order they are shown.
const SUMMARY_KEYS = [
  'action',
  'records',
  'inserted',
  'cards',
  'new_cards',
  'count',
  'queued',
  'retired',
  'deleted',
  'snapshot',
  'reason',
] as const;

function summaryValue(value: unknown): string | null {
  if (value === null || value === undefined) return null;
  if (Array.isArray(value)) return value.length === 0 ? null : String(value.length);
  if (typeof value === 'object') return '…';
  return typeof value === 'string' ? value : JSON.stringify(value);
}

/** The raw result as the server sent it. */
export function rawResult(result: unknown): string {
  if (result === null || result === undefined) return 'null';
  return typeof result === 'string' ? result : JSON.stringify(result);
}

/** The one line the Result column shows. */
export function resultSummary(job: Job): string {
  if (isFailed(job.status))
    return job.error !== null && job.error !== undefined && job.error !== '' ? job.error : 'Failed';
  if (isRunning(job.status) && job.progress !== null && job.progress !== undefined) {
    const message = job.progress.message;
    return message !== null && message !== undefined && message !== '' ? message : 'Running…';
  }
  const raw = rawResult(job.result);
  if (raw === 'null' || raw === '') return job.status === 'PENDING' ? 'Queued' : 'null';
  const object = resultObject(job.result);
  if (object === null) return raw;
  const parts: string[] = [];
  for (const key of SUMMARY_KEYS) {
    const value = summaryValue(object[key]);
    if (value !== null) parts.push(`${key.replace('_', ' ')}: ${value}`);
  }
  // An object with none of the usual parts is still worth showing as it is.
  return parts.length === 0 ? raw : parts.join(' · ');
}

// The tasks that record the step they reached, so a failed run can start again at that step.
const RESUMABLE_TASKS = new Set([
  'pipeline.refresh_foundry',
  'pipeline.refresh_entity',
  'zod_uredovi.tasks.run_background_task',
]);

/** The step a failed job can be resumed at, or null when it has to run again from the start. */
export function resumePoint(
  job: Pick<Job, 'status' | 'task_name'>,
  result: unknown,
): string | null {
  if (!isFailed(job.status) || !RESUMABLE_TASKS.has(job.task_name)) return null;
  const stage = resultObject(result)?.stage;
  return typeof stage === 'string' && stage !== '' && stage !== 'start' ? stage : null;
}

/** The texts of the stored record's first row under "result" and "traceback". */
export function storedRecordTexts(record: StoredJobRecord | null | undefined): {
  result: string | null;
  traceback: string | null;
} {
  const row = record?.rows[0] ?? [];
  const cell = (header: string) => {
    const index = record?.headers.indexOf(header) ?? -1;
    const text = index < 0 ? undefined : row[index]?.text;
    return text === null || text === undefined || text === '' ? null : text;
  };
  return { result: cell('result'), traceback: cell('traceback') };
}

/** JSON text laid out over several lines; anything else as it is. */
export function prettyResult(text: string): string {
  try {
    return JSON.stringify(JSON.parse(text), null, 2);
  } catch {
    return text;
  }
}
