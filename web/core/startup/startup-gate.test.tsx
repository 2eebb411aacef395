import { act, render, screen } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';

import { emptyResponse, installFakeApi } from '../../test/fake-api';
import { STATUS_TICK_MS } from './service-status-store';
import { StartupGate } from './startup-gate';

afterEach(() => {
  vi.useRealTimers();
});

describe('StartupGate', () => {
  it('shows the application only while the server answers, closing and reopening with it', async () => {
    vi.useFakeTimers({ toFake: ['setInterval', 'clearInterval'] });
    let healthy = false;
    installFakeApi(() => emptyResponse(healthy ? 200 : 503));
    render(
      <StartupGate>
        <p>The application</p>
      </StartupGate>,
    );

    expect(await screen.findByRole('list', { name: 'Start-up steps' })).toBeInTheDocument();
    expect(screen.queryByText('The application')).not.toBeInTheDocument();

    healthy = true;
    await act(() => vi.advanceTimersByTimeAsync(STATUS_TICK_MS));
    expect(await screen.findByText('The application')).toBeInTheDocument();
    expect(screen.queryByRole('list', { name: 'Start-up steps' })).not.toBeInTheDocument();

    healthy = false;
    await act(() => vi.advanceTimersByTimeAsync(STATUS_TICK_MS));
    expect(await screen.findByRole('list', { name: 'Start-up steps' })).toBeInTheDocument();
    expect(screen.queryByText('The application')).not.toBeInTheDocument();

    healthy = true;
    await act(() => vi.advanceTimersByTimeAsync(STATUS_TICK_MS));
    expect(await screen.findByText('The application')).toBeInTheDocument();
  });
});
