import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import { DEFAULT_API_BASE, getApiBase, setApiBase } from '../api/api-base';
import { emptyResponse, installFakeApi, type FakeApi } from '../../test/fake-api';
import { installFakeBridge, type FakeBridge } from '../../test/fake-bridge';
import { statusRecord } from '../../test/status-fixtures';
import type { BackendStatus } from '../bridge';
import { STATUS_TICK_MS, createServiceStatusStore, gateOpen } from './service-status-store';

let healthy = true;
let api: FakeApi;

beforeEach(() => {
  healthy = true;
  api = installFakeApi(() => emptyResponse(healthy ? 200 : 503));
});

afterEach(() => {
  delete window.__VANTLOCK_BRIDGE__;
  setApiBase(DEFAULT_API_BASE);
  vi.useRealTimers();
});

function probes(): string[] {
  return api.requests.map((request) => request.url.href);
}

function shell(status: BackendStatus): FakeBridge {
  return installFakeBridge({ backend_status: () => status });
}

function statusReads(bridge: FakeBridge): number {
  return bridge.calls.filter((call) => call.command === 'backend_status').length;
}

describe('refresh on the desktop', () => {
  it('takes the shell’s API address without its trailing slash and probes it once ready', async () => {
    shell(statusRecord({ phase: 'ready', api_base_url: 'http://127.0.0.1:9123/' }));
    const store = createServiceStatusStore();
    await store.getState().refresh();

    expect(getApiBase()).toBe('http://127.0.0.1:9123');
    expect(probes()).toEqual(['http://127.0.0.1:9123/ze-vuv/health']);
    expect(store.getState()).toMatchObject({ ready: true, online: true });
    expect(store.getState().status?.phase).toBe('ready');
  });

  it.each([
    ['starting', statusRecord({ phase: 'migrating' })],
    ['failed', statusRecord({ phase: 'failed', error: 'initdb failed' })],
  ])('stores a %s record without probing', async (_label, record) => {
    shell(record);
    const store = createServiceStatusStore();
    await store.getState().refresh();

    expect(store.getState()).toMatchObject({ status: record, ready: false, online: false });
    expect(probes()).toEqual([]);
  });

  it('keeps the API base when the shell reports none yet', async () => {
    shell(statusRecord({ phase: 'preparing', api_base_url: '' }));
    await createServiceStatusStore().getState().refresh();
    expect(getApiBase()).toBe(DEFAULT_API_BASE);
  });

  it('records a failing probe as offline while staying ready', async () => {
    healthy = false;
    shell(statusRecord({ phase: 'ready' }));
    const store = createServiceStatusStore();
    store.getState().setOnline(true);
    await store.getState().refresh();
    expect(store.getState()).toMatchObject({ ready: true, online: false });
  });
});

describe('refresh in a browser', () => {
  it.each([
    [true, 'ready', 'Backend reachable'],
    [false, 'starting_api', 'Waiting for the backend on the configured API URL'],
  ])('with the server answering %s: phase %s', async (answering, phase, message) => {
    healthy = answering;
    const store = createServiceStatusStore();
    await store.getState().refresh();

    expect(probes()).toEqual([`${DEFAULT_API_BASE}/ze-vuv/health`]);
    expect(store.getState()).toMatchObject({ ready: answering, online: answering });
    expect(store.getState().status).toEqual({
      phase,
      message,
      api_base_url: '',
      api_port: 0,
      pg_port: 0,
      data_dir: '',
      backend_dir: '',
      python: '',
      pg_bin: '',
      log_file: '',
      error: null,
      started_at: null,
    });
  });

  it('counts an unreachable server as offline', async () => {
    vi.stubGlobal('fetch', () => Promise.reject(new TypeError('Failed to fetch')));
    const store = createServiceStatusStore();
    await store.getState().refresh();
    expect(store.getState()).toMatchObject({ ready: false, online: false });
  });
});

describe('init', () => {
  beforeEach(() => {
    vi.useFakeTimers({ toFake: ['setInterval', 'clearInterval'] });
  });

  it('runs once per page', async () => {
    const bridge = shell(statusRecord({ phase: 'starting_api' }));
    const store = createServiceStatusStore();
    await Promise.all([store.getState().init(), store.getState().init()]);
    await store.getState().init();

    expect(store.getState().checking).toBe(true);
    expect(statusReads(bridge)).toBe(1);
    await vi.waitFor(() => {
      expect(bridge.listenerCount('backend://status')).toBe(1);
    });
    vi.advanceTimersByTime(STATUS_TICK_MS);
    await vi.waitFor(() => {
      expect(statusReads(bridge)).toBe(2);
    });
  });

  it('follows the shell’s status events, probing on every ready one', async () => {
    const bridge = shell(statusRecord({ phase: 'starting_postgres' }));
    const store = createServiceStatusStore();
    await store.getState().init();
    await vi.waitFor(() => {
      expect(bridge.listenerCount('backend://status')).toBe(1);
    });

    bridge.emit('backend://status', statusRecord({ phase: 'migrating' }));
    expect(store.getState()).toMatchObject({ ready: false, online: false });
    expect(store.getState().status?.phase).toBe('migrating');
    expect(probes()).toEqual([]);

    bridge.emit(
      'backend://status',
      statusRecord({ phase: 'ready', api_base_url: 'http://127.0.0.1:9200' }),
    );
    expect(store.getState().ready).toBe(true);
    expect(getApiBase()).toBe('http://127.0.0.1:9200');
    await vi.waitFor(() => {
      expect(store.getState().online).toBe(true);
    });
    expect(probes()).toEqual(['http://127.0.0.1:9200/ze-vuv/health']);
    expect(gateOpen(store.getState())).toBe(true);

    bridge.emit('backend://status', statusRecord({ phase: 'failed', error: 'backend exited' }));
    expect(store.getState().ready).toBe(false);
    expect(gateOpen(store.getState())).toBe(false);
  });

  it('reads the status every 4 s until ready, then only probes', async () => {
    let record = statusRecord({ phase: 'starting_api' });
    const bridge = shell(record);
    bridge.answer('backend_status', () => record);
    const store = createServiceStatusStore();
    await store.getState().init();

    await vi.advanceTimersByTimeAsync(STATUS_TICK_MS - 1);
    expect(statusReads(bridge)).toBe(1);
    record = statusRecord({ phase: 'ready' });
    vi.advanceTimersByTime(1);
    await vi.waitFor(() => {
      expect(store.getState()).toMatchObject({ ready: true, online: true });
    });
    expect(statusReads(bridge)).toBe(2);

    healthy = false;
    vi.advanceTimersByTime(STATUS_TICK_MS);
    await vi.waitFor(() => {
      expect(store.getState().online).toBe(false);
    });
    expect(statusReads(bridge)).toBe(2);
    expect(probes()).toHaveLength(2);

    healthy = true;
    vi.advanceTimersByTime(STATUS_TICK_MS);
    await vi.waitFor(() => {
      expect(store.getState().online).toBe(true);
    });
  });

  it('in a browser, probes on every tick, and once ready only `online` follows the probe', async () => {
    healthy = false;
    const store = createServiceStatusStore();
    await store.getState().init();
    expect(gateOpen(store.getState())).toBe(false);

    healthy = true;
    vi.advanceTimersByTime(STATUS_TICK_MS);
    await vi.waitFor(() => {
      expect(gateOpen(store.getState())).toBe(true);
    });
    healthy = false;
    vi.advanceTimersByTime(STATUS_TICK_MS);
    await vi.waitFor(() => {
      expect(gateOpen(store.getState())).toBe(false);
    });
    expect(store.getState()).toMatchObject({ ready: true, online: false });
    expect(probes()).toHaveLength(3);
  });
});
