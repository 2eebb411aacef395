import { render, screen } from '@testing-library/react';
import { userEvent } from '@testing-library/user-event';
import { Link, MemoryRouter, useLocation } from 'react-router-dom';
import { describe, expect, it, vi } from 'vitest';

import { lazyScreen } from './lazy-screen';
import { ScreenErrorBoundary } from './screen-error-boundary';
import { Suspense, type ComponentType } from 'react';

const crash = { armed: true };

function Fragile() {
  if (crash.armed) throw new Error('cannot read the board');
  return <p>Board drawn</p>;
}

function Routed({ children }: { children: React.ReactNode }) {
  const location = useLocation();
  return (
    <>
      <Link to="/insights/cards">Cards</Link>
      <Link to="/insights/boards?tab=list">Board list</Link>
      <ScreenErrorBoundary resetKey={`${location.pathname}?${location.search}`}>
        {children}
      </ScreenErrorBoundary>
    </>
  );
}

function renderAt(path: string, child: React.ReactNode) {
  return render(
    <MemoryRouter
      initialEntries={[path]}
      future={{ v7_startTransition: true, v7_relativeSplatPath: true }}
    >
      <Routed>{child}</Routed>
    </MemoryRouter>,
  );
}

describe('the screen error boundary', () => {
  it('shows the problem box, logs the failure and draws again on "Try again"', async () => {
    const logged = vi.spyOn(console, 'error').mockImplementation(() => undefined);
    const user = userEvent.setup();
    crash.armed = true;
    renderAt('/insights/boards', <Fragile />);

    const box = screen.getByRole('alert');
    expect(box).toHaveTextContent('This page ran into a problem');
    expect(box).toHaveTextContent(
      'Something went wrong while showing this screen. The rest of Vantlock still works.',
    );
    expect(box).toHaveTextContent('cannot read the board');
    expect(logged).toHaveBeenCalledWith(
      'Page crashed:',
      expect.objectContaining({ message: 'cannot read the board' }),
    );

    crash.armed = false;
    await user.click(screen.getByRole('button', { name: 'Try again' }));
    expect(screen.getByText('Board drawn')).toBeInTheDocument();
    expect(screen.queryByRole('alert')).not.toBeInTheDocument();
  });

  it.each([
    ['another path', 'Cards'],
    ['the same path with another query', 'Board list'],
  ])('forgets the failure when the address moves to %s', async (_, link) => {
    vi.spyOn(console, 'error').mockImplementation(() => undefined);
    const user = userEvent.setup();
    crash.armed = true;
    renderAt('/insights/boards', <Fragile />);
    expect(screen.getByRole('alert')).toBeInTheDocument();

    crash.armed = false;
    await user.click(screen.getByRole('link', { name: link }));
    expect(screen.getByText('Board drawn')).toBeInTheDocument();
  });

  it('catches a module whose code fails to load, and fetches it again on "Try again"', async () => {
    vi.spyOn(console, 'error').mockImplementation(() => undefined);
    const user = userEvent.setup();
    const Loaded: ComponentType = () => <p>Module drawn</p>;
    const network = { up: false };
    const load = vi.fn(() =>
      network.up
        ? Promise.resolve(Loaded)
        : Promise.reject(new TypeError('Failed to fetch dynamically imported module')),
    );
    const Module = lazyScreen(load);
    renderAt(
      '/foundry',
      <Suspense fallback={<p>Loading module…</p>}>
        <Module />
      </Suspense>,
    );

    expect(await screen.findByRole('alert')).toHaveTextContent(
      'Failed to fetch dynamically imported module',
    );
    network.up = true;
    await user.click(screen.getByRole('button', { name: 'Try again' }));
    expect(await screen.findByText('Module drawn')).toBeInTheDocument();
  });
});
