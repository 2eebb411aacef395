import { ApiError } from '../../api/api-error';
import { request } from '../../api/request';
import type { LoginAnswer } from '../../session/user-record';

/**
 * Signs in to `workspace` before any session exists, so the address carries the workspace itself
 * and no token goes along.
 */
export async function signInToWorkspace(
  workspace: string,
  email: string,
  password: string,
  signal?: AbortSignal,
): Promise<LoginAnswer> {
  const answer = await request<LoginAnswer>(
    `api/v1/client/${encodeURIComponent(workspace)}/users/login/`,
    {
      method: 'POST',
      tenant: false,
      auth: false,
      body: { email: email.trim(), password },
      ...(signal === undefined ? {} : { signal }),
    },
  );
  // Without a token the session would be signed in on paper only and fail on its first request.
  if (typeof answer.access !== 'string' || answer.access === '') {
    throw new ApiError(0, 'Login did not return a token', answer);
  }
  return answer;
}
