// Users with a chosen set of roles, made the way a real one is: the administrator invites them and
// they accept the invite with their own password.
import type { APIRequestContext, APIResponse } from '@playwright/test';

import { signInThroughApi, uniqueName, type Account, type Workspace } from './server-api';

interface PendingInvite {
  email: string;
  invite_key: string;
}

async function ok(response: APIResponse, what: string): Promise<APIResponse> {
  if (!response.ok())
    throw new Error(`${what} failed: ${response.status()} ${await response.text()}`);
  return response;
}

/** Invites a new user with exactly `roles` and accepts the invite as that user. */
export async function userWithRoles(
  request: APIRequestContext,
  workspace: Workspace,
  roles: readonly string[],
): Promise<Account> {
  const local = uniqueName('member')
    .toLowerCase()
    .replace(/[^a-z0-9]+/g, '.');
  const account: Account = {
    email: `${local}@layout.test`,
    password: 'member-pass-1',
    firstName: 'Mira',
    lastName: 'Member',
  };
  const admin = await signInThroughApi(request, workspace.id, workspace.admin);
  const asAdmin = { Authorization: `Bearer ${admin.access}` };
  const base = `/api/v1/client/${workspace.id}/users`;

  await ok(
    await request.post(`${base}/invite/`, {
      headers: asAdmin,
      data: {
        email: account.email,
        first_name: account.firstName,
        last_name: account.lastName,
        roles,
      },
    }),
    `inviting ${account.email}`,
  );
  const listed = (await (
    await ok(
      await request.get(`${base}/invite/`, { headers: asAdmin, params: { limit: 500 } }),
      'listing the pending invites',
    )
  ).json()) as { results: PendingInvite[] };
  const code = listed.results.find((invite) => invite.email === account.email)?.invite_key;
  if (code === undefined) throw new Error(`no pending invite for ${account.email}`);

  await ok(
    await request.post(`${base}/accept-invite/`, {
      data: {
        code,
        password: account.password,
        confirm_password: account.password,
        first_name: account.firstName,
        last_name: account.lastName,
      },
    }),
    `accepting the invite of ${account.email}`,
  );
  return account;
}
