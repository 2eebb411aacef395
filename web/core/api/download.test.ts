import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import { ApiError } from './api-error';
import { download, safeFileName } from './download';
import {
  installFakeApi,
  jsonResponse,
  resetClientState,
  signIn,
  textResponse,
} from '../../test/fake-api';

describe('safe file name', () => {
  it.each([
    ['', 'export'],
    [null, 'export'],
    ['Q3 renewals: Acme & Co.', 'Q3-renewals-Acme-Co'],
    ['  padded   name  ', 'padded-name'],
    ['tabs\tand\nbreaks go', 'tabsandbreaks-go'],
    ['ünïcödé', 'ncd'],
    ['%%%', 'export'],
    ['keep-dash_and_underscore', 'keep-dash_and_underscore'],
    ['x'.repeat(70), 'x'.repeat(60)],
  ])('%j gives %j', (text, expected) => {
    expect(safeFileName(text)).toBe(expected);
  });
});

describe('download', () => {
  const created: Blob[] = [];
  const revoked: string[] = [];

  beforeEach(() => {
    resetClientState();
    signIn();
    created.length = 0;
    revoked.length = 0;
    // jsdom has no object addresses; these stand-ins record what the helper hands over.
    Object.assign(URL, {
      createObjectURL: (blob: Blob) => {
        created.push(blob);
        return `blob:test/${created.length}`;
      },
      revokeObjectURL: (url: string) => {
        revoked.push(url);
      },
    });
  });

  afterEach(() => {
    vi.useRealTimers();
  });

  it('offers the body under the given name and releases it 2 s later', async () => {
    vi.useFakeTimers();
    const server = installFakeApi(() => textResponse(200, 'a,b\n1,2', 'text/csv'));
    const clicked: { href: string; download: string }[] = [];
    vi.spyOn(HTMLAnchorElement.prototype, 'click').mockImplementation(function (
      this: HTMLAnchorElement,
    ) {
      clicked.push({ href: this.href, download: this.download });
    });

    await download('seeds/export', 'Q3-list.csv', { query: { format: 'csv' } });

    expect(server.requests[0]?.url.href).toBe(
      'http://127.0.0.1:8321/api/v1/client/acme/seeds/export?format=csv',
    );
    expect(server.requests[0]?.headers.get('Authorization')).toBe('Bearer access-1');
    expect(clicked).toEqual([{ href: 'blob:test/1', download: 'Q3-list.csv' }]);
    expect(await created[0]?.text()).toBe('a,b\n1,2');
    vi.advanceTimersByTime(1999);
    expect(revoked).toEqual([]);
    vi.advanceTimersByTime(1);
    expect(revoked).toEqual(['blob:test/1']);
  });

  it('fails with the status and offers nothing when the answer is not 2xx', async () => {
    installFakeApi(() => jsonResponse(500, { message: 'Export broke' }));
    const outcome = download('seeds/export', 'list.csv');
    await expect(outcome).rejects.toBeInstanceOf(ApiError);
    await expect(outcome).rejects.toMatchObject({
      status: 500,
      message: 'Download failed (500)',
      data: null,
    });
    expect(created).toEqual([]);
  });
});
