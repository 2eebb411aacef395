import { screen } from '@testing-library/react';
import { userEvent, type UserEvent } from '@testing-library/user-event';
import { beforeEach, describe, expect, it } from 'vitest';

import {
  installFakeApi,
  jsonResponse,
  resetClientState,
  signIn,
  type RecordedRequest,
} from '../../test/fake-api';
import { useSessionStore } from '../session/session-store';
import { sentJson } from '../workspaces/test-kit';
import { SetPasswordPage } from './set-password-page';
import { renderScreen, type StartAt } from './test-kit';

const SET_PASSWORD_PATH = '/api/v1/client/acme/users/set-password';
const PROFILE_PATH = '/api/v1/client/acme/users/7/';

interface Answers {
  setPassword?: () => Response;
  profile?: () => Response;
}

function installServer(answers: Answers = {}) {
  return installFakeApi((request: RecordedRequest) => {
    const path = request.url.pathname;
    if (path === SET_PASSWORD_PATH) {
      return answers.setPassword?.() ?? jsonResponse(200, { detail: 'Password changed.' });
    }
    if (path === PROFILE_PATH && request.method === 'PATCH') {
      return answers.profile?.() ?? jsonResponse(200, { id: 7 });
    }
    return jsonResponse(404, { detail: 'Not found.' });
  });
}

function renderPage(start: Partial<StartAt> = {}) {
  renderScreen('/set-password', <SetPasswordPage />, { path: '/set-password', ...start });
}

async function passwordStep(user: UserEvent, password = 'own-pass-1', confirmation = password) {
  await user.type(screen.getByLabelText('Temporary password'), 'issued-pass-1');
  await user.type(screen.getByLabelText('New password'), password);
  await user.type(screen.getByLabelText('Confirm new password'), confirmation);
  await user.click(screen.getByRole('button', { name: 'Set password' }));
}

beforeEach(() => {
  resetClientState();
});

describe('forced password change', () => {
  it('sends a visitor without a session to the sign-in', () => {
    installServer();
    renderPage();
    expect(screen.getByTestId('whereabouts')).toHaveTextContent('/login by REPLACE');
  });

  it('replaces the issued password, completes the profile and carries on where the user was headed', async () => {
    signIn({ must_change_password: true, first_name: 'Ana', last_name: 'Kos' });
    const server = installServer();
    renderPage({ from: '/insights/boards?tab=all' });
    const user = userEvent.setup();

    expect(screen.getByRole('heading', { name: 'Set a new password' })).toBeInTheDocument();
    await passwordStep(user);

    expect(
      await screen.findByRole('heading', { name: 'Complete your profile' }),
    ).toBeInTheDocument();
    expect(sentJson(server.requestsTo(SET_PASSWORD_PATH)[0])).toEqual({
      old_password: 'issued-pass-1',
      password: 'own-pass-1',
      confirmPassword: 'own-pass-1',
    });
    expect(server.requestsTo(SET_PASSWORD_PATH)[0]?.headers.get('Authorization')).toBe(
      'Bearer access-1',
    );
    expect(useSessionStore.getState().user?.mustChangePassword).toBe(false);

    const first = screen.getByRole('textbox', { name: 'First name' });
    expect(first).toHaveValue('Ana');
    expect(screen.getByRole('textbox', { name: 'Last name' })).toHaveValue('Kos');
    expect(screen.getByRole('textbox', { name: 'Title' })).toHaveValue('');
    expect(screen.getByPlaceholderText('e.g. Customer Success Manager')).toBeInTheDocument();
    await user.clear(first);
    await user.type(first, 'Anna');
    await user.type(screen.getByRole('textbox', { name: 'Title' }), 'CSM');
    await user.type(screen.getByRole('textbox', { name: 'Department' }), 'Success');
    await user.click(screen.getByRole('button', { name: 'Save and continue' }));

    expect(await screen.findByTestId('whereabouts')).toHaveTextContent(
      '/insights/boards?tab=all by REPLACE',
    );
    const patch = server.requestsTo(PROFILE_PATH)[0];
    expect(patch?.method).toBe('PATCH');
    expect(sentJson(patch)).toEqual({
      first_name: 'Anna',
      last_name: 'Kos',
      title: 'CSM',
      department: 'Success',
    });
    expect(useSessionStore.getState().user).toMatchObject({
      firstName: 'Anna',
      lastName: 'Kos',
      fullName: 'Anna Kos',
    });
  });

  it.each([
    ['abcdefgh', 'abcdefgh', 'Mix letters and numbers.'],
    ['abc123', 'abc123', 'At least 8 characters.'],
    ['own-pass-1', 'own-pass-2', "The passwords don't match."],
  ])(
    'refuses %j confirmed by %j before asking the server',
    async (password, confirmation, message) => {
      signIn({ must_change_password: true });
      const server = installServer();
      renderPage();
      await passwordStep(userEvent.setup(), password, confirmation);
      expect(screen.getByRole('alert')).toHaveTextContent(message);
      expect(server.requests).toHaveLength(0);
    },
  );

  it("keeps the user on the password step with the server's message when it refuses", async () => {
    signIn({ must_change_password: true });
    installServer({
      setPassword: () =>
        jsonResponse(400, { code: 'invalid', message: 'The current password is wrong.' }),
    });
    renderPage();
    const user = userEvent.setup();
    await passwordStep(user);
    expect(await screen.findByRole('alert')).toHaveTextContent('The current password is wrong.');
    expect(screen.getByRole('heading', { name: 'Set a new password' })).toBeInTheDocument();
    expect(useSessionStore.getState().user?.mustChangePassword).toBe(true);
  });

  it.each([
    ['skipping', 'Skip for now', () => jsonResponse(200, { id: 7 }), 0],
    [
      'a failed profile update',
      'Save and continue',
      () => jsonResponse(500, { message: 'boom' }),
      1,
    ],
  ])(
    'goes on to the landing page after %s, the session keeping the old names',
    async (_, button, profile, patches) => {
      signIn({ must_change_password: true, first_name: 'Ana', last_name: 'Kos' });
      const server = installServer({ profile });
      renderPage();
      const user = userEvent.setup();
      await passwordStep(user);
      await user.type(await screen.findByRole('textbox', { name: 'Last name' }), 'sson');
      await user.click(screen.getByRole('button', { name: button }));
      expect(await screen.findByTestId('whereabouts')).toHaveTextContent('/home/focus by REPLACE');
      expect(server.requestsTo(PROFILE_PATH)).toHaveLength(patches);
      expect(useSessionStore.getState().user).toMatchObject({
        lastName: 'Kos',
        fullName: 'Ana Kos',
      });
    },
  );
});
