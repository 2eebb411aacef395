import { beforeEach, describe, expect, it } from 'vitest';

import {
  emptyResponse,
  installFakeApi,
  jsonResponse,
  resetClientState,
  signIn,
  type RecordedRequest,
} from '../../test/fake-api';
import { useSessionStore } from '../session/session-store';
import { ApiError } from './api-error';
import { api, request } from './request';

// The browser's own XMLHttpRequest is exercised by the end-to-end tests; here it is the test
// server's stand-in, which answers the way fetch's does.
describe('an upload through the API client', () => {
  const UPLOAD = '/api/v1/client/acme/foundry/filestore/';
  const REFRESH = '/api/v1/client/acme/users/token/refresh/';

  beforeEach(() => {
    resetClientState();
    signIn();
  });

  function upload(progress: number[] = []) {
    const form = new FormData();
    form.append('file', new File(['a,b\n1,2\n'], 'small.csv'));
    return api.post('foundry/filestore/', form, {
      onUploadProgress: (loaded, total) => progress.push(loaded / total),
    });
  }

  it('carries the token, reports progress, and repeats once after a token refresh', async () => {
    const server = installFakeApi((request: RecordedRequest) => {
      if (request.url.pathname === REFRESH) {
        return jsonResponse(200, { access: 'access-2', refresh: 'refresh-2' });
      }
      return request.headers.get('Authorization') === 'Bearer access-2'
        ? jsonResponse(201, { id: 'f-1', file_name: 'small.csv' })
        : jsonResponse(401, { detail: 'Token expired' });
    });
    const progress: number[] = [];

    await expect(upload(progress)).resolves.toEqual({ id: 'f-1', file_name: 'small.csv' });

    const uploads = server.requestsTo(UPLOAD);
    expect(uploads.map((request) => request.headers.get('Authorization'))).toEqual([
      'Bearer access-1',
      'Bearer access-2',
    ]);
    expect(uploads[1]?.body).toBeInstanceOf(FormData);
    expect(progress.at(-1)).toBe(1);
    expect(useSessionStore.getState().access).toBe('access-2');
  });

  it.each([
    ['an empty answer', () => emptyResponse(204), null],
    ['a text answer', () => new Response('done', { status: 200 }), 'done'],
  ])('reads %s', async (_, answer, expected) => {
    installFakeApi(answer);
    await expect(
      request('foundry/filestore/x', { method: 'DELETE', onUploadProgress: () => undefined }),
    ).resolves.toBe(expected);
  });

  it('aborts with its signal', async () => {
    installFakeApi(() => new Promise<Response>(() => undefined));
    const controller = new AbortController();
    const sent = request('foundry/filestore/', {
      method: 'POST',
      body: new FormData(),
      signal: controller.signal,
      onUploadProgress: () => undefined,
    });
    controller.abort();
    await expect(sent).rejects.toMatchObject({ name: 'AbortError' });
  });

  it('fails with the message of the error body', async () => {
    installFakeApi(() =>
      jsonResponse(400, { code: 'invalid_file', message: 'The file is empty.' }),
    );
    const error: unknown = await upload().catch((caught: unknown) => caught);
    expect(error).toBeInstanceOf(ApiError);
    expect(error).toMatchObject({ status: 400, message: 'The file is empty.' });
  });
});
