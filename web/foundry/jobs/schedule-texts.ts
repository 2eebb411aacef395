// How the schedules list words a schedule's period and its next run.

const MINUTE = 60;
const HOUR = 3600;
const DAY = 86_400;
const WEEK = 604_800;

/** "Daily", "Every 2 h", "Every minute", "Every 90s"… */
export function intervalText(everySeconds: number): string {
  if (!Number.isFinite(everySeconds) || everySeconds <= 0) return '—';
  if (everySeconds % DAY === 0) {
    if (everySeconds === DAY) return 'Daily';
    if (everySeconds === WEEK) return 'Weekly';
    return `Every ${everySeconds / DAY} days`;
  }
  if (everySeconds % HOUR === 0) {
    return everySeconds === HOUR ? 'Hourly' : `Every ${everySeconds / HOUR} h`;
  }
  if (everySeconds % MINUTE === 0) {
    return everySeconds === MINUTE ? 'Every minute' : `Every ${everySeconds / MINUTE} min`;
  }
  return `Every ${everySeconds}s`;
}

const DUE_WITHIN_S = 30;

/** "Due now", "in 4 min", "in 36 h" or "in 3 days", for a run at `next` seen from `now`. */
export function nextRunText(next: Date, now: Date): string {
  const seconds = (next.getTime() - now.getTime()) / 1000;
  if (seconds <= DUE_WITHIN_S) return 'Due now';
  if (seconds < HOUR) return `in ${Math.max(1, Math.round(seconds / MINUTE))} min`;
  if (seconds < 2 * DAY) return `in ${Math.round(seconds / HOUR)} h`;
  return `in ${Math.round(seconds / DAY)} days`;
}
