import { afterEach, describe, expect, it, vi } from 'vitest';

import { installFakeBridge } from '../test/fake-bridge';
import { statusRecord } from '../test/status-fixtures';
import {
  appVersion,
  isDesktop,
  openDataFolder,
  openExternal,
  readLogTail,
  readStatus,
  restartServices,
  watchLog,
  watchStatus,
} from './bridge';

afterEach(() => {
  delete window.__VANTLOCK_BRIDGE__;
});

describe('desktop-mode detection', () => {
  it('is decided afresh at every call', async () => {
    expect(isDesktop()).toBe(false);
    expect(await appVersion()).toBe('web-dev');

    const bridge = installFakeBridge({ app_version: () => '1.4.1' });
    expect(isDesktop()).toBe(true);
    expect(await appVersion()).toBe('1.4.1');

    bridge.remove();
    expect(isDesktop()).toBe(false);
    expect(await appVersion()).toBe('web-dev');
    expect(bridge.calls).toHaveLength(1);
  });

  it.each([
    ['null', null],
    ['a string', 'bridge'],
    ['an empty object', {}],
    ['an object without listen', { invoke: () => Promise.resolve(null) }],
    ['an object whose invoke is not a function', { invoke: 'x', listen: () => () => undefined }],
  ])('does not take %s for the bridge', async (_label, value) => {
    window.__VANTLOCK_BRIDGE__ = value;
    expect(isDesktop()).toBe(false);
    expect(await readStatus()).toBeNull();
  });
});

describe('browser mode', () => {
  it.each([
    ['read status', () => readStatus(), null],
    ['restart services', () => restartServices(), undefined],
    ['read log tail', () => readLogTail(150), ''],
    ['open data folder', () => openDataFolder(), undefined],
    ['application version', () => appVersion(), 'web-dev'],
  ])('%s yields its harmless default', async (_label, operation, expected) => {
    await expect(operation()).resolves.toBe(expected);
  });

  it('watching yields an unsubscribe function that does nothing', () => {
    const handler = vi.fn();
    for (const unsubscribe of [watchStatus(handler), watchLog(handler)]) {
      expect(unsubscribe).toBeTypeOf('function');
      expect(() => {
        unsubscribe();
      }).not.toThrow();
    }
    expect(handler).not.toHaveBeenCalled();
  });
});

describe('desktop mode', () => {
  it.each([
    { label: 'read status', operation: () => readStatus(), command: 'backend_status', args: {} },
    { label: 'restart services', operation: restartServices, command: 'backend_restart', args: {} },
    {
      label: 'read log tail',
      operation: () => readLogTail(),
      command: 'backend_log_tail',
      args: { lines: 200 },
    },
    {
      label: 'read 150 lines of log tail',
      operation: () => readLogTail(150),
      command: 'backend_log_tail',
      args: { lines: 150 },
    },
    { label: 'open data folder', operation: openDataFolder, command: 'open_data_dir', args: {} },
    { label: 'application version', operation: appVersion, command: 'app_version', args: {} },
  ])('$label runs $command with $args', async ({ operation, command, args }) => {
    const bridge = installFakeBridge({ [command]: () => null });
    await operation();
    expect(bridge.calls).toEqual([{ command, args }]);
  });

  it('yields what the shell answers', async () => {
    const status = statusRecord({
      phase: 'ready',
      message: 'Backend ready',
      started_at: 1767225600,
    });
    installFakeBridge({
      backend_status: () => status,
      backend_log_tail: () => 'line one\nline two',
    });
    expect(await readStatus()).toEqual(status);
    expect(await readLogTail()).toBe('line one\nline two');
  });

  it('passes a failed command on with exactly the shell’s text', async () => {
    installFakeBridge({
      open_data_dir: () => {
        throw new Error('Operation not supported');
      },
    });
    await expect(openDataFolder()).rejects.toThrow(new Error('Operation not supported'));
  });

  it('delivers each event to its own watchers until they unsubscribe', async () => {
    const bridge = installFakeBridge();
    const statuses = vi.fn();
    const lines = vi.fn();
    const stopStatus = watchStatus(statuses);
    const stopLog = watchLog(lines);
    await vi.waitFor(() => {
      expect(bridge.listenerCount('backend://log')).toBe(1);
    });

    const failed = statusRecord({ phase: 'failed', error: 'initdb failed' });
    bridge.emit('backend://status', failed);
    bridge.emit('backend://log', '[vantlock] migrating control database');
    expect(statuses.mock.calls).toEqual([[failed]]);
    expect(lines.mock.calls).toEqual([['[vantlock] migrating control database']]);

    stopStatus();
    stopLog();
    bridge.emit('backend://status', statusRecord());
    bridge.emit('backend://log', 'after unsubscribe');
    expect(statuses).toHaveBeenCalledTimes(1);
    expect(lines).toHaveBeenCalledTimes(1);
    expect(bridge.listenerCount('backend://status')).toBe(0);
  });

  it('never subscribes when unsubscribed before the desktop code has loaded', async () => {
    const bridge = installFakeBridge({ app_version: () => '1.4.1' });
    watchLog(vi.fn())();
    // Once a command has come back, the desktop code is certainly loaded.
    await appVersion();
    expect(bridge.listenerCount('backend://log')).toBe(0);
  });
});

describe('opening an external address', () => {
  afterEach(() => {
    delete window.webkit;
  });

  it('opens a new window without an opener in a browser', async () => {
    const open = vi.spyOn(window, 'open').mockReturnValue(null);
    await openExternal('https://example.com/help');
    expect(open.mock.calls).toEqual([['https://example.com/help', '_blank', 'noopener']]);
  });

  it('hands the address to the shell’s opener on the desktop', async () => {
    installFakeBridge();
    const postMessage = vi.fn(() => Promise.resolve(null));
    window.webkit = { messageHandlers: { vantlock_open: { postMessage } } };
    const open = vi.spyOn(window, 'open').mockReturnValue(null);
    await openExternal('mailto:help@example.com');
    expect(postMessage.mock.calls).toEqual([['mailto:help@example.com']]);
    expect(open).not.toHaveBeenCalled();
  });

  it('passes the opener’s failure on with its own text', async () => {
    installFakeBridge();
    const postMessage = () => Promise.reject(new Error('Operation not supported'));
    window.webkit = { messageHandlers: { vantlock_open: { postMessage } } };
    await expect(openExternal('https://example.com')).rejects.toThrow('Operation not supported');
  });
});

describe('the desktop code', () => {
  afterEach(() => {
    vi.doUnmock('./desktop-bridge');
  });

  it('is never loaded in a browser', async () => {
    const loaded = vi.fn();
    vi.resetModules();
    vi.doMock('./desktop-bridge', async (importOriginal) => {
      loaded();
      return importOriginal();
    });
    const fresh = await import('./bridge');
    vi.spyOn(window, 'open').mockReturnValue(null);
    await Promise.all([
      fresh.readStatus(),
      fresh.restartServices(),
      fresh.readLogTail(),
      fresh.openDataFolder(),
      fresh.appVersion(),
      fresh.openExternal('https://example.com'),
    ]);
    fresh.watchStatus(vi.fn())();
    fresh.watchLog(vi.fn())();
    expect(loaded).not.toHaveBeenCalled();

    installFakeBridge({ app_version: () => '1.4.1' });
    expect(await fresh.appVersion()).toBe('1.4.1');
    expect(loaded).toHaveBeenCalledTimes(1);
  });
});
