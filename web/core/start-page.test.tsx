import { act, render, screen, within } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';

import { installFakeBridge, type FakeBridge } from '../test/fake-bridge';
import { statusRecord } from '../test/status-fixtures';
import type { BackendStatus } from './bridge';
import { StartPage } from './start-page';

afterEach(() => {
  delete window.__VANTLOCK_BRIDGE__;
  vi.useRealTimers();
});

function desktopShell(status: BackendStatus | null = statusRecord()): FakeBridge {
  return installFakeBridge({
    backend_status: () => status,
    app_version: () => '1.4.1',
  });
}

/** Renders the page and waits until the first status read and the version have landed. */
async function renderLoaded(firstMessage = 'Starting the Vantlock backend') {
  const view = render(<StartPage />);
  await screen.findByText(firstMessage);
  await screen.findByText('Version 1.4.1');
  return view;
}

/** The value shown beside a label in the service details. */
function field(label: string): HTMLElement {
  const term = within(screen.getByRole('region', { name: 'Local services' })).getByText(label, {
    selector: 'dt',
  });
  const value = term.nextElementSibling;
  if (!(value instanceof HTMLElement) || value.tagName !== 'DD')
    throw new Error(`${label}: no value`);
  return value;
}

describe('StartPage', () => {
  it('shows the status record, the version and the mode', async () => {
    desktopShell();
    await renderLoaded();

    expect(screen.getByText('Version 1.4.1')).toBeInTheDocument();
    expect(screen.getByRole('heading', { level: 1, name: 'Vantlock' })).toBeInTheDocument();
    expect(screen.getByText('Desktop mode')).toBeInTheDocument();
    expect(screen.getByRole('status')).toHaveTextContent(
      'starting_api Starting the Vantlock backend',
    );
    expect(screen.queryByRole('alert')).not.toBeInTheDocument();
    expect(field('API address')).toHaveTextContent('http://127.0.0.1:8321');
    expect(field('API port')).toHaveTextContent('8321');
    expect(field('Database port')).toHaveTextContent('54329');
    expect(field('Data folder')).toHaveTextContent('/home/ana/.local/share/app.vantlock.desktop');
    expect(field('PostgreSQL programs')).toHaveTextContent('/usr/lib/postgresql/15/bin');
    expect(field('Ready since')).toHaveTextContent('—');
  });

  it('shows unresolved fields as a dash', async () => {
    desktopShell(
      statusRecord({
        phase: 'idle',
        message: 'Not started',
        api_base_url: '',
        api_port: 0,
        data_dir: '',
      }),
    );
    await renderLoaded('Not started');

    expect(screen.getByRole('status')).toHaveTextContent('idle Not started');
    expect(field('API address')).toHaveTextContent(/^—$/);
    expect(field('API port')).toHaveTextContent(/^—$/);
    expect(field('Data folder')).toHaveTextContent(/^—$/);
  });

  it('follows the status the shell pushes, including a failure and its error', async () => {
    const bridge = desktopShell();
    await renderLoaded();

    act(() => {
      bridge.emit(
        'backend://status',
        statusRecord({
          phase: 'failed',
          message: 'Backend failed to start',
          error: 'initdb failed: disk full',
        }),
      );
    });
    expect(screen.getByRole('status')).toHaveTextContent('failed Backend failed to start');
    expect(screen.getByRole('alert')).toHaveTextContent('initdb failed: disk full');

    const readyAt = new Date(2026, 0, 5, 14, 30).getTime() / 1000;
    act(() => {
      bridge.emit(
        'backend://status',
        statusRecord({ phase: 'ready', message: 'Backend ready', started_at: readyAt }),
      );
    });
    expect(screen.getByRole('status')).toHaveTextContent('ready Backend ready');
    expect(screen.queryByRole('alert')).not.toBeInTheDocument();
    expect(field('Ready since')).toHaveTextContent('Jan 5, 2026 2:30 PM');
  });

  it('reads the status again every 4 seconds while the page is visible', async () => {
    vi.useFakeTimers({ toFake: ['setInterval', 'clearInterval'] });
    let status = statusRecord({
      phase: 'starting_postgres',
      message: 'Starting the local database',
    });
    const bridge = desktopShell();
    bridge.answer('backend_status', () => status);
    const statusReads = () =>
      bridge.calls.filter((call) => call.command === 'backend_status').length;
    await renderLoaded('Starting the local database');
    expect(statusReads()).toBe(1);

    status = statusRecord({ phase: 'migrating', message: 'Applying database migrations' });
    act(() => {
      vi.advanceTimersByTime(3_999);
    });
    expect(statusReads()).toBe(1);
    act(() => {
      vi.advanceTimersByTime(1);
    });
    expect(await screen.findByText('Applying database migrations')).toBeInTheDocument();
    expect(statusReads()).toBe(2);

    const hidden = vi.spyOn(document, 'hidden', 'get').mockReturnValue(true);
    act(() => {
      vi.advanceTimersByTime(8_000);
    });
    expect(statusReads()).toBe(2);
    hidden.mockRestore();
    act(() => {
      vi.advanceTimersByTime(4_000);
    });
    expect(statusReads()).toBe(3);
  });

  it('says so when a status read fails', async () => {
    const bridge = desktopShell();
    bridge.answer('backend_status', () => {
      throw new Error('backend manager is gone');
    });
    render(<StartPage />);

    expect(await screen.findByRole('alert')).toHaveTextContent(
      'Could not read the service status: backend manager is gone',
    );
  });

  it('appends forwarded log lines, newest at the bottom, keeping the last 200', async () => {
    const bridge = desktopShell();
    await renderLoaded();
    expect(screen.getByText('No log output yet.')).toBeInTheDocument();

    act(() => {
      bridge.emit('backend://log', '[vantlock] migrating control database');
      bridge.emit('backend://log', '[vantlock] READY');
    });
    const log = screen.getByRole('list', { name: 'Backend log lines' });
    expect(
      within(log)
        .getAllByRole('listitem')
        .map((item) => item.textContent),
    ).toEqual(['[vantlock] migrating control database', '[vantlock] READY']);

    act(() => {
      for (let n = 1; n <= 205; n += 1) bridge.emit('backend://log', `line ${n}`);
    });
    const items = within(log).getAllByRole('listitem');
    expect(items).toHaveLength(200);
    expect(items[0]).toHaveTextContent(/^line 6$/);
    expect(items[199]).toHaveTextContent(/^line 205$/);
  });

  it('stops listening and polling when it goes away', async () => {
    vi.useFakeTimers({ toFake: ['setInterval', 'clearInterval'] });
    const bridge = desktopShell();
    const { unmount } = await renderLoaded();
    expect(bridge.listenerCount('backend://status')).toBe(1);
    expect(bridge.listenerCount('backend://log')).toBe(1);

    unmount();
    const callsAtUnmount = bridge.calls.length;
    vi.advanceTimersByTime(20_000);
    expect(bridge.calls).toHaveLength(callsAtUnmount);
    expect(bridge.listenerCount('backend://status')).toBe(0);
    expect(bridge.listenerCount('backend://log')).toBe(0);
  });

  it('says it runs in a browser and shows the defaults there', async () => {
    render(<StartPage />);

    expect(await screen.findByText('Version web-dev')).toBeInTheDocument();
    expect(screen.getByText('Browser mode: no desktop shell')).toBeInTheDocument();
    expect(screen.getByRole('status')).toHaveTextContent('No service status reported');
    expect(screen.getByText('No log output yet.')).toBeInTheDocument();
    expect(screen.queryByRole('alert')).not.toBeInTheDocument();
  });
});
