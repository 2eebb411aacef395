import { act, render, screen, within } from '@testing-library/react';
import { userEvent, type UserEvent } from '@testing-library/user-event';
import { MemoryRouter, Route, Routes, useLocation, useNavigationType } from 'react-router-dom';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import {
  installFakeApi,
  jsonResponse,
  loginAnswer,
  resetClientState,
  type RecordedRequest,
} from '../../../test/fake-api';
import type { WorkspaceJob } from '../../api/local-api';
import { useSessionStore } from '../../session/session-store';
import { sentJson } from '../test-kit';
import { CreateWorkspacePage } from './create-workspace-page';

const CREATE_PATH = '/api/v1/local/workspaces/';
const JOB_PATH = '/api/v1/local/workspaces/jobs/job-1/';
// The job is read every 1.5 s.
const JOB_POLL_MS = 1_500;
const LOGIN_PATH = '/api/v1/client/northwind/users/login/';

function Landing() {
  const location = useLocation();
  return (
    <p>
      Landed on {location.pathname} by {useNavigationType()}
    </p>
  );
}

function renderPage() {
  return render(
    <MemoryRouter
      initialEntries={['/login', '/workspaces/new']}
      initialIndex={1}
      future={{ v7_startTransition: true, v7_relativeSplatPath: true }}
    >
      <Routes>
        <Route path="/workspaces/new" element={<CreateWorkspacePage />} />
        <Route path="/home/focus" element={<Landing />} />
        <Route path="/login" element={<p>Sign-in screen</p>} />
      </Routes>
    </MemoryRouter>,
  );
}

interface Answers {
  create?: () => Response;
  jobs?: WorkspaceJob[];
  job?: () => Response;
  login?: () => Response;
}

/** Creation answers 202, the job walks through `jobs` (the last one repeats), sign-in succeeds. */
function installServer(answers: Answers = {}) {
  const jobs = answers.jobs ?? [];
  let read = 0;
  return installFakeApi((request: RecordedRequest) => {
    const path = request.url.pathname;
    if (path === CREATE_PATH && request.method === 'POST') {
      return answers.create?.() ?? jsonResponse(202, { job_id: 'job-1' });
    }
    if (path === JOB_PATH) {
      if (answers.job !== undefined) return answers.job();
      const job = jobs[Math.min(read, jobs.length - 1)];
      read += 1;
      return jsonResponse(200, job);
    }
    if (path === LOGIN_PATH && request.method === 'POST') {
      return (
        answers.login?.() ??
        jsonResponse(200, loginAnswer({ email: 'ana@northwind.test', role_names: ['ADMIN'] }))
      );
    }
    return jsonResponse(404, { detail: 'Not found.' });
  });
}

async function fillForm(user: UserEvent, fields: Partial<Record<string, string>>) {
  for (const [label, value] of Object.entries(fields)) {
    if (value === undefined || value === '') continue;
    await user.type(screen.getByLabelText(label), value);
  }
}

const VALID = {
  'Company name': 'Northwind',
  'First name': 'Ana',
  'Last name': 'Kos',
  'Work email': '  ana@northwind.test ',
  Password: 'secret',
};

async function tick(ms: number) {
  await act(() => vi.advanceTimersByTimeAsync(ms));
}

function stepState(message: string): string | null {
  const line = screen.getByText(message).closest('li');
  if (line === null) throw new Error(`no step line for ${message}`);
  return within(line).getByRole('img').getAttribute('aria-label');
}

let user: UserEvent;

beforeEach(() => {
  resetClientState();
  vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] });
  // Testing Library drains its queue with a setTimeout after every user action and only advances
  // fake clocks it recognises as Jest's; this lets it recognise Vitest's.
  vi.stubGlobal('jest', { advanceTimersByTime: (ms: number) => vi.advanceTimersByTime(ms) });
  user = userEvent.setup({ advanceTimers: (ms) => vi.advanceTimersByTime(ms) });
});

afterEach(() => {
  vi.useRealTimers();
  vi.unstubAllGlobals();
});

describe('CreateWorkspacePage', () => {
  it('shows the page texts, the default size and the way back to sign-in', async () => {
    installServer();
    renderPage();
    expect(screen.getByRole('heading', { name: 'Create your workspace.' })).toBeInTheDocument();
    expect(screen.getByRole('heading', { name: 'New workspace' })).toBeInTheDocument();
    expect(
      screen.getByText('You will be the administrator of this workspace.'),
    ).toBeInTheDocument();
    expect(
      screen.getByText('Embedded PostgreSQL · one database per workspace'),
    ).toBeInTheDocument();
    expect(screen.getByLabelText('Password')).toHaveAccessibleDescription('At least 6 characters');
    expect(screen.getByLabelText('Company size')).toHaveValue('1-10');
    expect(screen.getAllByRole('option').map((option) => option.textContent)).toEqual([
      '1-10',
      '11-50',
      '51-200',
      '201-500',
      '501-1000',
      '1000+',
    ]);

    await user.click(screen.getByRole('link', { name: 'Already have a workspace? Sign in' }));
    expect(screen.getByText('Sign-in screen')).toBeInTheDocument();
  });

  it.each([
    [
      'an empty form',
      {},
      {
        'Company name': 'Company name is required',
        'Work email': 'Work email is required',
        Password: 'Password is required',
      },
    ],
    [
      'a one-letter company',
      { ...VALID, 'Company name': 'N' },
      { 'Company name': 'At least 2 characters' },
    ],
    [
      'a company of blanks',
      { ...VALID, 'Company name': '   ' },
      { 'Company name': 'Company name is required' },
    ],
    [
      'an address without a domain',
      { ...VALID, 'Work email': 'ana@' },
      { 'Work email': 'Enter a valid email address' },
    ],
    [
      'an address with a space',
      { ...VALID, 'Work email': 'ana k@x.test' },
      { 'Work email': 'Enter a valid email address' },
    ],
    [
      'a five-character password',
      { ...VALID, Password: '12345' },
      { Password: 'At least 6 characters' },
    ],
  ])('refuses %s with messages on the fields', async (_, fields, expected) => {
    const server = installServer();
    renderPage();
    await fillForm(user, fields);
    await user.click(screen.getByRole('button', { name: 'Create workspace' }));

    for (const [label, message] of Object.entries(expected)) {
      expect(screen.getByLabelText(label)).toHaveAccessibleDescription(message);
    }
    expect(server.requestsTo(CREATE_PATH)).toHaveLength(0);
  });

  it('clears a field message as soon as the field is put right', async () => {
    installServer();
    renderPage();
    await fillForm(user, { ...VALID, Password: '12345' });
    await user.click(screen.getByRole('button', { name: 'Create workspace' }));
    expect(screen.getByLabelText('Password')).toHaveAccessibleDescription('At least 6 characters');
    await user.type(screen.getByLabelText('Password'), '6');
    expect(screen.getByLabelText('Password')).toHaveAccessibleDescription('At least 6 characters');
    expect(screen.getByLabelText('Password')).not.toHaveAttribute('aria-invalid');
  });

  it('provisions through the reported steps, signs in and lands on the focus page', async () => {
    const server = installServer({
      jobs: [
        { status: 'running', steps: [] },
        { status: 'running', steps: [{ message: 'Creating database' }] },
        {
          status: 'running',
          steps: [{ message: 'Creating database' }, { message: 'Running migrations' }],
        },
        {
          status: 'done',
          steps: [{ message: 'Creating database' }, { message: 'Running migrations' }],
          result: { workspace: 'northwind' },
        },
      ],
    });
    renderPage();
    await fillForm(user, VALID);
    await user.selectOptions(screen.getByLabelText('Company size'), '51-200');
    await user.click(screen.getByRole('button', { name: 'Create workspace' }));
    await tick(0);

    expect(sentJson(server.requestsTo(CREATE_PATH)[0])).toEqual({
      company: 'Northwind',
      first_name: 'Ana',
      last_name: 'Kos',
      email: 'ana@northwind.test',
      password: 'secret',
      company_size: '51-200',
    });
    expect(screen.getByText('Starting provisioning…')).toBeInTheDocument();
    expect(screen.getByLabelText('Company name')).toBeDisabled();
    expect(screen.getByRole('button', { name: 'Create workspace' })).toBeDisabled();

    // The job is read every 1.5 s, not before.
    await tick(JOB_POLL_MS - 1);
    expect(server.requestsTo(JOB_PATH)).toHaveLength(0);
    await tick(1);
    expect(server.requestsTo(JOB_PATH)).toHaveLength(1);
    expect(screen.getByText('Starting provisioning…')).toBeInTheDocument();

    await tick(JOB_POLL_MS);
    expect(stepState('Creating database')).toBe('In progress');

    await tick(JOB_POLL_MS);
    expect(stepState('Creating database')).toBe('Done');
    expect(stepState('Running migrations')).toBe('In progress');
    expect(server.requestsTo(LOGIN_PATH)).toHaveLength(0);

    await tick(JOB_POLL_MS);
    expect(server.requestsTo(JOB_PATH)).toHaveLength(4);
    const [login] = server.requestsTo(LOGIN_PATH);
    expect(sentJson(login)).toEqual({ email: 'ana@northwind.test', password: 'secret' });
    expect(login?.headers.has('Authorization')).toBe(false);

    expect(screen.getByText('Landed on /home/focus by REPLACE')).toBeInTheDocument();
    const session = useSessionStore.getState();
    expect(session.workspace).toBe('northwind');
    expect(session.access).toBe('access-1');
    expect(session.user?.roles).toEqual(['ADMIN']);

    // Polling stopped with the job.
    await tick(JOB_POLL_MS * 3);
    expect(server.requestsTo(JOB_PATH)).toHaveLength(4);
  });

  it.each([
    [
      'a job that reports its error',
      {
        jobs: [{ status: 'error', steps: [{ message: 'Creating database' }], error: 'Disk full' }],
      },
      'Disk full',
    ],
    [
      'a job that reports "error" without a text',
      { jobs: [{ status: 'error', steps: [] }] },
      'Workspace creation failed',
    ],
    [
      'a job that ends "done" without a workspace',
      { jobs: [{ status: 'done', steps: [] }] },
      'Workspace creation failed',
    ],
    [
      'a failed read of the job',
      { job: () => jsonResponse(500, { error: 'Job store unavailable' }) },
      'Job store unavailable',
    ],
    [
      'a refused first sign-in',
      {
        jobs: [{ status: 'done', steps: [], result: { workspace: 'northwind' } }],
        login: () => jsonResponse(401, { detail: 'No active account found' }),
      },
      'No active account found',
    ],
    [
      'a sign-in answer without a token',
      {
        jobs: [{ status: 'done', steps: [], result: { workspace: 'northwind' } }],
        login: () => jsonResponse(200, loginAnswer({ access: null })),
      },
      'Login did not return a token',
    ],
    [
      'a failed creation request',
      { create: () => jsonResponse(500, { message: 'Cluster not running' }) },
      'Cluster not running',
    ],
  ] satisfies [string, Answers, string][])(
    'after %s, shows the error, stops and gives the form back',
    async (_, answers, message) => {
      const server = installServer(answers);
      renderPage();
      await fillForm(user, VALID);
      await user.click(screen.getByRole('button', { name: 'Create workspace' }));
      await tick(JOB_POLL_MS);

      expect(screen.getByRole('alert')).toHaveTextContent(message);
      expect(
        screen.queryByRole('status', { name: 'Provisioning progress' }),
      ).not.toBeInTheDocument();
      expect(screen.getByLabelText('Company name')).toBeEnabled();
      expect(screen.getByLabelText('Company name')).toHaveValue('Northwind');
      expect(screen.getByRole('button', { name: 'Create workspace' })).toBeEnabled();
      expect(useSessionStore.getState().access).toBeNull();

      const reads = server.requestsTo(JOB_PATH).length;
      await tick(JOB_POLL_MS * 3);
      expect(server.requestsTo(JOB_PATH)).toHaveLength(reads);
    },
  );

  it('shows a server validation error on its field, and a new submit starts a new job', async () => {
    let refuse = true;
    const server = installServer({
      create: () =>
        refuse
          ? jsonResponse(400, {
              code: 'invalid',
              message: 'Invalid workspace request',
              errors: { email: 'A workspace already uses this address' },
            })
          : jsonResponse(202, { job_id: 'job-1' }),
      jobs: [{ status: 'running', steps: [] }],
    });
    renderPage();
    await fillForm(user, VALID);
    await user.click(screen.getByRole('button', { name: 'Create workspace' }));
    await tick(0);

    expect(screen.getByRole('alert')).toHaveTextContent('Invalid workspace request');
    expect(screen.getByLabelText('Work email')).toHaveAccessibleDescription(
      'A workspace already uses this address',
    );

    refuse = false;
    await user.click(screen.getByRole('button', { name: 'Create workspace' }));
    await tick(0);
    expect(server.requestsTo(CREATE_PATH)).toHaveLength(2);
    expect(screen.queryByRole('alert')).not.toBeInTheDocument();
    expect(screen.getByLabelText('Work email')).not.toHaveAccessibleDescription(
      'A workspace already uses this address',
    );
  });

  it('stops polling when the page is left', async () => {
    const server = installServer({ jobs: [{ status: 'running', steps: [] }] });
    const page = renderPage();
    await fillForm(user, VALID);
    await user.click(screen.getByRole('button', { name: 'Create workspace' }));
    await tick(JOB_POLL_MS);
    expect(server.requestsTo(JOB_PATH)).toHaveLength(1);

    page.unmount();
    await tick(JOB_POLL_MS * 3);
    expect(server.requestsTo(JOB_PATH)).toHaveLength(1);
  });
});
