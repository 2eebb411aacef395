import { useCallback } from 'react';
import { useNavigate } from 'react-router-dom';

import { useSessionStore } from '../session/session-store';
import { endServerSession } from './auth-api';
import { LOGIN_ROUTE } from './came-from';

// A server that does not answer must not keep anyone signed in on this machine.
export const SIGN_OUT_WAIT_MS = 5_000;

/**
 * Signs the user out: the server forgets the refresh token when it can, the local session goes
 * whatever the server says, and the sign-in screen follows.
 */
export function useSignOut(): () => Promise<void> {
  const navigate = useNavigate();
  return useCallback(async () => {
    const { refresh } = useSessionStore.getState();
    if (refresh !== null && refresh !== '') {
      try {
        await endServerSession(refresh, AbortSignal.timeout(SIGN_OUT_WAIT_MS));
      } catch {
        // Unreachable or refusing: the local sign-out below is what counts on this machine.
      }
    }
    useSessionStore.getState().logout();
    navigate(LOGIN_ROUTE);
  }, [navigate]);
}
