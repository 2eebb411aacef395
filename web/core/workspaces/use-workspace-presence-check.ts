import { useEffect } from 'react';

import { fetchWorkspaces } from '../api/local-api';
import { useSessionStore } from '../session/session-store';
import { useServiceStatusStore } from '../startup/service-status-store';
import { workspaceUnavailableMessage } from './presence-message';

/**
 * Signs the user out when the session's workspace is missing from this machine's list, e.g. after
 * it was removed while the program was closed. Runs whenever the services become ready and
 * reachable, and whenever the session's workspace changes.
 */
export function useWorkspacePresenceCheck(): void {
  const ready = useServiceStatusStore((state) => state.ready);
  const online = useServiceStatusStore((state) => state.online);
  const workspace = useSessionStore((state) => state.workspace);

  useEffect(() => {
    if (!ready || !online || workspace === null || workspace === '') return;
    const controller = new AbortController();
    fetchWorkspaces(controller.signal).then(
      (list) => {
        // An answer for inputs that have changed since says nothing about the current ones.
        if (controller.signal.aborted) return;
        // A malformed answer is as good as no answer.
        if (!Array.isArray(list.workspaces)) return;
        if (!list.workspaces.some((entry) => entry.workspace === workspace)) {
          useSessionStore.getState().logout(workspaceUnavailableMessage(workspace));
        }
      },
      () => {
        // The list could not be read: that proves nothing about the workspace, so the session stays.
      },
    );
    return () => {
      controller.abort();
    };
  }, [ready, online, workspace]);
}

/** The presence check as something to mount inside the open start-up gate. */
export function WorkspacePresenceCheck(): null {
  useWorkspacePresenceCheck();
  return null;
}
