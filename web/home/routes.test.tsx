import { screen, waitFor, within } from '@testing-library/react';
import { beforeEach, describe, expect, it } from 'vitest';

import { installFakeApi, jsonResponse, resetClientState, signIn } from '../test/fake-api';
import { renderAtRoute } from '../test/render-route';
import { HomeRoutes } from './routes';

function renderHome(path: string, teamFlag: () => Response) {
  const server = installFakeApi(({ url }) =>
    url.pathname.endsWith('/home/team') ? teamFlag() : jsonResponse(404, { detail: 'Not found.' }),
  );
  renderAtRoute(path, 'home/*', <HomeRoutes />);
  return server;
}

const tabLabels = () =>
  within(screen.getByRole('navigation', { name: 'Home sections' }))
    .getAllByRole('link')
    .map((link) => link.textContent);

beforeEach(() => {
  resetClientState();
  signIn();
});

describe('the Home sections', () => {
  it('adds the Team tab once the server says the user manages a team', async () => {
    const server = renderHome('/home/team', () => jsonResponse(200, { is_manager: true }));
    await waitFor(() => {
      expect(tabLabels()).toEqual([
        'Seed List',
        'Dashboard',
        'Calendar',
        'Focus',
        'Portfolio',
        'Team',
      ]);
    });
    expect(screen.getByRole('link', { name: 'Team' })).toHaveAttribute('aria-current', 'page');
    const [asked] = server.requestsTo('/api/v1/client/acme/home/team');
    expect(asked?.url.searchParams.get('flag')).toBe('1');
  });

  it.each([
    ['a non-manager', () => jsonResponse(200, { is_manager: false })],
    ['a server that cannot tell', () => jsonResponse(500, { detail: 'Server error' })],
  ])('keeps the Team tab from %s', async (_, answer) => {
    const server = renderHome('/home/dashboard', answer);
    await waitFor(() => {
      expect(server.requestsTo('/api/v1/client/acme/home/team')).toHaveLength(1);
    });
    expect(tabLabels()).toEqual(['Seed List', 'Dashboard', 'Calendar', 'Focus', 'Portfolio']);
    expect(screen.getByRole('link', { name: 'Dashboard' })).toHaveAttribute('aria-current', 'page');
  });

  it('hides the tabs on the e-mail schedule', async () => {
    renderHome('/home/email-schedule', () => jsonResponse(200, { is_manager: true }));
    expect(
      await screen.findByText('E-mail schedule is not available yet in this build.'),
    ).toBeInTheDocument();
    expect(screen.queryByRole('navigation', { name: 'Home sections' })).not.toBeInTheDocument();
  });
});
