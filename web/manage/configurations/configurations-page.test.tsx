import { screen, within } from '@testing-library/react';
import { beforeEach, describe, expect, it } from 'vitest';

import { usePageTitleStore } from '../../core/layout/page-title';
import { installFakeApi, jsonResponse, resetClientState, signIn } from '../../test/fake-api';
import { renderAtRoute } from '../../test/render-route';
import { ManageRoutes } from '../routes';

function renderManage(path: string) {
  const server = installFakeApi(({ url }) =>
    url.pathname.endsWith('/configuration/workspace')
      ? jsonResponse(200, {
          workspace: 'acme',
          name: 'Acme Analytics',
          website: 'acme.test',
          company_size: '11-50',
          timezone: '',
          sizes: ['1-10', '11-50'],
          can_edit: true,
        })
      : jsonResponse(404, { detail: 'Not found.' }),
  );
  renderAtRoute(path, 'manage/*', <ManageRoutes />);
  return server;
}

const activeTab = () =>
  within(screen.getByRole('navigation', { name: 'Configuration tabs' })).getByRole('link', {
    current: 'page',
  });

beforeEach(() => {
  resetClientState();
  signIn();
});

describe('Manage → Configurations', () => {
  it('shows the workspace profile form on its tab, with the tab in the crumbs', async () => {
    renderManage('/manage/configurations/workspace');
    expect(activeTab()).toHaveTextContent('Workspace');
    expect(await screen.findByDisplayValue('Acme Analytics')).toBeInTheDocument();
    expect(usePageTitleStore.getState()).toMatchObject({
      title: 'Configurations',
      crumbs: ['Settings', 'Configurations', 'Workspace'],
    });
  });

  it('shows the first tab for an unknown one, and says the tabs still to come are not there yet', () => {
    const server = renderManage('/manage/configurations/nonsense');
    expect(activeTab()).toHaveTextContent('Custom Links');
    expect(
      screen.getByText('Custom Links is not available yet in this build.'),
    ).toBeInTheDocument();
    expect(server.requests).toEqual([]);
  });
});
