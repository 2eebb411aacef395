import { Route, Routes } from 'react-router-dom';

import { InvitePage } from './auth/invite-page';
import { RouteGuard } from './auth/route-guard';
import { SetPasswordPage } from './auth/set-password-page';
import { SignInPage } from './auth/sign-in-page';
import { SignedInApp } from './layout/signed-in-app';
import { CreateWorkspacePage } from './workspaces/components/create-workspace-page';
import { WorkspacePresenceCheck } from './workspaces/use-workspace-presence-check';

/**
 * The outer route table, drawn once the start-up gate is open: the identity screens stand on their
 * own, everything else is the signed-in application behind the route guard.
 */
export function AppRoutes() {
  return (
    <>
      {/* Here rather than in the layout: a session whose workspace vanished while the program was
          closed must end on whatever screen the program opens onto. */}
      <WorkspacePresenceCheck />
      <Routes>
        <Route path="/login" element={<SignInPage />} />
        <Route path="/workspaces/new" element={<CreateWorkspacePage />} />
        <Route path="/invite" element={<InvitePage />} />
        <Route path="/set-password" element={<SetPasswordPage />} />
        <Route
          path="*"
          element={
            <RouteGuard>
              <SignedInApp />
            </RouteGuard>
          }
        />
      </Routes>
    </>
  );
}
