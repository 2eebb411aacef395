import { act, render } from '@testing-library/react';
import { beforeEach, describe, expect, it } from 'vitest';

import {
  installFakeApi,
  jsonResponse,
  resetClientState,
  signIn,
  TEST_WORKSPACE,
} from '../../test/fake-api';
import { useSessionStore } from '../session/session-store';
import { useServiceStatusStore } from '../startup/service-status-store';
import { WorkspacePresenceCheck } from './use-workspace-presence-check';

const LIST_PATH = '/api/v1/local/workspaces/';

function list(...ids: string[]) {
  return { workspaces: ids.map((workspace) => ({ workspace, company: workspace.toUpperCase() })) };
}

function services(ready: boolean, online: boolean) {
  act(() => {
    useServiceStatusStore.setState({ ready, online });
  });
}

async function settle() {
  await act(async () => {
    await new Promise((resolve) => setTimeout(resolve, 0));
  });
}

beforeEach(() => {
  resetClientState();
  useServiceStatusStore.setState({ ready: true, online: true });
});

describe('WorkspacePresenceCheck', () => {
  it.each([
    [
      'signs out when the workspace is gone',
      () => jsonResponse(200, list('other')),
      'Workspace "acme" is not available on this machine. Sign in to another workspace or create one.',
    ],
    [
      'signs out on an empty list',
      () => jsonResponse(200, list()),
      'Workspace "acme" is not available on this machine. Sign in to another workspace or create one.',
    ],
    [
      'keeps the session when the workspace is listed',
      () => jsonResponse(200, list('other', 'acme')),
      null,
    ],
    [
      'keeps the session when the list cannot be read',
      () => jsonResponse(500, { error: 'boom' }),
      null,
    ],
    [
      'keeps the session when the answer holds no list',
      () => jsonResponse(200, { detail: 'odd' }),
      null,
    ],
  ])('%s', async (_, answer, message) => {
    const server = installFakeApi(answer);
    signIn();
    render(<WorkspacePresenceCheck />);
    await settle();

    expect(server.requestsTo(LIST_PATH)).toHaveLength(1);
    const session = useSessionStore.getState();
    expect(session.logoutMessage).toBe(message);
    expect(session.user === null).toBe(message !== null);
    // The workspace stays for the sign-in screen to offer again.
    expect(session.workspace).toBe(TEST_WORKSPACE);
  });

  it('waits for ready and reachable services, and checks again when they come back', async () => {
    const server = installFakeApi(() => jsonResponse(200, list('acme')));
    signIn();
    services(false, true);
    render(<WorkspacePresenceCheck />);
    await settle();
    expect(server.requestsTo(LIST_PATH)).toHaveLength(0);

    services(true, false);
    await settle();
    expect(server.requestsTo(LIST_PATH)).toHaveLength(0);

    services(true, true);
    await settle();
    expect(server.requestsTo(LIST_PATH)).toHaveLength(1);

    services(true, false);
    services(true, true);
    await settle();
    expect(server.requestsTo(LIST_PATH)).toHaveLength(2);
    expect(useSessionStore.getState().user).not.toBeNull();
  });

  it('does nothing while the session has no workspace', async () => {
    const server = installFakeApi(() => jsonResponse(200, list()));
    render(<WorkspacePresenceCheck />);
    await settle();
    expect(server.requestsTo(LIST_PATH)).toHaveLength(0);
    expect(useSessionStore.getState().logoutMessage).toBeNull();
  });

  it('drops an answer that arrives after the workspace changed', async () => {
    let answerFirst: (response: Response) => void = () => undefined;
    const first = new Promise<Response>((resolve) => {
      answerFirst = resolve;
    });
    let calls = 0;
    const server = installFakeApi(() => {
      calls += 1;
      return calls === 1 ? first : jsonResponse(200, list('beta'));
    });
    signIn();
    render(<WorkspacePresenceCheck />);
    await settle();

    act(() => {
      signIn({}, 'beta');
    });
    await settle();
    // The late answer for "acme" does not list it, but "acme" is no longer the session's workspace.
    answerFirst(jsonResponse(200, list('beta')));
    await settle();

    expect(server.requestsTo(LIST_PATH)).toHaveLength(2);
    const session = useSessionStore.getState();
    expect(session.workspace).toBe('beta');
    expect(session.user).not.toBeNull();
    expect(session.logoutMessage).toBeNull();
  });
});
