import { screen } from '@testing-library/react';
import { userEvent } from '@testing-library/user-event';
import { beforeEach, describe, expect, it } from 'vitest';

import {
  emptyResponse,
  installFakeApi,
  jsonResponse,
  loginAnswer,
  resetClientState,
  type RecordedRequest,
} from '../../test/fake-api';
import { useSessionStore } from '../session/session-store';
import { sentJson } from '../workspaces/test-kit';
import { InvitePage } from './invite-page';
import { renderScreen } from './test-kit';

const INVITE_PATH = '/api/v1/client/acme/users/accept-invite/';
const LOGIN_PATH = '/api/v1/client/acme/users/login/';

const INVITE = {
  email: 'bo@acme.test',
  first_name: 'Bo',
  last_name: 'Lund',
  company: 'Acme Corp',
  workspace: 'acme',
};

interface Answers {
  read?: () => Response;
  accept?: () => Response | Promise<Response>;
}

function installServer(answers: Answers = {}) {
  return installFakeApi((request: RecordedRequest) => {
    const path = request.url.pathname;
    if (path === INVITE_PATH && request.method === 'GET') {
      return answers.read?.() ?? jsonResponse(200, INVITE);
    }
    if (path === INVITE_PATH && request.method === 'POST') {
      return answers.accept?.() ?? jsonResponse(200, { detail: 'Invite accepted.' });
    }
    if (path === LOGIN_PATH) {
      return jsonResponse(200, loginAnswer({ id: 12, email: 'bo@acme.test', first_name: 'Bo' }));
    }
    return jsonResponse(404, { detail: 'Not found.' });
  });
}

function renderInvite(path = '/invite?ws=acme&code=key-1') {
  renderScreen('/invite', <InvitePage />, { path });
}

async function fillPasswords(password: string, confirmation: string) {
  const user = userEvent.setup();
  await user.type(await screen.findByLabelText('Password'), password);
  await user.type(screen.getByLabelText('Confirm password'), confirmation);
  await user.click(screen.getByRole('button', { name: 'Create my account' }));
}

beforeEach(() => {
  resetClientState();
});

describe('invite acceptance', () => {
  it.each([
    ['/invite'],
    ['/invite?ws=acme'],
    ['/invite?code=key-1'],
    ['/invite?ws=%20&code=key-1'],
  ])('explains that %s is incomplete and asks nothing of the server', (path) => {
    const server = installServer();
    renderInvite(path);
    expect(screen.getByRole('heading', { name: 'Invite link incomplete' })).toBeInTheDocument();
    expect(screen.getByText('Open the link from your invite e-mail again.')).toBeInTheDocument();
    expect(screen.getByRole('link', { name: 'Back to sign in' })).toHaveAttribute('href', '/login');
    expect(server.requests).toHaveLength(0);
  });

  it.each([
    [
      'a used invite',
      () =>
        jsonResponse(404, {
          code: 'invite_invalid',
          message: 'This invite is not valid: it was already used or withdrawn.',
        }),
    ],
    ['an empty answer', () => emptyResponse(200)],
  ])('turns %s away after checking it once', async (_, read) => {
    const server = installServer({ read });
    renderInvite();
    expect(screen.getByRole('status')).toHaveTextContent('Checking invite…');
    expect(await screen.findByRole('heading', { name: 'Invite not valid' })).toBeInTheDocument();
    expect(
      screen.getByText('It was already used or withdrawn. Ask your admin to send a new one.'),
    ).toBeInTheDocument();
    expect(screen.getByRole('link', { name: 'Back to sign in' })).toBeInTheDocument();
    const reads = server.requestsTo(INVITE_PATH);
    expect(reads).toHaveLength(1);
    expect(Object.fromEntries(reads[0]?.url.searchParams ?? [])).toEqual({
      code: 'key-1',
      format: 'json',
    });
  });

  it('names the workspace when the invite names no company', async () => {
    installServer({ read: () => jsonResponse(200, { ...INVITE, company: '' }) });
    renderInvite();
    expect(await screen.findByRole('heading', { name: 'Join acme' })).toBeInTheDocument();
  });

  it('creates the account, signs in with the invite e-mail and opens the welcome profile', async () => {
    const server = installServer();
    renderInvite();
    expect(await screen.findByRole('heading', { name: 'Join Acme Corp' })).toBeInTheDocument();
    expect(
      screen.getByText(
        'You were invited as bo@acme.test. Choose a password to create your account.',
      ),
    ).toBeInTheDocument();
    expect(screen.getByRole('textbox', { name: 'First name' })).toHaveValue('Bo');
    expect(screen.getByRole('textbox', { name: 'Last name' })).toHaveValue('Lund');
    expect(screen.getByRole('link', { name: 'I already have an account' })).toHaveAttribute(
      'href',
      '/login',
    );

    await fillPasswords('pass-word-1', 'pass-word-1');

    expect(await screen.findByTestId('whereabouts')).toHaveTextContent(
      '/profile?welcome=1 by REPLACE',
    );
    const accepted = server.requests.find(
      (request) => request.url.pathname === INVITE_PATH && request.method === 'POST',
    );
    expect(sentJson(accepted)).toEqual({
      code: 'key-1',
      password: 'pass-word-1',
      confirm_password: 'pass-word-1',
      first_name: 'Bo',
      last_name: 'Lund',
    });
    expect(sentJson(server.requestsTo(LOGIN_PATH)[0])).toEqual({
      email: 'bo@acme.test',
      password: 'pass-word-1',
    });
    expect(useSessionStore.getState()).toMatchObject({ workspace: 'acme', access: 'access-1' });
    expect(useSessionStore.getState().user?.id).toBe(12);
  });

  it.each([
    ['abcdefgh', 'abcdefgh', 'Mix letters and numbers.'],
    ['abc123', 'abc123', 'At least 8 characters.'],
    ['pass-word-1', 'pass-word-2', "The passwords don't match."],
  ])(
    'refuses %j confirmed by %j before asking the server',
    async (password, confirmation, message) => {
      const server = installServer();
      renderInvite();
      await fillPasswords(password, confirmation);
      expect(screen.getByRole('alert')).toHaveTextContent(message);
      expect(server.requests.filter((request) => request.method === 'POST')).toHaveLength(0);
    },
  );

  it.each([
    [
      "the server's message",
      () =>
        jsonResponse(404, {
          code: 'invite_invalid',
          message: 'This invite is not valid: it was already used or withdrawn.',
        }),
      'This invite is not valid: it was already used or withdrawn.',
    ],
    // A body without a message still yields the status line; only an empty message falls back.
    ['the status line', () => emptyResponse(500), '500 Internal Server Error'],
    ['the fallback', () => Promise.reject(new Error('')), 'Could not accept the invite'],
  ])(
    'shows %s when the acceptance fails, signed out and with the form kept',
    async (_, accept, message) => {
      installServer({ accept });
      renderInvite();
      await fillPasswords('pass-word-1', 'pass-word-1');
      expect(await screen.findByRole('alert')).toHaveTextContent(message);
      expect(screen.getByLabelText('Password')).toHaveValue('pass-word-1');
      expect(useSessionStore.getState().access).toBeNull();
    },
  );
});
