import { render, screen } from '@testing-library/react';
import { userEvent } from '@testing-library/user-event';
import { MemoryRouter, Route, Routes } from 'react-router-dom';
import { beforeEach, describe, expect, it } from 'vitest';

import {
  emptyResponse,
  installFakeApi,
  jsonResponse,
  resetClientState,
  signIn,
  type Route as FakeRoute,
} from '../../test/fake-api';
import { useSessionStore } from '../session/session-store';
import { sentJson } from '../workspaces/test-kit';
import { useSignOut } from './sign-out';

const LOGOUT_PATH = '/api/v1/client/acme/users/logout/';

function SignOutButton() {
  const signOut = useSignOut();
  return (
    <button type="button" onClick={() => void signOut()}>
      Sign out
    </button>
  );
}

function renderSignedIn() {
  render(
    <MemoryRouter
      initialEntries={['/home/focus']}
      future={{ v7_startTransition: true, v7_relativeSplatPath: true }}
    >
      <Routes>
        <Route path="/home/focus" element={<SignOutButton />} />
        <Route path="/login" element={<p>Sign-in screen</p>} />
      </Routes>
    </MemoryRouter>,
  );
}

beforeEach(() => {
  resetClientState();
});

describe('sign-out', () => {
  it.each<[string, FakeRoute]>([
    ['the server ends the session', () => emptyResponse(204)],
    ['the server refuses', () => jsonResponse(500, { message: 'boom' })],
    ['the server is unreachable', () => Promise.reject(new TypeError('Failed to fetch'))],
  ])('clears the session and opens the sign-in when %s', async (_, answer) => {
    signIn({ email: 'ana@acme.test' });
    const server = installFakeApi(answer);
    renderSignedIn();
    await userEvent.setup().click(screen.getByRole('button', { name: 'Sign out' }));

    expect(await screen.findByText('Sign-in screen')).toBeInTheDocument();
    const sent = server.requestsTo(LOGOUT_PATH);
    expect(sent).toHaveLength(1);
    expect(sent[0]?.method).toBe('POST');
    expect(sentJson(sent[0])).toEqual({ refresh: 'refresh-1' });
    expect(sent[0]?.headers.get('Authorization')).toBe('Bearer access-1');
    // The workspace and e-mail stay to prefill the next sign-in; nothing explains a chosen sign-out.
    expect(useSessionStore.getState()).toMatchObject({
      access: null,
      refresh: null,
      user: null,
      workspace: 'acme',
      lastWorkspace: 'acme',
      lastEmail: 'ana@acme.test',
      logoutMessage: null,
    });
  });

  it('asks nothing of the server when there is no refresh token', async () => {
    signIn({ refresh: null });
    const server = installFakeApi(() => emptyResponse(204));
    renderSignedIn();
    await userEvent.setup().click(screen.getByRole('button', { name: 'Sign out' }));
    expect(await screen.findByText('Sign-in screen')).toBeInTheDocument();
    expect(server.requests).toHaveLength(0);
    expect(useSessionStore.getState().access).toBeNull();
  });
});
