// The identity operations of the API server. Those made before a session exists carry the chosen
// workspace in their own address and send no token; the rest go through the session's workspace.
import { api, request } from '../api/request';
import type { UserId } from '../api/viewing-as-store';

const BEFORE_SESSION = { tenant: false, auth: false } as const;

function workspacePath(workspace: string, path: string): string {
  return `api/v1/client/${encodeURIComponent(workspace)}/${path}`;
}

/** Reset codes are shown in capitals; whatever the user typed around one is not part of it. */
export function resetCodeForSending(typed: string): string {
  return typed.trim().toUpperCase();
}

export async function requestResetCode(workspace: string, email: string): Promise<void> {
  await request(workspacePath(workspace, 'users/reset-password/'), {
    ...BEFORE_SESSION,
    method: 'POST',
    body: { email: email.trim() },
  });
}

export async function confirmReset(
  workspace: string,
  email: string,
  code: string,
  password: string,
): Promise<void> {
  await request(workspacePath(workspace, 'users/reset-password/confirm/'), {
    ...BEFORE_SESSION,
    method: 'POST',
    body: { email: email.trim(), code: resetCodeForSending(code), password },
  });
}

export interface Invite {
  email: string;
  first_name: string;
  last_name: string;
  company: string;
  workspace: string;
}

function textOf(value: unknown): string {
  return typeof value === 'string' ? value : '';
}

/** The invite behind a code, or null when the server's answer names nobody to invite. */
export async function readInvite(
  workspace: string,
  code: string,
  signal?: AbortSignal,
): Promise<Invite | null> {
  const answer = await request(workspacePath(workspace, 'users/accept-invite/'), {
    ...BEFORE_SESSION,
    query: { code, format: 'json' },
    ...(signal === undefined ? {} : { signal }),
  });
  if (typeof answer !== 'object' || answer === null) return null;
  const fields = answer as Record<string, unknown>;
  const email = textOf(fields.email);
  if (email === '') return null;
  return {
    email,
    first_name: textOf(fields.first_name),
    last_name: textOf(fields.last_name),
    company: textOf(fields.company),
    workspace: textOf(fields.workspace),
  };
}

export interface InviteAcceptance {
  code: string;
  password: string;
  confirm_password: string;
  first_name: string;
  last_name: string;
}

export async function acceptInvite(workspace: string, acceptance: InviteAcceptance): Promise<void> {
  await request(workspacePath(workspace, 'users/accept-invite/'), {
    ...BEFORE_SESSION,
    method: 'POST',
    body: acceptance,
  });
}

export async function setOwnPassword(
  oldPassword: string,
  password: string,
  confirmation: string,
): Promise<void> {
  await api.post('users/set-password', {
    old_password: oldPassword,
    password,
    confirmPassword: confirmation,
  });
}

export interface ProfileCompletion {
  first_name: string;
  last_name: string;
  title: string;
  department: string;
}

export async function updateOwnProfile(id: UserId, profile: ProfileCompletion): Promise<void> {
  await api.patch(`users/${encodeURIComponent(String(id))}/`, profile);
}

/** Ends the server's side of the session: the refresh token stops working. */
export async function endServerSession(refresh: string, signal?: AbortSignal): Promise<void> {
  await api.post('users/logout/', { refresh }, signal === undefined ? {} : { signal });
}
