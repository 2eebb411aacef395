import { LANDING_ROUTE } from '../workspaces/components/create-workspace-page';

export const LOGIN_ROUTE = '/login';

/** What the identity screens hand one another in the router's state: where the user was headed. */
export interface CameFromState {
  from: string;
}

export function cameFromState(from: string | null): CameFromState | undefined {
  return from === null ? undefined : { from };
}

/** The address (path and query) the user came from, when the router's state holds one. */
export function cameFrom(state: unknown): string | null {
  if (typeof state !== 'object' || state === null) return null;
  const { from } = state as { from?: unknown };
  return typeof from === 'string' && from.startsWith('/') ? from : null;
}

/** Where a finished sign-in leads: back where the user was headed, unless that was the sign-in. */
export function destinationAfterSignIn(from: string | null): string {
  if (from === null) return LANDING_ROUTE;
  const path = from.split(/[?#]/, 1)[0];
  return path === LOGIN_ROUTE ? LANDING_ROUTE : from;
}
