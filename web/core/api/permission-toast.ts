import { useUiStore } from '../ui/ui-store';

const TITLES = { view_only: 'View-only seat', forbidden: 'Not allowed' } as const;

function permissionMessage(body: Record<string, unknown>): string {
  const { message, permission } = body;
  if (typeof message === 'string' && message !== '') return message;
  if (typeof permission === 'string' && permission !== '') {
    return `Your role doesn't allow this (${permission}). Ask an admin to grant it.`;
  }
  return "You don't have permission to do this.";
}

/** Tells the user why the server refused: only for the two refusal codes, never for any other 403. */
export function raisePermissionToast(body: unknown): void {
  if (typeof body !== 'object' || body === null) return;
  const record = body as Record<string, unknown>;
  const code = record.code;
  if (code !== 'view_only' && code !== 'forbidden') return;
  useUiStore
    .getState()
    .toast({ kind: 'error', title: TITLES[code], message: permissionMessage(record) });
}
