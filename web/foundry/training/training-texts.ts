// The words of the training badge, panel and dialog.
import type { BadgeTone } from '../../core/ui/badge';
import { trainingRunning, type TrainingStatus } from '../api/training';

/** "45s", "12 min" or "1 h 5 min". */
export function estimateText(seconds: number): string {
  if (seconds < 60) return `${Math.max(1, Math.round(seconds))}s`;
  const minutes = Math.round(seconds / 60);
  if (minutes < 60) return `${minutes} min`;
  return `${Math.floor(minutes / 60)} h ${minutes % 60} min`;
}

/** What follows "Training: " on the badge, and its tone. */
export function trainingBadge(training: TrainingStatus | null | undefined): {
  value: string;
  tone: BadgeTone;
} {
  const status = training?.status ?? '';
  if (trainingRunning(status)) {
    return { value: `${Math.round(training?.percent ?? 0)}%`, tone: 'warning' };
  }
  if (status === 'SUCCESS') return { value: status, tone: 'success' };
  if (status === 'FAILED' || status === 'FAILURE') return { value: status, tone: 'danger' };
  return { value: status === '' ? '—' : status, tone: 'neutral' };
}

const NAMES_SHOWN = 4;

/** What a quick run would do, given the sources changed since they were last built. */
export function quickPlanText(names: readonly string[]): string {
  if (names.length === 0) return 'Every source is up to date.';
  const shown = names.slice(0, NAMES_SHOWN).join(', ');
  const more = names.length > NAMES_SHOWN ? '…' : '';
  return `Refresh the ${names.length} source(s) changed since they were last built: ${shown}${more}.`;
}

/** "about 4 min left", "first run: no estimate yet", or nothing to say. */
export function remainingText(training: TrainingStatus): string | null {
  const remaining = training.remaining_seconds;
  if (remaining !== null && remaining !== undefined && Number.isFinite(remaining)) {
    return `about ${estimateText(remaining)} left`;
  }
  return (training.history_runs ?? 0) === 0 ? 'first run: no estimate yet' : null;
}
