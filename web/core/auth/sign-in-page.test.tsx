import { screen, waitFor } from '@testing-library/react';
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
import { CODE_SENT_TEXT, PASSWORD_CHANGED_TEXT, SignInPage } from './sign-in-page';
import { renderScreen, type StartAt } from './test-kit';

const LIST_PATH = '/api/v1/local/workspaces/';
const WORKSPACES = [
  { workspace: 'acme', company: 'Acme' },
  { workspace: 'globex', company: 'Globex' },
];

const loginPath = (workspace: string) => `/api/v1/client/${workspace}/users/login/`;
const resetPath = (workspace: string) => `/api/v1/client/${workspace}/users/reset-password/`;
const confirmPath = (workspace: string) =>
  `/api/v1/client/${workspace}/users/reset-password/confirm/`;

interface Answers {
  list?: () => Response;
  login?: () => Response | Promise<Response>;
  confirm?: () => Response;
}

function installServer(answers: Answers = {}) {
  return installFakeApi((request: RecordedRequest) => {
    const path = request.url.pathname;
    if (path === LIST_PATH)
      return answers.list?.() ?? jsonResponse(200, { workspaces: WORKSPACES });
    if (path.endsWith('/users/login/'))
      return answers.login?.() ?? jsonResponse(200, loginAnswer());
    if (path.endsWith('/users/reset-password/')) {
      return jsonResponse(200, { detail: 'If that account exists, a reset code was sent to it.' });
    }
    if (path.endsWith('/users/reset-password/confirm/')) {
      return answers.confirm?.() ?? jsonResponse(200, { detail: 'Password changed.' });
    }
    return jsonResponse(404, { detail: 'Not found.' });
  });
}

function renderSignIn(start: Partial<StartAt> = {}) {
  renderScreen('/login', <SignInPage />, { path: '/login', ...start });
}

const workspaceField = () => screen.getByRole('combobox', { name: 'Workspace' });

async function listLoaded() {
  await waitFor(() => {
    expect(workspaceField()).toBeEnabled();
  });
}

beforeEach(() => {
  resetClientState();
});

describe('sign-in screen on opening', () => {
  it('prefills the remembered workspace and e-mail, and offers every workspace of the machine', async () => {
    useSessionStore.setState({ lastWorkspace: 'globex', lastEmail: 'ana@globex.test' });
    installServer();
    renderSignIn();

    expect(workspaceField()).toBeDisabled();
    expect(screen.getByRole('option', { name: 'Loading…' })).toBeInTheDocument();
    await listLoaded();
    expect(screen.getAllByRole('option').map((option) => option.textContent)).toEqual([
      'Acme (acme)',
      'Globex (globex)',
    ]);
    expect(workspaceField()).toHaveValue('globex');
    expect(screen.getByRole('textbox', { name: 'Email' })).toHaveValue('ana@globex.test');
  });

  it.each([
    ['nothing is remembered', null],
    ['the remembered workspace is gone from the machine', 'initech'],
  ])('chooses the first workspace when %s', async (_, remembered) => {
    useSessionStore.setState({ lastWorkspace: remembered });
    const server = installServer();
    renderSignIn();
    await listLoaded();
    expect(workspaceField()).toHaveValue('acme');

    const user = userEvent.setup();
    await user.type(screen.getByRole('textbox', { name: 'Email' }), 'ana@acme.test');
    await user.type(screen.getByLabelText('Password'), 'secret-1');
    await user.click(screen.getByRole('button', { name: 'Sign in' }));
    await screen.findByTestId('whereabouts');
    expect(server.requestsTo(loginPath('acme'))).toHaveLength(1);
  });

  it('replaces itself with the workspace creation when the machine has no workspace', async () => {
    installServer({ list: () => jsonResponse(200, { workspaces: [] }) });
    renderSignIn();
    expect(await screen.findByTestId('whereabouts')).toHaveTextContent(
      '/workspaces/new by REPLACE',
    );
  });

  it('stays, and refuses to sign in without a workspace, when the list cannot be read', async () => {
    const server = installServer({ list: () => emptyResponse(500) });
    renderSignIn();
    expect(await screen.findByText('500 Internal Server Error')).toBeInTheDocument();
    expect(screen.getByRole('option', { name: 'No workspaces yet' })).toBeInTheDocument();

    const user = userEvent.setup();
    await user.type(screen.getByRole('textbox', { name: 'Email' }), 'ana@acme.test');
    await user.type(screen.getByLabelText('Password'), 'secret-1');
    await user.click(screen.getByRole('button', { name: 'Sign in' }));
    expect(screen.getByRole('alert')).toHaveTextContent('Choose a workspace.');
    expect(server.requests.filter((request) => request.method === 'POST')).toHaveLength(0);
  });

  it('shows why the last session ended, until the next sign-in', async () => {
    const message = 'Your session has expired. Please sign in again.';
    useSessionStore.setState({ logoutMessage: message, lastEmail: 'ana@acme.test' });
    installServer();
    renderSignIn();
    await listLoaded();
    expect(screen.getByRole('status')).toHaveTextContent(message);

    const user = userEvent.setup();
    await user.type(screen.getByLabelText('Password'), 'secret-1');
    await user.click(screen.getByRole('button', { name: 'Sign in' }));
    await screen.findByTestId('whereabouts');
    expect(useSessionStore.getState().logoutMessage).toBeNull();
  });
});

describe('signing in', () => {
  async function signIn(start: Partial<StartAt>, answers: Answers = {}) {
    const server = installServer(answers);
    renderSignIn(start);
    await listLoaded();
    const user = userEvent.setup();
    await user.type(screen.getByRole('textbox', { name: 'Email' }), '  ana@acme.test ');
    await user.type(screen.getByLabelText('Password'), 'secret-1');
    await user.click(screen.getByRole('button', { name: 'Sign in' }));
    return server;
  }

  it.each([
    ['the landing page when the user came from nowhere', undefined, '/home/focus by REPLACE'],
    [
      'the address the user came from',
      '/insights/boards?tab=all',
      '/insights/boards?tab=all by REPLACE',
    ],
    [
      'the landing page when the user came from the sign-in itself',
      '/login',
      '/home/focus by REPLACE',
    ],
  ])('signs in and goes to %s', async (_, from, expected) => {
    const server = await signIn(from === undefined ? {} : { from });
    expect(await screen.findByTestId('whereabouts')).toHaveTextContent(expected);
    expect(sentJson(server.requestsTo(loginPath('acme'))[0])).toEqual({
      email: 'ana@acme.test',
      password: 'secret-1',
    });
    const session = useSessionStore.getState();
    expect(session).toMatchObject({
      workspace: 'acme',
      access: 'access-1',
      lastEmail: 'ana@acme.test',
    });
    expect(session.user?.id).toBe(7);
  });

  it('sends a user who must change the password to do so, passing on where they were headed', async () => {
    await signIn(
      { from: '/insights/boards' },
      { login: () => jsonResponse(200, loginAnswer({ must_change_password: true })) },
    );
    expect(await screen.findByTestId('whereabouts')).toHaveTextContent(
      '/set-password by REPLACE from /insights/boards',
    );
    expect(useSessionStore.getState().user?.mustChangePassword).toBe(true);
  });

  it.each([
    [
      "the server's message for wrong credentials",
      () =>
        jsonResponse(400, {
          code: 'invalid_credentials',
          message: 'Incorrect e-mail or password.',
        }),
      'Incorrect e-mail or password.',
    ],
    [
      'an error when the answer carries no token',
      () => jsonResponse(200, loginAnswer({ access: null })),
      'Login did not return a token',
    ],
    ['the status for an empty error answer', () => emptyResponse(500), '500 Internal Server Error'],
    [
      'the fallback for a failure without a message',
      () => Promise.reject(new Error('')),
      'Sign in failed',
    ],
  ])('shows %s and keeps the form filled', async (_, login, message) => {
    await signIn({}, { login });
    expect(await screen.findByRole('alert')).toHaveTextContent(message);
    expect(screen.getByRole('textbox', { name: 'Email' })).toHaveValue('ana@acme.test');
    expect(screen.getByLabelText('Password')).toHaveValue('secret-1');
    expect(useSessionStore.getState().access).toBeNull();
    expect(screen.getByRole('button', { name: 'Sign in' })).toBeEnabled();
  });
});

describe('password reset by code', () => {
  it('sends a code, then sets the new password with the code in capitals and trimmed', async () => {
    const server = installServer();
    renderSignIn();
    await listLoaded();
    const user = userEvent.setup();
    await user.selectOptions(workspaceField(), 'globex');
    await user.type(screen.getByRole('textbox', { name: 'Email' }), 'ana@globex.test ');

    await user.click(screen.getByRole('button', { name: 'Forgot password?' }));
    expect(screen.getByRole('heading', { name: 'Reset password' })).toBeInTheDocument();
    expect(screen.queryByLabelText('Password')).not.toBeInTheDocument();
    await user.click(screen.getByRole('button', { name: 'Send reset code' }));

    expect(await screen.findByText(CODE_SENT_TEXT)).toBeInTheDocument();
    expect(sentJson(server.requestsTo(resetPath('globex'))[0])).toEqual({
      email: 'ana@globex.test',
    });
    expect(
      screen.getByText('Enter the code sent to ana@globex.test and choose a new password.'),
    ).toBeInTheDocument();

    const codeField = screen.getByRole('textbox', { name: 'Reset code' });
    await user.type(codeField, ' abcd-2345 ');
    expect(codeField).toHaveValue(' ABCD-2345 ');
    await user.type(screen.getByLabelText('New password'), 'new-pass-1');
    await user.type(screen.getByLabelText('Confirm new password'), 'new-pass-2');
    await user.click(screen.getByRole('button', { name: 'Set new password' }));
    expect(screen.getByRole('alert')).toHaveTextContent("The passwords don't match.");
    expect(server.requestsTo(confirmPath('globex'))).toHaveLength(0);

    await user.clear(screen.getByLabelText('Confirm new password'));
    await user.type(screen.getByLabelText('Confirm new password'), 'new-pass-1');
    await user.click(screen.getByRole('button', { name: 'Set new password' }));

    expect(await screen.findByText(PASSWORD_CHANGED_TEXT)).toBeInTheDocument();
    expect(sentJson(server.requestsTo(confirmPath('globex'))[0])).toEqual({
      email: 'ana@globex.test',
      code: 'ABCD-2345',
      password: 'new-pass-1',
    });
    expect(screen.getByRole('heading', { name: 'Sign in' })).toBeInTheDocument();
    expect(screen.getByLabelText('Password')).toHaveValue('');
    expect(screen.queryByRole('alert')).not.toBeInTheDocument();

    // Back in code mode, every reset field starts empty again.
    await user.click(screen.getByRole('button', { name: 'Forgot password?' }));
    await user.click(screen.getByRole('button', { name: 'I have a code' }));
    expect(screen.getByRole('textbox', { name: 'Reset code' })).toHaveValue('');
    expect(screen.getByLabelText('New password')).toHaveValue('');
  });

  it("shows the server's refusal of a bad code and keeps what was typed", async () => {
    installServer({
      confirm: () =>
        jsonResponse(400, {
          code: 'invalid_code',
          message: 'The reset code is wrong or has expired. Request a new one.',
        }),
    });
    renderSignIn();
    await listLoaded();
    const user = userEvent.setup();
    await user.click(screen.getByRole('button', { name: 'Forgot password?' }));
    await user.click(screen.getByRole('button', { name: 'I have a code' }));
    expect(
      screen.getByText('Enter the code sent to the account and choose a new password.'),
    ).toBeInTheDocument();
    await user.type(screen.getByRole('textbox', { name: 'Email' }), 'ana@acme.test');
    await user.type(screen.getByRole('textbox', { name: 'Reset code' }), 'zzzz-9999');
    await user.type(screen.getByLabelText('New password'), 'new-pass-1');
    await user.type(screen.getByLabelText('Confirm new password'), 'new-pass-1');
    await user.click(screen.getByRole('button', { name: 'Set new password' }));

    expect(await screen.findByRole('alert')).toHaveTextContent(
      'The reset code is wrong or has expired. Request a new one.',
    );
    expect(screen.getByRole('textbox', { name: 'Reset code' })).toHaveValue('ZZZZ-9999');
    expect(screen.getByLabelText('New password')).toHaveValue('new-pass-1');

    // Leaving the mode takes the error with it.
    await user.click(screen.getByRole('button', { name: 'Back to sign in' }));
    expect(screen.queryByRole('alert')).not.toBeInTheDocument();
    expect(screen.getByRole('heading', { name: 'Sign in' })).toBeInTheDocument();
  });
});
