// How the platform's configuration reads on the System screen.

/** The mail delivery in words; the local outbox's delivery class carries "Outbox" in its name. */
export function emailDeliveryLabel(backend: string | null | undefined): string | undefined {
  if (backend === null || backend === undefined || backend === '') return undefined;
  return backend.includes('Outbox') ? 'Local outbox' : backend;
}

export function backgroundTasksLabel(eager: boolean | null | undefined): string | undefined {
  if (eager === null || eager === undefined) return undefined;
  return eager ? 'In-process (eager)' : 'Celery worker';
}

/** Text for a row, or undefined so the row shows "—". */
export function shown(value: unknown): string | undefined {
  if (value === null || value === undefined) return undefined;
  if (typeof value === 'number') return value === 0 ? undefined : String(value);
  return typeof value === 'string' && value !== '' ? value : undefined;
}
