// A workspace of the profile and system specs' own, made through the local API, and a signed-in page
// that starts from the session a sign-in through the API hands out.
import { expect, type APIRequestContext, type APIResponse, type Page } from '@playwright/test';

export interface ProfileWorkspace {
  id: string;
  company: string;
  email: string;
  password: string;
}

export interface SignIn {
  access: string;
  refresh: string;
  id: number;
  email: string;
  first_name?: string;
  last_name?: string;
  full_name?: string;
  company_name?: string | null;
  company_size?: string | null;
  role_names?: string[];
  permissions?: string[];
  access_map?: Record<string, Record<string, boolean>>;
  integrations?: unknown;
  first_login?: boolean;
  email_signature?: string;
  license?: string | null;
  must_change_password?: boolean;
  timezone?: string | null;
}

async function answer<T>(response: APIResponse, what: string): Promise<T> {
  if (!response.ok()) throw new Error(`${what}: ${response.status()} ${await response.text()}`);
  return (await response.json()) as T;
}

export async function makeWorkspace(request: APIRequestContext): Promise<ProfileWorkspace> {
  const stamp = `${Date.now().toString(36)}${Math.floor(Math.random() * 1e6).toString(36)}`;
  const company = `Profile Works ${stamp}`;
  const email = `ada@profile-${stamp}.test`;
  const password = 'admin-pass-1';
  const { job_id: jobId } = await answer<{ job_id: string }>(
    await request.post('/api/v1/local/workspaces/', {
      data: { company, first_name: 'Ada', last_name: 'Lovel', email, password },
    }),
    'creating the workspace',
  );
  let workspace = '';
  await expect
    .poll(
      async () => {
        const job = await answer<{
          status: string;
          result?: { workspace: string } | null;
          error?: string | null;
        }>(
          await request.get(`/api/v1/local/workspaces/jobs/${jobId}/`),
          'reading the creation job',
        );
        if (job.status === 'error')
          throw new Error(`creating ${company} failed: ${job.error ?? ''}`);
        workspace = job.result?.workspace ?? '';
        return job.status;
      },
      { timeout: 90_000, intervals: [500] },
    )
    .toBe('done');
  return { id: workspace, company, email, password };
}

export async function signInThroughApi(
  request: APIRequestContext,
  workspace: ProfileWorkspace,
): Promise<SignIn> {
  return answer<SignIn>(
    await request.post(`/api/v1/client/${workspace.id}/users/login/`, {
      data: { email: workspace.email, password: workspace.password },
    }),
    'signing in',
  );
}

/** The session record the front-end keeps under "vantlock.auth", built from a sign-in answer. */
function storedSession(workspace: string, signIn: SignIn) {
  const firstName = signIn.first_name ?? '';
  const lastName = signIn.last_name ?? '';
  return {
    workspace,
    access: signIn.access,
    refresh: signIn.refresh,
    user: {
      id: signIn.id,
      email: signIn.email,
      firstName,
      lastName,
      fullName: signIn.full_name ?? `${firstName} ${lastName}`.trim(),
      companyName: signIn.company_name ?? null,
      companySize: signIn.company_size ?? null,
      roles: signIn.role_names ?? [],
      permissions: signIn.permissions ?? [],
      accessMap: signIn.access_map ?? {},
      integrations: signIn.integrations ?? {},
      firstLogin: signIn.first_login ?? false,
      emailSignature: signIn.email_signature ?? '',
      license: signIn.license ?? null,
      mustChangePassword: signIn.must_change_password ?? false,
      timezone: signIn.timezone ?? null,
    },
    lastWorkspace: workspace,
    lastEmail: signIn.email,
    logoutMessage: null,
  };
}

/** Opens `route` in a page that is already signed in to the workspace. */
export async function openSignedIn(
  page: Page,
  workspace: ProfileWorkspace,
  signIn: SignIn,
  route: string,
): Promise<void> {
  // The session must be in storage before the application's first script reads it, and only once: a
  // reload later in the test must find whatever the application itself stored by then.
  await page.addInitScript(
    (session) => {
      if (location.protocol !== 'http:' || sessionStorage.getItem('e2e.sessionSeeded') !== null)
        return;
      sessionStorage.setItem('e2e.sessionSeeded', '1');
      localStorage.setItem('vantlock.auth', JSON.stringify(session));
    },
    storedSession(workspace.id, signIn),
  );
  await page.goto(`/#${route}`);
}
