// A stand-in for the API server at the fetch boundary, for tests: every request the client makes is
// recorded as sent, and a route function answers it the way the real server would (status line with
// its reason phrase, JSON or empty bodies, the real error envelopes).
import { vi } from 'vitest';

import { useSessionStore } from '../core/session/session-store';
import type { LoginAnswer } from '../core/session/user-record';
import { useUiStore } from '../core/ui/ui-store';
import { useViewingAsStore } from '../core/api/viewing-as-store';

export interface RecordedRequest {
  url: URL;
  method: string;
  headers: Headers;
  body: BodyInit | null | undefined;
}

export type Route = (request: RecordedRequest) => Response | Promise<Response>;

export interface FakeApi {
  readonly requests: RecordedRequest[];
  /** The requests whose address path is exactly `pathname`. */
  requestsTo(pathname: string): RecordedRequest[];
}

const REASONS: Record<number, string> = {
  200: 'OK',
  201: 'Created',
  204: 'No Content',
  400: 'Bad Request',
  401: 'Unauthorized',
  403: 'Forbidden',
  404: 'Not Found',
  500: 'Internal Server Error',
  503: 'Service Unavailable',
};

export function textResponse(status: number, text: string, contentType = 'text/plain'): Response {
  const noBody = status === 204 || text === '';
  return new Response(noBody ? null : text, {
    status,
    statusText: REASONS[status] ?? '',
    headers: noBody ? {} : { 'Content-Type': contentType },
  });
}

export function jsonResponse(status: number, body: unknown): Response {
  return textResponse(status, JSON.stringify(body), 'application/json');
}

export function emptyResponse(status: number): Response {
  return textResponse(status, '');
}

function bodySize(body: BodyInit | null | undefined): number {
  if (body === null || body === undefined) return 0;
  if (typeof body === 'string') return new Blob([body]).size;
  if (body instanceof Blob) return body.size;
  if (body instanceof FormData) {
    let size = 0;
    body.forEach((value) => {
      size += typeof value === 'string' ? new Blob([value]).size : value.size;
    });
    return size;
  }
  return 0;
}

/**
 * An XMLHttpRequest that goes to `route` like fetch does. Half the body is reported sent before the
 * route answers and the rest after, so a test that holds an answer back sees an upload under way.
 */
function fakeXhrClass(requests: RecordedRequest[], route: Route) {
  return class FakeXhr extends EventTarget {
    readonly upload = new EventTarget();
    status = 0;
    statusText = '';
    responseText = '';
    #method = 'GET';
    #url = '';
    #headers = new Headers();
    #answerHeaders = new Headers();
    #finished = false;

    open(method: string, url: string): void {
      this.#method = method;
      this.#url = url;
    }

    setRequestHeader(name: string, value: string): void {
      this.#headers.append(name, value);
    }

    getAllResponseHeaders(): string {
      let text = '';
      this.#answerHeaders.forEach((value, name) => {
        text += `${name}: ${value}\r\n`;
      });
      return text;
    }

    abort(): void {
      if (this.#finished) return;
      this.#finished = true;
      this.dispatchEvent(new ProgressEvent('abort'));
    }

    send(body: BodyInit | null = null): void {
      void this.#run(body);
    }

    async #run(body: BodyInit | null): Promise<void> {
      const recorded: RecordedRequest = {
        url: new URL(this.#url),
        method: this.#method,
        headers: new Headers(this.#headers),
        body,
      };
      requests.push(recorded);
      const total = bodySize(body);
      const progress = (loaded: number) =>
        new ProgressEvent('progress', { lengthComputable: true, loaded, total });
      await Promise.resolve();
      this.upload.dispatchEvent(progress(Math.floor(total / 2)));
      let response: Response;
      let text: string;
      try {
        response = await route(recorded);
        text = await response.text();
      } catch {
        if (this.#finished) return;
        this.#finished = true;
        this.dispatchEvent(new ProgressEvent('error'));
        return;
      }
      if (this.#finished) return;
      this.upload.dispatchEvent(progress(total));
      this.#finished = true;
      this.status = response.status;
      this.statusText = response.statusText;
      this.#answerHeaders = response.headers;
      this.responseText = text;
      this.dispatchEvent(new ProgressEvent('load'));
    }
  };
}

/** Installs `route` as the page's fetch (and XMLHttpRequest) for the current test. */
export function installFakeApi(route: Route): FakeApi {
  const requests: RecordedRequest[] = [];
  vi.stubGlobal('XMLHttpRequest', fakeXhrClass(requests, route));
  vi.stubGlobal('fetch', async (input: string | URL, init: RequestInit = {}) => {
    const recorded: RecordedRequest = {
      url: new URL(String(input)),
      method: init.method ?? 'GET',
      headers: new Headers(init.headers),
      body: init.body,
    };
    requests.push(recorded);
    if (init.signal?.aborted === true)
      throw new DOMException('The operation was aborted.', 'AbortError');
    return route(recorded);
  });
  return {
    requests,
    requestsTo: (pathname) => requests.filter((request) => request.url.pathname === pathname),
  };
}

export const TEST_WORKSPACE = 'acme';

export function loginAnswer(fields: Partial<LoginAnswer> = {}): LoginAnswer {
  return {
    access: 'access-1',
    refresh: 'refresh-1',
    id: 7,
    email: 'ana@acme.test',
    first_name: 'Ana',
    last_name: 'Kos',
    ...fields,
  };
}

export function signIn(fields: Partial<LoginAnswer> = {}, workspace = TEST_WORKSPACE): void {
  useSessionStore.getState().login(workspace, loginAnswer(fields));
}

/** Signed out with nothing remembered, no viewing-as selection, no toasts, empty storage. */
export function resetClientState(): void {
  localStorage.clear();
  useSessionStore.setState({
    workspace: null,
    access: null,
    refresh: null,
    user: null,
    lastWorkspace: null,
    lastEmail: null,
    logoutMessage: null,
  });
  useViewingAsStore.getState().reset();
  useUiStore.setState({ toasts: [] });
}
