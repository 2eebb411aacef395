import { useSessionStore } from '../session/session-store';
import { getApiBase } from './api-base';
import { ApiError } from './api-error';
import { errorMessage } from './error-message';
import { raisePermissionToast } from './permission-toast';
import { queryString, type Query } from './query-string';
import { refreshAccessToken } from './token-refresh';
import { USER_HIERARCHY_HEADER, isViewerScoped, userHierarchyValue } from './user-hierarchy';
import { sendWithProgress, type UploadProgress } from './xhr-transport';

export interface RequestOptions {
  /** "GET" by default. */
  method?: string;
  query?: Query;
  /** A FormData goes as multipart; anything else as JSON. */
  body?: unknown;
  /** Laid over the default headers. */
  headers?: HeadersInit;
  signal?: AbortSignal;
  /** false: no token, and never a refresh. */
  auth?: boolean;
  /** false: no workspace prefix, no `User-Hierarchy`, no workspace-missing handling. */
  tenant?: boolean;
  /** The version-2 workspace prefix. */
  v2?: boolean;
  /** The `cet` workspace prefix; wins over `v2`. */
  cet?: boolean;
  /** Yield the response itself, whatever its status, instead of the parsed body. */
  raw?: boolean;
  /**
   * Told how much of the body has gone out. The request then travels by XMLHttpRequest, which can
   * say so; a repeat after a token refresh starts again from 0.
   */
  onUploadProgress?: UploadProgress;
}

export const WORKSPACE_MISSING_MESSAGE =
  'This workspace does not exist on this machine. Sign in to another workspace or create one.';

// Used when a response carries no status text of its own (HTTP/2 has none).
const REASON_PHRASES: Readonly<Record<number, string>> = {
  400: 'Bad Request',
  401: 'Unauthorized',
  403: 'Forbidden',
  404: 'Not Found',
  405: 'Method Not Allowed',
  409: 'Conflict',
  413: 'Payload Too Large',
  415: 'Unsupported Media Type',
  422: 'Unprocessable Entity',
  429: 'Too Many Requests',
  500: 'Internal Server Error',
  502: 'Bad Gateway',
  503: 'Service Unavailable',
  504: 'Gateway Timeout',
};

/** The path prefix of a workspace request; fails when no workspace is selected. */
export function workspacePrefix(
  options: Pick<RequestOptions, 'tenant' | 'v2' | 'cet'> = {},
): string {
  if (options.tenant === false) return '';
  const { workspace } = useSessionStore.getState();
  if (workspace === null || workspace === '') throw new ApiError(0, 'No workspace selected');
  const id = encodeURIComponent(workspace);
  if (options.cet === true) return `/cet/api/v1/client/${id}/`;
  if (options.v2 === true) return `/api/v2/client/${id}/`;
  return `/api/v1/client/${id}/`;
}

function isAbsolute(path: string): boolean {
  return path.startsWith('http');
}

function address(path: string, options: RequestOptions): string {
  let url: string;
  if (isAbsolute(path)) {
    url = path;
  } else {
    const prefix = options.tenant === false ? '/' : workspacePrefix(options);
    url = getApiBase() + prefix + (path.startsWith('/') ? path.slice(1) : path);
  }
  const query = queryString(options.query);
  if (query === '') return url;
  return url.includes('?') ? `${url}&${query.slice(1)}` : url + query;
}

function sameOrigin(url: string, other: string): boolean {
  try {
    return new URL(url).origin === new URL(other).origin;
  } catch {
    return false;
  }
}

function reasonPhrase(response: Response): string {
  return response.statusText !== '' ? response.statusText : (REASON_PHRASES[response.status] ?? '');
}

function parseBody(text: string): unknown {
  if (text === '') return null;
  try {
    return JSON.parse(text) as unknown;
  } catch {
    return text;
  }
}

/** Reads a JSON body from a copy, leaving the response itself unread. */
async function peekJson(response: Response): Promise<unknown> {
  try {
    return JSON.parse(await response.clone().text()) as unknown;
  } catch {
    return null;
  }
}

function fixedHeaders(path: string, method: string, options: RequestOptions): Headers {
  const headers = new Headers({ Accept: 'application/json' });
  const own = new Headers(options.headers);
  own.forEach((value, name) => {
    headers.set(name, value);
  });
  if (
    options.tenant !== false &&
    !own.has(USER_HIERARCHY_HEADER) &&
    !isAbsolute(path) &&
    isViewerScoped(method, path)
  ) {
    const value = userHierarchyValue();
    if (value !== null) headers.set(USER_HIERARCHY_HEADER, value);
  }
  return headers;
}

function encodeBody(body: unknown, headers: Headers): BodyInit | undefined {
  if (body === undefined || body === null) return undefined;
  // The transport writes the multipart boundary into the content type itself.
  if (body instanceof FormData) return body;
  if (!headers.has('Content-Type')) headers.set('Content-Type', 'application/json');
  return JSON.stringify(body);
}

export function request(path: string, options: RequestOptions & { raw: true }): Promise<Response>;
export function request<T = unknown>(path: string, options?: RequestOptions): Promise<T>;
export async function request(path: string, options: RequestOptions = {}): Promise<unknown> {
  const method = (options.method ?? 'GET').toUpperCase();
  const url = address(path, options);
  const headers = fixedHeaders(path, method, options);
  const body = encodeBody(options.body, headers);
  // A token goes only to the API server: an absolute address elsewhere never sees it.
  const withToken = options.auth !== false && (!isAbsolute(path) || sameOrigin(url, getApiBase()));

  const send = (): Promise<Response> => {
    const sent = new Headers(headers);
    const { access } = useSessionStore.getState();
    if (withToken && access !== null) sent.set('Authorization', `Bearer ${access}`);
    const init: RequestInit = { method, headers: sent };
    if (body !== undefined) init.body = body;
    if (options.signal !== undefined) init.signal = options.signal;
    const { onUploadProgress } = options;
    return onUploadProgress === undefined
      ? fetch(url, init)
      : sendWithProgress(url, init, onUploadProgress);
  };

  let response = await send();

  if (options.tenant !== false && response.status === 404) {
    const missing = await peekJson(response);
    if (
      typeof missing === 'object' &&
      missing !== null &&
      (missing as { code?: unknown }).code === 'workspace_missing'
    ) {
      useSessionStore.getState().logout(WORKSPACE_MISSING_MESSAGE);
      const text = (missing as { error?: unknown }).error;
      throw new ApiError(
        404,
        typeof text === 'string' ? text : errorMessage(missing, '404 Not Found'),
        missing,
      );
    }
  }

  if (response.status === 401 && withToken && useSessionStore.getState().refresh !== null) {
    // One refresh and one repeat per call; a second 401 is the caller's answer.
    if (await refreshAccessToken()) response = await send();
  }

  if (options.raw === true) return response;

  const data = parseBody(await response.text());
  if (!response.ok) {
    if (response.status === 403) raisePermissionToast(data);
    const fallback = `${response.status} ${reasonPhrase(response)}`.trim();
    throw new ApiError(response.status, errorMessage(data, fallback), data);
  }
  return data;
}

type Shorthand = <T = unknown>(
  path: string,
  body?: unknown,
  options?: RequestOptions,
) => Promise<T>;

function withBody(method: string): Shorthand {
  return <T>(path: string, body?: unknown, options: RequestOptions = {}) =>
    request<T>(path, { ...options, method, body: body ?? options.body });
}

/** The shorthands every module calls: `api.get('boards/')`, `api.post('cohorts/', body)`. */
export const api = {
  get: <T = unknown>(path: string, query?: Query, options: RequestOptions = {}): Promise<T> =>
    request<T>(path, { ...options, method: 'GET', query: query ?? options.query }),
  post: withBody('POST'),
  put: withBody('PUT'),
  patch: withBody('PATCH'),
  /** A JSON body goes along only when one is given. */
  delete: withBody('DELETE'),
} as const;
