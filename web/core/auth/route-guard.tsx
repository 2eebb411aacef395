import { type ReactNode } from 'react';
import { Navigate, useLocation } from 'react-router-dom';

import { useSessionStore } from '../session/session-store';
import { LOGIN_ROUTE, cameFromState } from './came-from';

/**
 * Lets only a signed-in user through to `children`, and only once any password someone else issued
 * has been replaced. Whoever is turned away keeps the address they asked for, to return to it.
 */
export function RouteGuard({ children }: { children: ReactNode }) {
  const signedIn = useSessionStore((state) => state.access !== null && state.access !== '');
  const mustChangePassword = useSessionStore((state) => state.user?.mustChangePassword === true);
  const location = useLocation();
  const state = cameFromState(location.pathname + location.search);

  if (!signedIn) return <Navigate to={LOGIN_ROUTE} replace state={state} />;
  if (mustChangePassword) return <Navigate to="/set-password" replace state={state} />;
  return children;
}
