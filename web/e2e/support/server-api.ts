// What a test arranges on the real server before the browser takes over: workspaces, sign-ins and
// invitations through the same HTTP API the front-end uses.
import { expect, type APIRequestContext, type APIResponse } from '@playwright/test';

export interface Account {
  email: string;
  password: string;
  firstName: string;
  lastName: string;
}

export interface Workspace {
  id: string;
  company: string;
  admin: Account;
}

interface CreationJob {
  status: 'running' | 'done' | 'error';
  result?: { workspace: string } | null;
  error?: string | null;
}

export interface LoginAnswer {
  access: string;
  refresh: string;
  id: number;
  email: string;
  must_change_password?: boolean;
}

async function json<T>(response: APIResponse, what: string): Promise<T> {
  if (!response.ok()) {
    throw new Error(`${what} failed: ${response.status()} ${await response.text()}`);
  }
  return (await response.json()) as T;
}

let made = 0;

/** A name no other test of this run uses, so specs never meet each other's data. */
export function uniqueName(prefix: string): string {
  made += 1;
  return `${prefix} ${Date.now().toString(36)}${made}`;
}

/** Creates a workspace with its administrator and waits until its creation job is done. */
export async function createWorkspace(
  request: APIRequestContext,
  prefix: string,
): Promise<Workspace> {
  const company = uniqueName(prefix);
  const local = company.toLowerCase().replace(/[^a-z0-9]+/g, '.');
  const admin: Account = {
    email: `admin@${local}.test`,
    password: 'admin-pass-1',
    firstName: 'Ada',
    lastName: 'Admin',
  };
  const { job_id: jobId } = await json<{ job_id: string }>(
    await request.post('/api/v1/local/workspaces/', {
      data: {
        company,
        first_name: admin.firstName,
        last_name: admin.lastName,
        email: admin.email,
        password: admin.password,
      },
    }),
    'workspace creation',
  );
  let job: CreationJob = { status: 'running' };
  await expect
    .poll(
      async () => {
        job = await json<CreationJob>(
          await request.get(`/api/v1/local/workspaces/jobs/${jobId}/`),
          'reading the creation job',
        );
        return job.status;
      },
      { message: `creation of ${company}`, timeout: 90_000, intervals: [500] },
    )
    .not.toBe('running');
  if (job.status !== 'done' || !job.result) {
    throw new Error(`creating ${company} failed: ${job.error ?? job.status}`);
  }
  return { id: job.result.workspace, company, admin };
}

export async function signInThroughApi(
  request: APIRequestContext,
  workspace: string,
  account: Pick<Account, 'email' | 'password'>,
): Promise<LoginAnswer> {
  return json<LoginAnswer>(
    await request.post(`/api/v1/client/${workspace}/users/login/`, {
      data: { email: account.email, password: account.password },
    }),
    `signing in as ${account.email}`,
  );
}

/** The administrator invites `invitee` with the roles that open Home and Insights. */
export async function invite(
  request: APIRequestContext,
  workspace: Workspace,
  invitee: Pick<Account, 'email' | 'firstName' | 'lastName'>,
): Promise<void> {
  const admin = await signInThroughApi(request, workspace.id, workspace.admin);
  await json(
    await request.post(`/api/v1/client/${workspace.id}/users/invite/`, {
      headers: { Authorization: `Bearer ${admin.access}` },
      data: {
        email: invitee.email,
        first_name: invitee.firstName,
        last_name: invitee.lastName,
        roles: ['DEFAULT', 'HOME', 'INSIGHTS'],
      },
    }),
    `inviting ${invitee.email}`,
  );
}

/**
 * The administrator accepts an invite on the invitee's behalf: the server creates the account with a
 * temporary password, mails it, and asks for a new one at the first sign-in.
 */
export async function acceptOnBehalf(
  request: APIRequestContext,
  workspace: Workspace,
  code: string,
): Promise<void> {
  const admin = await signInThroughApi(request, workspace.id, workspace.admin);
  await json(
    await request.post(`/api/v1/client/${workspace.id}/users/accept-invite/`, {
      headers: { Authorization: `Bearer ${admin.access}` },
      data: { code },
    }),
    'accepting the invite on the invitee’s behalf',
  );
}

/** What a workspace GET answers its administrator, as JSON. */
export async function readAsAdmin<T>(
  request: APIRequestContext,
  workspace: Workspace,
  path: string,
): Promise<T> {
  const admin = await signInThroughApi(request, workspace.id, workspace.admin);
  return json<T>(
    await request.get(`/api/v1/client/${workspace.id}/${path}`, {
      headers: { Authorization: `Bearer ${admin.access}` },
    }),
    `reading ${path}`,
  );
}
