import { QueryClient, QueryClientProvider } from '@tanstack/react-query';
import { render, screen, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { afterEach, describe, expect, it } from 'vitest';

import { installFakeApi, jsonResponse, textResponse } from '../../test/fake-api';
import { installFakeBridge } from '../../test/fake-bridge';
import { statusRecord } from '../../test/status-fixtures';
import type { BackendStatus } from '../bridge';
import { browserStatus, useServiceStatusStore } from '../startup/service-status-store';
import { ToastHost } from '../ui/toast-host';
import { useUiStore } from '../ui/ui-store';
import { SystemPage } from './system-page';

const LOCAL_STATUS = {
  data_dir: '/home/ana/.local/share/app.vantlock.desktop',
  database: 'PostgreSQL 15.8 on 127.0.0.1:54329',
  celery_eager: true,
  email_backend: 'LocalOutbox',
  ai: { configured: false, provider_name: null, model: null },
  version: '1.4.1',
};

afterEach(() => {
  delete window.__VANTLOCK_BRIDGE__;
  useUiStore.setState({ toasts: [] });
  useServiceStatusStore.setState({ status: null, online: false, ready: false });
});

function showStatus(status: BackendStatus, online: boolean) {
  useServiceStatusStore.setState({ status, online, ready: status.phase === 'ready' });
}

function serveLocalStatus(report: unknown = LOCAL_STATUS) {
  return installFakeApi((request) =>
    request.url.pathname === '/api/v1/local/status/'
      ? jsonResponse(200, report)
      : textResponse(404, 'not here'),
  );
}

function renderPage() {
  const client = new QueryClient({ defaultOptions: { queries: { retry: false } } });
  render(
    <QueryClientProvider client={client}>
      <SystemPage />
      <ToastHost />
    </QueryClientProvider>,
  );
}

/** The rows of a card as "label: value" texts. */
function rows(cardName: string): string[] {
  const card = screen.getByRole('region', { name: cardName });
  return within(card)
    .getAllByRole('term')
    .map((term) => `${term.textContent}: ${term.nextElementSibling?.textContent ?? ''}`);
}

describe('SystemPage', () => {
  it('in a browser: no desktop actions, the API row names the build setting, logs are desktop-only', async () => {
    serveLocalStatus();
    showStatus(browserStatus(true), true);
    renderPage();

    expect(screen.getByRole('heading', { level: 1, name: 'System & diagnostics' })).toBeVisible();
    expect(screen.getByText('Local services powering this workspace.')).toBeVisible();
    expect(screen.queryByRole('button', { name: 'Open data folder' })).not.toBeInTheDocument();
    expect(screen.queryByRole('button', { name: 'Restart backend' })).not.toBeInTheDocument();
    expect(rows('Backend')).toEqual([
      'Phase: ready',
      'API: configured via VITE_API_BASE',
      'Database port: —',
      'Backend folder: —',
      'Python: —',
      'PostgreSQL: —',
    ]);
    expect(
      within(screen.getByRole('region', { name: 'Backend' })).getByText('Online'),
    ).toBeVisible();
    expect(
      await screen.findByText('Logs are available when running inside the desktop app.'),
    ).toBeVisible();
  });

  it('shows the server’s own report of its configuration', async () => {
    serveLocalStatus({
      ...LOCAL_STATUS,
      celery_eager: false,
      ai: { configured: true, provider_name: 'Anthropic', model: 'model-x' },
    });
    showStatus(browserStatus(false), false);
    renderPage();

    expect(await screen.findByText('1.4.1')).toBeVisible();
    expect(rows('Platform configuration')).toEqual([
      `Data directory: ${LOCAL_STATUS.data_dir}`,
      `Database: ${LOCAL_STATUS.database}`,
      'Background tasks: Celery worker',
      'E-mail: Local outbox',
      'AI text: Anthropicmodel-x',
      'Backend version: 1.4.1',
    ]);
    expect(screen.getByText('model-x').tagName).toBe('CODE');
    expect(
      within(screen.getByRole('region', { name: 'Backend' })).getByText('Offline'),
    ).toBeVisible();
  });

  it('names the workspaces the server could not open, and why, only when there are any', async () => {
    serveLocalStatus({
      ...LOCAL_STATUS,
      unavailable_workspaces: [
        {
          workspace: 'acme',
          company: 'Acme',
          reason: 'its database vantlock_ws_acme could not be opened: database does not exist',
        },
      ],
    });
    renderPage();
    const notice = await screen.findByRole('region', { name: 'Workspaces not available' });
    expect(notice).toHaveTextContent(
      'Acme (acme): its database vantlock_ws_acme could not be opened: database does not exist',
    );
  });

  it('shows no notice when every workspace opened', async () => {
    serveLocalStatus({ ...LOCAL_STATUS, unavailable_workspaces: [] });
    renderPage();
    await screen.findByText('1.4.1');
    expect(screen.queryByRole('region', { name: 'Workspaces not available' })).toBeNull();
  });

  it.each([
    [
      'an outbox delivery',
      { email_backend: 'vantlock.mail.LocalOutboxBackend' },
      'E-mail: Local outbox',
    ],
    ['another delivery', { email_backend: 'SmtpBackend' }, 'E-mail: SmtpBackend'],
    ['no AI provider', {}, 'AI text: offline summaries'],
    ['eager tasks', {}, 'Background tasks: In-process (eager)'],
  ])('reads %s', async (_name, fields, row) => {
    serveLocalStatus({ ...LOCAL_STATUS, ...fields });
    renderPage();
    await screen.findByText('1.4.1');
    expect(rows('Platform configuration')).toContain(row);
  });

  it('on the desktop: the shell’s record, the 300-line log tail with Refresh, and both actions', async () => {
    serveLocalStatus();
    let tail = 'line one\nline two';
    const shell = installFakeBridge({
      backend_log_tail: () => tail,
      open_data_dir: () => null,
      backend_restart: () => {
        throw new Error('The services are still starting');
      },
    });
    showStatus(statusRecord({ phase: 'ready' }), true);
    const user = userEvent.setup();
    renderPage();

    expect(rows('Backend')).toEqual([
      'Phase: ready',
      'API: http://127.0.0.1:8321',
      'Database port: 54329',
      'Backend folder: /opt/vantlock/server',
      'Python: /opt/vantlock/server/.venv/bin/python',
      'PostgreSQL: /usr/lib/postgresql/15/bin',
    ]);
    const logs = screen.getByRole('region', { name: 'Recent logs' });
    expect(await within(logs).findByText(/line one/)).toBeVisible();
    expect(shell.calls.filter((call) => call.command === 'backend_log_tail')).toEqual([
      { command: 'backend_log_tail', args: { lines: 300 } },
    ]);

    tail = '';
    await user.click(within(logs).getByRole('button', { name: 'Refresh' }));
    expect(await within(logs).findByText('No log output.')).toBeVisible();

    await user.click(screen.getByRole('button', { name: 'Open data folder' }));
    expect(shell.calls.some((call) => call.command === 'open_data_dir')).toBe(true);
    await user.click(screen.getByRole('button', { name: 'Restart backend' }));
    expect(await screen.findByText('Could not restart backend')).toBeVisible();
    expect(screen.getByText('The services are still starting')).toBeVisible();
  });
});
