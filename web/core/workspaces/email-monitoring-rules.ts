export const DEFAULT_SCAN_HOURS = 24;
export const DEFAULT_HISTORY_WEEKS = 1;

export interface MonitoringErrors {
  hours?: string;
  weeks?: string;
}

function inRange(text: string, min: number, max: number): boolean {
  if (!/^\d+$/.test(text)) return false;
  const value = Number(text);
  return value >= min && value <= max;
}

/** At most one message: the hours are judged first, and the weeks only once the hours are good. */
export function validateMonitoring(hours: string, weeks: string): MonitoringErrors {
  if (!inRange(hours, 1, 168)) return { hours: '1–168 hours' };
  if (!inRange(weeks, 1, 52)) return { weeks: '1–52 weeks' };
  return {};
}
