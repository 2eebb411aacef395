import { act, render, screen, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { afterEach, describe, expect, it, vi } from 'vitest';

import { DEFAULT_API_BASE, setApiBase } from '../api/api-base';
import { installFakeBridge, type FakeBridge } from '../../test/fake-bridge';
import { statusRecord } from '../../test/status-fixtures';
import type { BackendStatus } from '../bridge';
import { ToastHost } from '../ui/toast-host';
import { useUiStore } from '../ui/ui-store';
import { browserStatus, useServiceStatusStore } from './service-status-store';
import { LOG_TAIL_EVERY_MS } from './startup-logs';
import { StartupScreen } from './startup-screen';

afterEach(() => {
  delete window.__VANTLOCK_BRIDGE__;
  setApiBase(DEFAULT_API_BASE);
  useUiStore.setState({ toasts: [] });
  vi.useRealTimers();
});

function showStatus(status: BackendStatus | null, online = false) {
  useServiceStatusStore.setState({ status, online, ready: status?.phase === 'ready' });
}

/** Each step's text with the state its icon announces, and the message beside it if any. */
function steps(): string[] {
  const list = screen.getByRole('list', { name: 'Start-up steps' });
  return within(list)
    .getAllByRole('listitem')
    .map((item) => {
      const state = within(item).getByRole('img').getAttribute('aria-label') ?? '';
      return `${state}: ${item.textContent}`;
    });
}

function desktopShell(answers: Record<string, (args: Record<string, unknown>) => unknown> = {}) {
  return installFakeBridge({
    backend_restart: () => null,
    open_data_dir: () => null,
    backend_log_tail: () => '',
    ...answers,
  });
}

describe('StartupScreen', () => {
  it('in a browser with no server: the backend step waits for it and the panel names the API base', () => {
    setApiBase('http://127.0.0.1:8400');
    showStatus(browserStatus(false));
    render(<StartupScreen />);

    expect(screen.getByRole('heading', { level: 1, name: 'Vantlock' })).toBeInTheDocument();
    expect(screen.getByText('Customer success intelligence, running locally')).toBeInTheDocument();
    expect(steps()).toEqual([
      'Done: Locating local services',
      'Done: Starting the embedded database',
      'In progress: Starting the Vantlock backendWaiting for the backend on the configured API URL',
      'Waiting: Connecting',
    ]);
    const panel = screen.getByRole('note');
    expect(panel).toHaveTextContent(
      'Running in a browser: waiting for the backend at http://127.0.0.1:8400' +
        'Start it with python -m zod_uredovi.local_server',
    );
    expect(within(panel).getByText('http://127.0.0.1:8400').tagName).toBe('CODE');
    expect(screen.queryByRole('alert')).not.toBeInTheDocument();
    expect(screen.queryByRole('button', { name: 'Show logs' })).not.toBeInTheDocument();
  });

  it('on the desktop, ready but failing its probe: connecting, the health address, "Retry"', async () => {
    const bridge = desktopShell();
    setApiBase('http://127.0.0.1:9001');
    showStatus(statusRecord({ phase: 'ready', message: 'Backend ready' }), false);
    render(<StartupScreen />);

    expect(steps()).toEqual([
      'Done: Locating local services',
      'Done: Starting the embedded database',
      'Done: Starting the Vantlock backend',
      'In progress: ConnectingBackend ready',
    ]);
    const warning = screen.getByRole('alert');
    expect(warning).toHaveTextContent(
      'The backend process is up but its health check at http://127.0.0.1:9001/ze-vuv/health is ' +
        'failing. Open the logs below; a missing or unreachable database is the usual cause.',
    );
    expect(within(warning).getByText('http://127.0.0.1:9001/ze-vuv/health').tagName).toBe('CODE');
    expect(screen.queryByRole('note')).not.toBeInTheDocument();
    expect(
      screen.getByText('Data: /home/ana/.local/share/app.vantlock.desktop'),
    ).toBeInTheDocument();

    // A server that died after start-up is brought back from here, not only a failed start.
    await userEvent.setup().click(within(warning).getByRole('button', { name: 'Retry' }));
    // The call travels through the desktop bridge, which is loaded on first use.
    await vi.waitFor(() => {
      expect(bridge.calls.map((call) => call.command)).toContain('backend_restart');
    });
  });

  it.each([
    [
      'an unknown phase',
      statusRecord({ phase: 'warming_up' as BackendStatus['phase'], data_dir: '' }),
    ],
    ['no status at all', null],
  ])('with %s no step is done and the footer has no data folder', (_label, status) => {
    desktopShell();
    showStatus(status);
    render(<StartupScreen />);
    expect(steps().every((step) => step.startsWith('Waiting: '))).toBe(true);
    expect(screen.queryByText(/^Data: /)).not.toBeInTheDocument();
  });

  it('after a failure: the shell’s error, "Retry" restarts and "Open data folder" opens it', async () => {
    const bridge = desktopShell();
    showStatus(statusRecord({ phase: 'failed', error: 'initdb failed: disk full' }));
    render(<StartupScreen />);
    const user = userEvent.setup();

    expect(steps().every((step) => step.startsWith('Waiting: '))).toBe(true);
    const panel = screen.getByRole('alert');
    expect(within(panel).getByText('The local services could not start').tagName).toBe('STRONG');
    expect(panel).toHaveTextContent('initdb failed: disk full');

    await user.click(within(panel).getByRole('button', { name: 'Retry' }));
    await user.click(within(panel).getByRole('button', { name: 'Open data folder' }));
    await vi.waitFor(() => {
      expect(bridge.calls.map((call) => call.command)).toEqual([
        'backend_restart',
        'open_data_dir',
      ]);
    });
  });

  it('reports a data folder the system cannot open', async () => {
    desktopShell({
      open_data_dir: () => {
        throw new Error('Operation not supported');
      },
    });
    showStatus(statusRecord({ phase: 'failed', error: 'the API server exited' }));
    render(
      <>
        <StartupScreen />
        <ToastHost />
      </>,
    );
    await userEvent.setup().click(screen.getByRole('button', { name: 'Open data folder' }));

    const toasts = screen.getByRole('region', { name: 'Notifications' });
    expect(await within(toasts).findByText('Could not open the data folder')).toBeInTheDocument();
    expect(within(toasts).getByText('Operation not supported')).toBeInTheDocument();
  });
});

describe('StartupScreen logs', () => {
  async function renderWithLogs(bridge: FakeBridge) {
    showStatus(statusRecord({ phase: 'migrating' }));
    render(<StartupScreen />);
    await vi.waitFor(() => {
      expect(bridge.listenerCount('backend://log')).toBe(1);
    });
  }

  function tailReads(bridge: FakeBridge) {
    return bridge.calls.filter((call) => call.command === 'backend_log_tail');
  }

  it('keeps the newest 81 event lines while hidden and shows them when the shell has no tail', async () => {
    const bridge = desktopShell();
    await renderWithLogs(bridge);
    act(() => {
      for (let n = 1; n <= 100; n += 1) bridge.emit('backend://log', `line ${n}`);
    });
    expect(screen.queryByRole('log')).not.toBeInTheDocument();

    await userEvent.setup().click(screen.getByRole('button', { name: 'Show logs' }));
    const log = screen.getByRole('log', { name: 'Backend log' });
    await vi.waitFor(() => {
      expect(tailReads(bridge)).toHaveLength(1);
    });
    const shown = log.textContent.split('\n');
    expect(shown).toHaveLength(81);
    expect(shown[0]).toBe('line 20');
    expect(shown[80]).toBe('line 100');
  });

  it('shows the tail when the shell returns one, reads it every 3 s, and stops when hidden', async () => {
    vi.useFakeTimers({ toFake: ['setInterval', 'clearInterval'] });
    let tail = '===== backend.log =====\nfirst\n';
    const bridge = desktopShell({ backend_log_tail: () => tail });
    await renderWithLogs(bridge);
    act(() => {
      bridge.emit('backend://log', 'an event line');
    });
    const user = userEvent.setup();

    await user.click(screen.getByRole('button', { name: 'Show logs' }));
    expect(screen.getByRole('button', { name: 'Hide logs' })).toBeInTheDocument();
    const log = screen.getByRole('log');
    await vi.waitFor(() => {
      expect(log).toHaveTextContent('===== backend.log ===== first');
    });
    expect(log).not.toHaveTextContent('an event line');
    expect(tailReads(bridge)).toEqual([{ command: 'backend_log_tail', args: { lines: 150 } }]);

    tail = '===== backend.log =====\nsecond\n';
    await act(() => vi.advanceTimersByTimeAsync(LOG_TAIL_EVERY_MS));
    expect(log).toHaveTextContent('second');
    expect(tailReads(bridge)).toHaveLength(2);

    await user.click(screen.getByRole('button', { name: 'Hide logs' }));
    expect(screen.queryByRole('log')).not.toBeInTheDocument();
    await act(() => vi.advanceTimersByTimeAsync(LOG_TAIL_EVERY_MS * 3));
    expect(tailReads(bridge)).toHaveLength(2);
  });

  it('says so when there is nothing to show', async () => {
    const bridge = desktopShell();
    await renderWithLogs(bridge);
    await userEvent.setup().click(screen.getByRole('button', { name: 'Show logs' }));
    await vi.waitFor(() => {
      expect(tailReads(bridge)).toHaveLength(1);
    });
    expect(screen.getByRole('log')).toHaveTextContent(/^No log output yet\.$/);
  });
});
