import { QueryClientProvider, useQuery, type QueryClient } from '@tanstack/react-query';
import { act, render } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import { DataVersionWatcher, followsDataVersion } from './data-version';
import { createQueryClient } from './query-client';
import { installFakeApi, jsonResponse, resetClientState, signIn } from '../../test/fake-api';

const VERSION_PATH = '/api/v1/client/acme/ds_services/data-version';

let visibility: DocumentVisibilityState = 'visible';

function setVisibility(state: DocumentVisibilityState): void {
  visibility = state;
  document.dispatchEvent(new Event('visibilitychange'));
}

beforeEach(() => {
  resetClientState();
  signIn();
  visibility = 'visible';
  vi.spyOn(document, 'visibilityState', 'get').mockImplementation(() => visibility);
  vi.useFakeTimers();
});

afterEach(() => {
  vi.useRealTimers();
});

async function elapse(ms: number): Promise<void> {
  await act(() => vi.advanceTimersByTimeAsync(ms));
}

/** A server whose data version and running-job count the test moves. */
function versionServer(initial: { version: string; running: number }) {
  const state = { ...initial };
  const server = installFakeApi((r) =>
    r.url.pathname === VERSION_PATH
      ? jsonResponse(200, state)
      : jsonResponse(200, { path: r.url.pathname }),
  );
  return { state, polls: () => server.requestsTo(VERSION_PATH).length, server };
}

function ShownBoards() {
  useQuery({ queryKey: ['boards', 'all'], queryFn: () => Promise.resolve(Date.now()) });
  return null;
}

function mount(client: QueryClient) {
  return render(
    <QueryClientProvider client={client}>
      <DataVersionWatcher />
      <ShownBoards />
    </QueryClientProvider>,
  );
}

describe('watched families', () => {
  it.each([
    [['card-data', 42], true],
    [['cards', 'focus_all'], true],
    [['boards'], true],
    [['entity', 'e1'], true],
    [['notifications'], true],
    [['tasks', 'focus-open', '7@acme:'], true],
    [['v360-events', 'x'], true],
    [['v360'], true],
    [['entity-records', 'e1'], true],
    [['card-notes', 42], true],
    [['seed-lists'], true],
    [['cohort-detail', 3], true],
    [['scorecard-run'], true],
    [['focus-summary', 's'], true],
    [['home-widgets', 's'], true],
    [['metric-meta'], true],
    [['insight-search'], true],
    [['roles'], false],
    [['kpi-goals', 'b', 's'], false],
    [['synopsis', 42], false],
    [['watchlist'], false],
    [['home'], false],
    [['entitlements'], false],
    [['__data-version'], false],
    [[42, 'cards'], false],
    [[['cards']], false],
    [[], false],
  ])('%j follows the data version: %s', (key, expected) => {
    expect(followsDataVersion(key)).toBe(expected);
  });
});

describe('data-version watcher', () => {
  it('marks exactly the watched families stale, and refetches those shown, when the version moves', async () => {
    const server = versionServer({ version: 'a', running: 0 });
    const client = createQueryClient();
    const keys = [['cards', 'main'], ['v360', 'x'], ['notifications'], ['roles'], ['kpi-goals']];
    for (const key of keys) client.setQueryData(key, 'cached');
    mount(client);
    await elapse(0);
    const boardsFetchedAt = client.getQueryState(['boards', 'all'])?.dataUpdatedAt;

    // The first version seen is only remembered.
    expect(keys.map((key) => client.getQueryState(key)?.isInvalidated)).toEqual([
      false,
      false,
      false,
      false,
      false,
    ]);

    server.state.version = 'b';
    await elapse(20_000);
    // The answer lands, the cache notifies on a timer of its own, then the watcher's effect runs.
    await elapse(50);

    expect(keys.map((key) => client.getQueryState(key)?.isInvalidated)).toEqual([
      true,
      true,
      true,
      false,
      false,
    ]);
    expect(client.getQueryState(['boards', 'all'])?.dataUpdatedAt).toBeGreaterThan(
      boardsFetchedAt ?? Infinity,
    );
  });

  it('leaves the cache alone while the version stays or comes back empty', async () => {
    const server = versionServer({ version: 'a', running: 0 });
    const client = createQueryClient();
    client.setQueryData(['cards'], 'cached');
    mount(client);
    await elapse(20_000);
    server.state.version = '';
    await elapse(20_000);
    server.state.version = 'a';
    await elapse(20_000);
    expect(server.polls()).toBe(4);
    expect(client.getQueryState(['cards'])?.isInvalidated).toBe(false);
  });

  it('polls every 20 s when idle, every 5 s while jobs run, and not at all while the page is hidden', async () => {
    const server = versionServer({ version: 'a', running: 0 });
    mount(createQueryClient());
    await elapse(0);
    expect(server.polls()).toBe(1);
    await elapse(19_000);
    expect(server.polls()).toBe(1);
    server.state.running = 2;
    await elapse(1_000);
    expect(server.polls()).toBe(2);
    await elapse(10_000);
    expect(server.polls()).toBe(4);

    setVisibility('hidden');
    await elapse(60_000);
    expect(server.polls()).toBe(4);

    setVisibility('visible');
    await elapse(5_000);
    expect(server.polls()).toBeGreaterThan(4);
  });

  it('sends the poll as a scoped workspace read and does not retry a failure', async () => {
    const server = installFakeApi(() => jsonResponse(500, { message: 'down' }));
    mount(createQueryClient());
    await elapse(10_000);
    const polls = server.requestsTo(VERSION_PATH);
    expect(polls).toHaveLength(1);
    expect(polls[0]?.headers.has('User-Hierarchy')).toBe(true);
  });
});
