import { useSessionStore } from '../session/session-store';
import { getApiBase } from './api-base';

export const SESSION_EXPIRED_MESSAGE = 'Your session has expired. Please sign in again.';

// The attempt in flight, shared by every request that meets an expired token meanwhile, so a burst
// of 401s costs one refresh call. Forgotten when it settles, so a later expiry starts a new one.
let inFlight: Promise<boolean> | null = null;

async function exchange(workspace: string, refresh: string): Promise<string | null> {
  const url = `${getApiBase()}/api/v1/client/${encodeURIComponent(workspace)}/users/token/refresh/`;
  try {
    const response = await fetch(url, {
      method: 'POST',
      headers: { 'Content-Type': 'application/json' },
      body: JSON.stringify({ refresh }),
    });
    if (!response.ok) return null;
    const answer: unknown = await response.json();
    if (typeof answer !== 'object' || answer === null) return null;
    const { access, refresh: rotated } = answer as { access?: unknown; refresh?: unknown };
    if (typeof access !== 'string' || access === '') return null;
    const session = useSessionStore.getState();
    // A sign-out or a new sign-in while the call was out owns the session now; leave it alone.
    if (session.refresh === refresh) {
      session.setTokens(access, typeof rotated === 'string' && rotated !== '' ? rotated : refresh);
    }
    return access;
  } catch {
    return null;
  }
}

async function attempt(): Promise<boolean> {
  const { workspace, refresh } = useSessionStore.getState();
  const renewed =
    workspace !== null && refresh !== null ? await exchange(workspace, refresh) : null;
  if (renewed !== null) return true;
  const session = useSessionStore.getState();
  if (session.refresh === refresh) session.logout(SESSION_EXPIRED_MESSAGE);
  return false;
}

/**
 * Renews the access token with the refresh token. On failure the user is signed out with the expiry
 * message, once for the whole burst of callers.
 */
export function refreshAccessToken(): Promise<boolean> {
  inFlight ??= attempt().finally(() => {
    inFlight = null;
  });
  return inFlight;
}
