import { beforeEach, describe, expect, it } from 'vitest';

import { probeHealth } from './health';
import { createWorkspace, fetchLocalStatus, fetchWorkspaceJob, fetchWorkspaces } from './local-api';
import {
  emptyResponse,
  installFakeApi,
  jsonResponse,
  resetClientState,
  signIn,
} from '../../test/fake-api';

beforeEach(() => {
  resetClientState();
  // Signed in, so any token or scope header that leaked onto these calls would show.
  signIn();
});

describe('local API', () => {
  it('calls the machine-wide paths with no prefix, token or scope', async () => {
    const server = installFakeApi((r) =>
      r.method === 'POST'
        ? jsonResponse(201, { job_id: 'j 1' })
        : jsonResponse(200, { workspaces: [] }),
    );
    await fetchLocalStatus();
    await fetchWorkspaces();
    expect(
      await createWorkspace({ company: 'Acme', email: 'a@acme.test', password: 'secret' }),
    ).toEqual({
      job_id: 'j 1',
    });
    await fetchWorkspaceJob('j 1');

    expect(server.requests.map((r) => `${r.method} ${r.url.href}`)).toEqual([
      'GET http://127.0.0.1:8321/api/v1/local/status/',
      'GET http://127.0.0.1:8321/api/v1/local/workspaces/',
      'POST http://127.0.0.1:8321/api/v1/local/workspaces/',
      'GET http://127.0.0.1:8321/api/v1/local/workspaces/jobs/j%201/',
    ]);
    for (const r of server.requests) {
      expect(r.headers.has('Authorization')).toBe(false);
      expect(r.headers.has('User-Hierarchy')).toBe(false);
    }
    expect(server.requests[2]?.body).toBe(
      '{"company":"Acme","email":"a@acme.test","password":"secret"}',
    );
  });
});

describe('health probe', () => {
  it.each([
    ['a 200', () => jsonResponse(200, { ok: true }), true],
    ['a 204', () => emptyResponse(204), true],
    ['a 503', () => jsonResponse(503, { ok: false }), false],
    [
      'a network failure',
      (): Response => {
        throw new TypeError('Failed to fetch');
      },
      false,
    ],
  ])('after %s is %s', async (_, answer, expected) => {
    const server = installFakeApi(answer);
    expect(await probeHealth()).toBe(expected);
    expect(server.requests[0]?.url.href).toBe('http://127.0.0.1:8321/ze-vuv/health');
    expect([...(server.requests[0]?.headers.keys() ?? [])]).toEqual([]);
  });
});
