import { afterEach, beforeEach, describe, expect, it } from 'vitest';

import { useSessionStore } from '../session/session-store';
import type { LoginAnswer } from '../session/user-record';
import { useUiStore } from '../ui/ui-store';
import { DEFAULT_API_BASE, getApiBase, setApiBase } from './api-base';
import { ApiError } from './api-error';
import { api, request, WORKSPACE_MISSING_MESSAGE, type RequestOptions } from './request';
import {
  emptyResponse,
  installFakeApi,
  jsonResponse,
  resetClientState,
  signIn,
  textResponse,
  type RecordedRequest,
} from '../../test/fake-api';
import { SESSION_EXPIRED_MESSAGE } from './token-refresh';
import { useViewingAsStore } from './viewing-as-store';

const ok = () => jsonResponse(200, { ok: true });

beforeEach(() => {
  resetClientState();
  setApiBase(DEFAULT_API_BASE);
});

afterEach(() => {
  setApiBase(DEFAULT_API_BASE);
});

/** The rejection of a call, which must be an ApiError. */
async function failure(call: Promise<unknown>): Promise<ApiError> {
  try {
    await call;
  } catch (error) {
    if (error instanceof ApiError) return error;
    throw error;
  }
  throw new Error('the call succeeded');
}

function decodedHierarchy(request: RecordedRequest | undefined): string | null {
  if (request === undefined) throw new Error('no request was sent');
  const value = request.headers.get('User-Hierarchy');
  if (value === null) return null;
  const bytes = Uint8Array.from(atob(value), (c) => c.charCodeAt(0));
  return new TextDecoder().decode(bytes);
}

describe('the address', () => {
  it.each([
    ['boards/', {}, 'http://127.0.0.1:8321/api/v1/client/acme/boards/'],
    ['/boards', {}, 'http://127.0.0.1:8321/api/v1/client/acme/boards'],
    ['events', { v2: true }, 'http://127.0.0.1:8321/api/v2/client/acme/events'],
    ['cards/', { cet: true, v2: true }, 'http://127.0.0.1:8321/cet/api/v1/client/acme/cards/'],
    ['api/v1/local/status/', { tenant: false }, 'http://127.0.0.1:8321/api/v1/local/status/'],
    ['http://127.0.0.1:8321/other/x', {}, 'http://127.0.0.1:8321/other/x'],
    [
      'users/',
      { query: { limit: 200, search: '' } },
      'http://127.0.0.1:8321/api/v1/client/acme/users/?limit=200',
    ],
    [
      'users/?format=json',
      { query: { code: 'AB CD' } },
      'http://127.0.0.1:8321/api/v1/client/acme/users/?format=json&code=AB+CD',
    ],
  ] as const)('%s %o goes to %s', async (path, options, expected) => {
    signIn();
    const server = installFakeApi(ok);
    await request(path, options);
    expect(server.requests.map((r) => r.url.href)).toEqual([expected]);
  });

  it('follows the API base the shell reports, without its trailing slash', async () => {
    signIn();
    const server = installFakeApi(ok);
    setApiBase('http://127.0.0.1:9400/');
    expect(getApiBase()).toBe('http://127.0.0.1:9400');
    setApiBase('');
    await api.get('boards/');
    expect(server.requests[0]?.url.href).toBe('http://127.0.0.1:9400/api/v1/client/acme/boards/');
  });

  it('refuses a workspace request without a workspace and sends nothing', async () => {
    const server = installFakeApi(ok);
    const error = await failure(api.get('boards/'));
    expect([error.status, error.message, error.data]).toEqual([0, 'No workspace selected', null]);
    expect(server.requests).toHaveLength(0);
  });
});

describe('headers', () => {
  it('asks for JSON, carries the token, and lets the caller add or override headers', async () => {
    signIn();
    const server = installFakeApi(ok);
    await api.get('boards/', undefined, { headers: { Accept: 'text/csv', 'X-Trace': '1' } });
    await api.get('boards/', undefined, { auth: false });
    const [withToken, withoutToken] = server.requests;
    expect(withToken?.headers.get('Accept')).toBe('text/csv');
    expect(withToken?.headers.get('X-Trace')).toBe('1');
    expect(withToken?.headers.get('Authorization')).toBe('Bearer access-1');
    expect(withoutToken?.headers.get('Accept')).toBe('application/json');
    expect(withoutToken?.headers.has('Authorization')).toBe(false);
  });

  it('never hands the token to an absolute address on another host', async () => {
    signIn();
    const server = installFakeApi(ok);
    await request('https://files.example.test/report.csv');
    await request('http://127.0.0.1:8321/api/v1/client/acme/boards/');
    expect(server.requests.map((r) => r.headers.get('Authorization'))).toEqual([
      null,
      'Bearer access-1',
    ]);
  });

  it.each([
    ['GET', 'boards/', {}, true],
    ['get', 'boards/', {}, true],
    ['POST', 'metrics/42/metric-data', {}, true],
    ['POST', '/metrics/42/metric-data/', {}, true],
    ['POST', 'metrics/42/metric-card-drilldown', {}, true],
    ['POST', 'metrics/42/metric-comparison/yoy', {}, true],
    ['POST', 'metrics/42/metric-comparison/yoy/drill-down/', {}, true],
    ['POST', 'focus/charts/drill-down', {}, true],
    ['POST', 'events?from=2025-01-01', { v2: true }, true],
    ['POST', 'entity-360/9f/events/', {}, true],
    ['POST', 'entity/entity360/9f/events/summary', {}, true],
    ['POST', 'metrics/42/notes', {}, false],
    ['POST', 'metrics/42/7/metric-data', {}, false],
    ['POST', 'metrics/42/metric-comparison/yoy/other', {}, false],
    ['POST', 'events/import-ics', {}, false],
    ['PATCH', 'metrics/42/metric-data', {}, false],
    ['PUT', 'boards/1', {}, false],
    ['DELETE', 'boards/1', {}, false],
    ['GET', 'api/v1/local/status/', { tenant: false }, false],
    ['GET', 'http://127.0.0.1:8321/api/v1/client/acme/boards/', {}, false],
    ['GET', 'boards/', { headers: { 'user-hierarchy': 'eyJ1c2VySWRzIjpbOV19' } }, false],
  ] as const)(
    '%s %s %o carries the computed User-Hierarchy: %s',
    async (method, path, options, sent) => {
      signIn();
      const server = installFakeApi(ok);
      await request(path, { ...options, method });
      const header = decodedHierarchy(server.requests[0]);
      expect(header === '{"userIds":[7]}').toBe(sent);
    },
  );

  it('sends a header the caller set unchanged', async () => {
    signIn();
    const server = installFakeApi(ok);
    await api.post(
      'metrics/42/metric-data',
      {},
      { headers: { 'User-Hierarchy': 'eyJ1c2VySWRzIjpbOV19' } },
    );
    expect(server.requests[0]?.headers.get('User-Hierarchy')).toBe('eyJ1c2VySWRzIjpbOV19');
  });

  it('sends no User-Hierarchy while signed out', async () => {
    useSessionStore.setState({ workspace: 'acme' });
    const server = installFakeApi(ok);
    await api.get('boards/');
    expect(server.requests[0]?.headers.has('User-Hierarchy')).toBe(false);
  });

  it.each([
    ['no selection', null, '{"userIds":[7]}'],
    [
      'own selection',
      { owner: 7, workspace: 'acme', ids: [12, 'u-3'] },
      '{"userIds":[7,12,"u-3"]}',
    ],
    [
      'duplicates and own id',
      { owner: 7, workspace: 'acme', ids: [12, 7, 12, 4] },
      '{"userIds":[7,12,4]}',
    ],
    ['another user’s selection', { owner: 8, workspace: 'acme', ids: [12] }, '{"userIds":[7]}'],
    [
      'owner id of another JSON type',
      { owner: '7', workspace: 'acme', ids: [12] },
      '{"userIds":[7]}',
    ],
    [
      'another workspace’s selection',
      { owner: 7, workspace: 'beta', ids: [12] },
      '{"userIds":[7]}',
    ],
  ] as const)('User-Hierarchy with %s is %s', async (_, selection, expected) => {
    signIn();
    if (selection !== null) {
      useViewingAsStore.getState().setUsers(
        selection.ids.map((id) => ({ id, name: `User ${id}` })),
        selection.workspace,
        selection.owner,
      );
    }
    const server = installFakeApi(ok);
    await api.get('boards/');
    expect(decodedHierarchy(server.requests[0])).toBe(expected);
  });
});

describe('bodies', () => {
  it('sends JSON with its content type, and form data untouched', async () => {
    signIn();
    const server = installFakeApi(ok);
    const form = new FormData();
    form.append('file', new Blob(['a,b\n1,2']), 'rows.csv');
    await api.post('cohorts/', { name: 'Churn risk', ids: [1, 2] });
    await api.post('events/import-ics', form);
    await api.delete('boards/1');
    await api.delete('boards/', { ids: [1] });
    const [json, multipart, bare, withBody] = server.requests;
    expect(json?.body).toBe('{"name":"Churn risk","ids":[1,2]}');
    expect(json?.headers.get('Content-Type')).toBe('application/json');
    expect(multipart?.body).toBe(form);
    expect(multipart?.headers.has('Content-Type')).toBe(false);
    expect([bare?.method, bare?.body, bare?.headers.has('Content-Type')]).toEqual([
      'DELETE',
      undefined,
      false,
    ]);
    expect([withBody?.method, withBody?.body]).toEqual(['DELETE', '{"ids":[1]}']);
  });

  it.each([
    ['JSON', jsonResponse(200, { results: [], count: 0 }), { results: [], count: 0 }],
    ['an empty body', emptyResponse(204), null],
    ['text that is not JSON', textResponse(200, 'plain words'), 'plain words'],
  ])('yields %s as parsed', async (_, response, expected) => {
    signIn();
    installFakeApi(() => response);
    expect(await api.get('boards/')).toEqual(expected);
  });

  it('yields the response itself when asked for raw, whatever its status', async () => {
    signIn();
    installFakeApi(() => jsonResponse(500, { message: 'broken' }));
    const response = await request('export/', { raw: true });
    expect(response.status).toBe(500);
    expect(await response.json()).toEqual({ message: 'broken' });
  });
});

describe('errors', () => {
  it.each([
    [
      'a field list',
      jsonResponse(400, { email: ['Enter a valid e-mail address.'] }),
      400,
      'email: Enter a valid e-mail address.',
    ],
    ['a detail text', jsonResponse(404, { detail: 'Not found.' }), 404, 'Not found.'],
    ['an empty 500', emptyResponse(500), 500, '500 Internal Server Error'],
    [
      'an empty 503 without status text',
      new Response(null, { status: 503 }),
      503,
      '503 Service Unavailable',
    ],
    ['plain text', textResponse(502, 'upstream down'), 502, 'upstream down'],
  ])(
    'turns %s into an ApiError with the readable message',
    async (_, response, status, message) => {
      signIn();
      installFakeApi(() => response);
      const error = await failure(api.get('boards/'));
      expect([error.status, error.message]).toEqual([status, message]);
    },
  );

  it('keeps the parsed body on the error', async () => {
    signIn();
    const body = { errors: ['Name is required', 'Owner is required'] };
    installFakeApi(() => jsonResponse(400, body));
    const error = await failure(api.post('cohorts/', {}));
    expect(error.message).toBe('Name is required; Owner is required');
    expect(error.data).toEqual(body);
  });

  it('lets a network failure through as the transport’s own error, with no toast', async () => {
    signIn();
    installFakeApi(() => {
      throw new TypeError('Failed to fetch');
    });
    await expect(api.get('boards/')).rejects.toThrow(new TypeError('Failed to fetch'));
    expect(useUiStore.getState().toasts).toEqual([]);
  });
});

describe('an expired token', () => {
  const REFRESH_PATH = '/api/v1/client/acme/users/token/refresh/';

  /**
   * A server whose access token "access-1" has expired. The refresh answer is held back until every
   * first request has come back with its 401, so the burst really is simultaneous.
   */
  function expiringServer(refreshAnswer: () => Response, burst: number) {
    let rejected = 0;
    let releaseRefresh: () => void = () => undefined;
    const allRejected = new Promise<void>((resolve) => {
      releaseRefresh = resolve;
    });
    return installFakeApi(async (r) => {
      if (r.url.pathname === REFRESH_PATH) {
        await allRejected;
        return refreshAnswer();
      }
      if (r.headers.get('Authorization') === 'Bearer access-2')
        return jsonResponse(200, { path: r.url.pathname });
      rejected += 1;
      if (rejected === burst) releaseRefresh();
      return jsonResponse(401, { detail: 'Token expired' });
    });
  }

  it('makes one refresh for a burst of 401s and repeats each request once', async () => {
    signIn();
    const server = expiringServer(
      () => jsonResponse(200, { access: 'access-2', refresh: 'refresh-2' }),
      3,
    );

    const answers = await Promise.all([api.get('a/'), api.get('b/'), api.post('c/', { x: 1 })]);

    expect(answers).toEqual([
      { path: '/api/v1/client/acme/a/' },
      { path: '/api/v1/client/acme/b/' },
      { path: '/api/v1/client/acme/c/' },
    ]);
    const refreshes = server.requestsTo(REFRESH_PATH);
    expect(refreshes).toHaveLength(1);
    expect(refreshes[0]?.body).toBe('{"refresh":"refresh-1"}');
    expect(refreshes[0]?.headers.has('Authorization')).toBe(false);
    expect(refreshes[0]?.headers.get('Content-Type')).toBe('application/json');
    for (const path of ['a/', 'b/', 'c/']) {
      expect(server.requestsTo(`/api/v1/client/acme/${path}`)).toHaveLength(2);
    }
    expect(server.requests.at(-1)?.body).toBe('{"x":1}');
    const { access, refresh, user } = useSessionStore.getState();
    expect([access, refresh, user?.id]).toEqual(['access-2', 'refresh-2', 7]);
  });

  it('keeps the old refresh token when the answer brings no new one', async () => {
    signIn();
    expiringServer(() => jsonResponse(200, { access: 'access-2' }), 1);
    await api.get('a/');
    expect(useSessionStore.getState().refresh).toBe('refresh-1');
  });

  it.each([
    ['a refused refresh', () => jsonResponse(401, { detail: 'Token is blacklisted' })],
    ['an answer without an access token', () => jsonResponse(200, { access: '' })],
    [
      'a network failure',
      () => {
        throw new TypeError('Failed to fetch');
      },
    ],
  ])('after %s, signs out once and every call fails with 401', async (_, refreshAnswer) => {
    signIn();
    const logouts: (string | null)[] = [];
    const stop = useSessionStore.subscribe((state, previous) => {
      if (previous.user !== null && state.user === null) logouts.push(state.logoutMessage);
    });
    const server = expiringServer(refreshAnswer, 3);

    const outcomes = await Promise.allSettled([api.get('a/'), api.get('b/'), api.get('c/')]);
    stop();

    expect(
      outcomes.map((o) => (o.status === 'rejected' ? (o.reason as ApiError).status : 'ok')),
    ).toEqual([401, 401, 401]);
    expect(server.requestsTo(REFRESH_PATH)).toHaveLength(1);
    expect(server.requests).toHaveLength(4);
    expect(logouts).toEqual([SESSION_EXPIRED_MESSAGE]);
    expect(useSessionStore.getState().workspace).toBe('acme');
  });

  it('refreshes at most once per call', async () => {
    signIn();
    const server = installFakeApi((r) =>
      r.url.pathname === REFRESH_PATH
        ? jsonResponse(200, { access: 'access-2' })
        : jsonResponse(401, { detail: 'Token expired' }),
    );
    const error = await failure(api.get('a/'));
    expect(error.status).toBe(401);
    expect(server.requestsTo(REFRESH_PATH)).toHaveLength(1);
    expect(server.requestsTo('/api/v1/client/acme/a/')).toHaveLength(2);
    expect(useSessionStore.getState().user).not.toBeNull();
  });

  it('starts a new refresh for a later expiry', async () => {
    signIn();
    let accepted = 'access-2';
    const server = installFakeApi((r) => {
      if (r.url.pathname === REFRESH_PATH) return jsonResponse(200, { access: accepted });
      return r.headers.get('Authorization') === `Bearer ${accepted}`
        ? jsonResponse(200, {})
        : jsonResponse(401, {});
    });
    await api.get('a/');
    accepted = 'access-3';
    await api.get('b/');
    expect(server.requestsTo(REFRESH_PATH)).toHaveLength(2);
    expect(useSessionStore.getState().access).toBe('access-3');
  });

  it.each<[string, RequestOptions, Partial<LoginAnswer>]>([
    ['auth is false', { auth: false }, {}],
    ['the session has no refresh token', {}, { refresh: null }],
  ])('returns a 401 as an error without refreshing when %s', async (_, options, session) => {
    signIn(session);
    const server = installFakeApi(() =>
      jsonResponse(401, { detail: 'Authentication credentials were not provided.' }),
    );
    const error = await failure(request('users/login/', options));
    expect([error.status, error.message]).toEqual([
      401,
      'Authentication credentials were not provided.',
    ]);
    expect(server.requests).toHaveLength(1);
    expect(useSessionStore.getState().user).not.toBeNull();
  });
});

describe('a workspace that no longer exists', () => {
  const missing = { code: 'workspace_missing', error: 'Workspace "acme" does not exist.' };

  it('signs the user out with its message and fails with the server’s text', async () => {
    signIn();
    installFakeApi(() => jsonResponse(404, missing));
    const error = await failure(api.get('boards/'));
    expect([error.status, error.message, error.data]).toEqual([404, missing.error, missing]);
    const session = useSessionStore.getState();
    expect([session.user, session.access, session.logoutMessage, session.workspace]).toEqual([
      null,
      null,
      WORKSPACE_MISSING_MESSAGE,
      'acme',
    ]);
  });

  it.each([
    ['a 404 without a code', jsonResponse(404, { detail: 'No such board.' }), {}],
    ['a 404 that is not JSON', textResponse(404, 'Not here'), {}],
    ['a request outside the workspace', jsonResponse(404, missing), { tenant: false }],
  ])('treats %s as an ordinary error', async (_, response, options) => {
    signIn();
    installFakeApi(() => response);
    const error = await failure(request('boards/9', options));
    expect(error.status).toBe(404);
    expect(useSessionStore.getState().user).not.toBeNull();
  });
});

describe('the permission toast', () => {
  it.each([
    [{ code: 'view_only' }, 'View-only seat', "You don't have permission to do this."],
    [
      { code: 'view_only', message: 'Your seat is view-only.' },
      'View-only seat',
      'Your seat is view-only.',
    ],
    [
      { code: 'forbidden', permission: 'BOARD_EDIT' },
      'Not allowed',
      "Your role doesn't allow this (BOARD_EDIT). Ask an admin to grant it.",
    ],
    [
      { code: 'forbidden', message: '', permission: 'BOARD_EDIT' },
      'Not allowed',
      "Your role doesn't allow this (BOARD_EDIT). Ask an admin to grant it.",
    ],
  ])('%o raises "%s" / "%s" and the call still fails', async (body, title, message) => {
    signIn();
    installFakeApi(() => jsonResponse(403, body));
    const error = await failure(api.patch('boards/1', { name: 'x' }));
    expect(error.status).toBe(403);
    expect(useUiStore.getState().toasts.map((t) => [t.kind, t.title, t.message])).toEqual([
      ['error', title, message],
    ]);
  });

  it.each([
    ['another code', jsonResponse(403, { code: 'csrf', message: 'nope' })],
    ['no code', jsonResponse(403, { detail: 'Forbidden' })],
    ['an empty body', emptyResponse(403)],
  ])('is not raised for a 403 with %s', async (_, response) => {
    signIn();
    installFakeApi(() => response);
    await failure(api.get('boards/'));
    expect(useUiStore.getState().toasts).toEqual([]);
  });

  it('is shown once while an identical one is on screen', async () => {
    signIn();
    installFakeApi(() => jsonResponse(403, { code: 'view_only' }));
    await Promise.allSettled([api.post('boards/', {}), api.post('cohorts/', {})]);
    expect(useUiStore.getState().toasts).toHaveLength(1);
  });
});
