import { QueryClient, QueryClientProvider } from '@tanstack/react-query';
import { act, render, screen, waitFor, within } from '@testing-library/react';
import { userEvent } from '@testing-library/user-event';
import { MemoryRouter, Route, Routes, useLocation } from 'react-router-dom';
import { beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';

import {
  installFakeApi,
  jsonResponse,
  resetClientState,
  signIn,
  type FakeApi,
} from '../../test/fake-api';
import type { LoginAnswer } from '../session/user-record';
import { useServiceStatusStore } from '../startup/service-status-store';
import { useUiStore } from '../ui/ui-store';
import { useShortcutTarget } from './shortcuts';
import { SignedInApp } from './signed-in-app';
import { SUPPORT_ADDRESS } from './user-menu';

function Where() {
  const location = useLocation();
  return <p data-testid="where">{location.pathname + location.search}</p>;
}

function answerServer(): FakeApi {
  return installFakeApi(({ url }) => {
    if (url.pathname.endsWith('/ds_services/data-version'))
      return jsonResponse(200, { version: 'v1', running: 0 });
    if (url.pathname.endsWith('/home/team')) return jsonResponse(200, { is_manager: false });
    if (url.pathname.endsWith('/users/logout/')) return jsonResponse(200, {});
    return jsonResponse(404, { detail: 'Not found.' });
  });
}

function renderLayout(path: string, fields: Partial<LoginAnswer> = {}) {
  signIn({
    full_name: 'Ana Kos',
    company_name: 'Acme Ltd',
    role_names: ['ADMIN', 'ANALYST'],
    ...fields,
  });
  const server = answerServer();
  const client = new QueryClient({ defaultOptions: { queries: { retry: false } } });
  render(
    <QueryClientProvider client={client}>
      <MemoryRouter
        initialEntries={[path]}
        future={{ v7_startTransition: true, v7_relativeSplatPath: true }}
      >
        <Routes>
          <Route path="/login" element={<p>Sign-in screen</p>} />
          <Route path="*" element={<SignedInApp />} />
        </Routes>
        <Where />
      </MemoryRouter>
    </QueryClientProvider>,
  );
  return server;
}

const where = () => screen.getByTestId('where').textContent;

function railLabels(): string[] {
  const rail = screen.getByRole('navigation', { name: 'Modules' });
  return within(rail)
    .getAllByRole('listitem')
    .map((item) => item.textContent);
}

// The modules load lazily, and the first load of one also compiles its code for the test run, which
// takes longer the more screens it holds. Compiled once up front, a test's wait covers the route
// alone.
beforeAll(async () => {
  await Promise.all([
    import('../../home/routes'),
    import('../../insights/routes'),
    import('../../foundry/routes'),
    import('../../view360/routes'),
    import('../../modeler/routes'),
    import('../../manage/routes'),
    import('../../campaigns/routes'),
  ]);
});

beforeEach(() => {
  resetClientState();
  useUiStore.setState({ theme: 'light', paletteOpen: false });
  useServiceStatusStore.setState({ online: true });
});

describe('routes of the signed-in layout', () => {
  it.each([
    ['/', '/home/focus'],
    ['/nowhere/at/all', '/home/focus'],
    ['/home', '/home/focus'],
    ['/home/unknown', '/home/focus'],
    ['/insights', '/insights/cards'],
    ['/insights/boards/main', '/insights/cards'],
    ['/foundry/whatever', '/foundry/entities'],
    ['/modeler', '/modeler/root-analysis'],
    ['/manage', '/manage/users'],
    ['/manage/configurations', '/manage/configurations/links'],
  ])('%s ends at %s', async (path, landing) => {
    renderLayout(path);
    await waitFor(() => {
      expect(where()).toBe(landing);
    });
  });

  it.each([
    ['/view360/3f2b8c1e-9d4a-4e6b-8f21-5a7c9e0d1b2f', 'Entity 360'],
    ['/campaigns/new', 'Campaigns'],
    ['/outbox', 'Outbox'],
    ['/modeler/event-impact', 'Event impact'],
  ])('%s shows that %s is not there yet', async (path, name) => {
    renderLayout(path);
    expect(
      await screen.findByText(`${name} is not available yet in this build.`),
    ).toBeInTheDocument();
    expect(where()).toBe(path);
  });
});

describe('the module rail', () => {
  it('lists every module in order for a user with an empty access map', async () => {
    renderLayout('/home/focus');
    await screen.findByText('Focus is not available yet in this build.');
    expect(railLabels()).toEqual([
      'Home',
      'Campaigns',
      'Insights',
      '360 View',
      'Modeller',
      'Foundry',
      'MANAGE',
    ]);
    expect(screen.getByRole('link', { name: 'Home' })).toHaveAttribute('aria-current', 'page');
  });

  it('shows only the areas the access map opens, and a typed address still reaches the module', async () => {
    renderLayout('/insights/boards', {
      access_map: { insights: { all_boards: true, all_cards: false }, foundry: { entity: false } },
    });
    await screen.findByText('All Boards is not available yet in this build.');
    expect(railLabels()).toEqual(['Insights']);
    const tabs = screen.getByRole('navigation', { name: 'Insights sections' });
    expect(
      within(tabs)
        .getAllByRole('link')
        .map((link) => link.textContent),
    ).toEqual(['All Boards']);

    const user = userEvent.setup();
    // A denied section of an allowed module: the notice offers the sections the user may open.
    await user.click(screen.getByRole('link', { name: 'Insights' }));
    expect(
      await screen.findByRole('heading', { name: "You don't have access to Insights · cards" }),
    ).toBeInTheDocument();
    await user.click(screen.getByRole('button', { name: 'All Boards' }));
    expect(where()).toBe('/insights/boards');
  });

  it('moves between modules and marks the active item and tab', async () => {
    const user = userEvent.setup();
    renderLayout('/home/focus');
    await user.click(await screen.findByRole('link', { name: 'Foundry' }));
    expect(await screen.findByRole('searchbox', { name: 'Search entities' })).toBeInTheDocument();
    expect(where()).toBe('/foundry/entities');
    expect(screen.getByRole('link', { name: 'Foundry' })).toHaveAttribute('aria-current', 'page');
    expect(screen.getByRole('link', { name: 'Home' })).not.toHaveAttribute('aria-current');
    expect(screen.getByRole('link', { name: 'Entity' })).toHaveAttribute('aria-current', 'page');
    expect(screen.getByRole('heading', { level: 1 })).toHaveTextContent('Entity');
    expect(screen.getByText('Foundry / Entity / List')).toBeInTheDocument();
    expect(document.title).toBe('Entity · Vantlock');

    await user.click(screen.getByRole('link', { name: 'Time Series' }));
    expect(
      await screen.findByRole('searchbox', { name: 'Search time series' }),
    ).toBeInTheDocument();
    expect(where()).toBe('/foundry/timeseries');
    expect(document.title).toBe('Time series · Vantlock');
  });

  it('switches the theme from its foot button', async () => {
    const user = userEvent.setup();
    renderLayout('/home/focus');
    await user.click(await screen.findByRole('button', { name: 'Dark theme' }));
    expect(document.documentElement).toHaveAttribute('data-theme', 'dark');
    expect(screen.getByRole('button', { name: 'Light theme' })).toHaveAttribute(
      'title',
      'Light theme',
    );
  });
});

describe('section checks inside a module', () => {
  it.each([
    ['/foundry/entities', { insights: { all_boards: true } }, 'Foundry · entities', []],
    [
      '/foundry/timeseries/9/edit',
      { foundry: { entity: true, files: false, job: true } },
      'Foundry · timeseries',
      ['Entity', 'Job'],
    ],
    [
      '/home/calendar',
      { home: { focus: true, calendar: false } },
      'Home · calendar',
      ['Seed List', 'Focus'],
    ],
    ['/manage/invites', { settings: { users: true } }, 'Settings · invites', ['Users']],
    [
      '/modeler/scorecard',
      { modeller: { optmly: true } },
      'Modeller · scorecard',
      ['Root Analysis', 'Relevancy', 'Event Impact'],
    ],
  ])('%s is refused with the allowed sections as ways out', async (path, accessMap, what, ways) => {
    renderLayout(path, { access_map: accessMap });
    const notice = await screen.findByRole('region', {
      name: `You don't have access to ${what}`,
    });
    expect(
      within(notice)
        .queryAllByRole('button')
        .map((b) => b.textContent),
    ).toEqual(ways);
    expect(screen.queryByText(/is not available yet/)).not.toBeInTheDocument();
  });
});

describe('the top bar', () => {
  it('shows the view-only badge only for a view-only seat', async () => {
    renderLayout('/home/focus', { license: 'VIEW_ONLY' });
    const badge = await screen.findByText('View-only seat');
    expect(badge.closest('[title]')).toHaveAttribute(
      'title',
      'You have a view-only licence: you can explore everything but not create, edit, delete or send. Ask an admin for a full licence.',
    );
  });

  it('has no badge for a full seat', async () => {
    renderLayout('/home/focus', { license: 'FULL' });
    await screen.findByText('Focus is not available yet in this build.');
    expect(screen.queryByText('View-only seat')).not.toBeInTheDocument();
  });
});

describe('the user menu', () => {
  it('names the user and lists the way to the personal screens', async () => {
    const user = userEvent.setup();
    renderLayout('/home/focus');
    const avatar = await screen.findByRole('button', { name: 'Ana Kos' });
    expect(avatar).toHaveAttribute('title', 'Ana Kos');
    await user.click(avatar);

    expect(screen.getByText('ana@acme.test')).toBeInTheDocument();
    expect(screen.getByText('ADMIN, ANALYST · Acme Ltd')).toBeInTheDocument();
    const menu = screen.getByRole('menu');
    expect(
      within(menu)
        .getAllByRole('menuitem')
        .map((item) => item.textContent),
    ).toEqual([
      'Profile & preferences',
      'Outbox',
      'System & diagnostics',
      'Help & support',
      'Sign out',
    ]);
    expect(within(menu).getByRole('separator')).toBeInTheDocument();

    await user.click(within(menu).getByRole('menuitem', { name: 'Outbox' }));
    expect(where()).toBe('/outbox');
    expect(screen.queryByRole('menu')).not.toBeInTheDocument();
  });

  it('is worked from the keyboard: arrows move, Escape closes back onto the avatar', async () => {
    const user = userEvent.setup();
    renderLayout('/home/focus');
    const avatar = await screen.findByRole('button', { name: 'Ana Kos' });
    await user.click(avatar);
    expect(screen.getByRole('menuitem', { name: 'Profile & preferences' })).toHaveFocus();
    await user.keyboard('{ArrowDown}');
    expect(screen.getByRole('menuitem', { name: 'Outbox' })).toHaveFocus();
    await user.keyboard('{ArrowUp}{ArrowUp}');
    expect(screen.getByRole('menuitem', { name: 'Sign out' })).toHaveFocus();
    await user.keyboard('{Escape}');
    expect(screen.queryByRole('menu')).not.toBeInTheDocument();
    expect(avatar).toHaveFocus();
  });

  it('opens the support website outside the application', async () => {
    const opened = vi.spyOn(window, 'open').mockReturnValue(null);
    const user = userEvent.setup();
    renderLayout('/home/focus');
    await user.click(await screen.findByRole('button', { name: 'Ana Kos' }));
    await user.click(screen.getByRole('menuitem', { name: 'Help & support' }));
    expect(opened).toHaveBeenCalledWith(SUPPORT_ADDRESS, '_blank', 'noopener');
    expect(where()).toBe('/home/focus');
  });

  it('falls back to the workspace id when the user has no company', async () => {
    const user = userEvent.setup();
    renderLayout('/home/focus', { company_name: null, role_names: ['DEFAULT'] });
    await user.click(await screen.findByRole('button', { name: 'Ana Kos' }));
    expect(screen.getByText('DEFAULT · acme')).toBeInTheDocument();
  });

  it('signs out through the server and lands on the sign-in screen', async () => {
    const user = userEvent.setup();
    const server = renderLayout('/home/focus');
    await user.click(await screen.findByRole('button', { name: 'Ana Kos' }));
    await user.click(screen.getByRole('menuitem', { name: 'Sign out' }));
    expect(await screen.findByText('Sign-in screen')).toBeInTheDocument();
    expect(server.requestsTo('/api/v1/client/acme/users/logout/')).toHaveLength(1);
  });
});

describe('the footer', () => {
  it.each([
    [true, 'Connected to local backend'],
    [false, 'Backend unreachable'],
  ])('with the services online %s says "%s"', async (online, text) => {
    useServiceStatusStore.setState({ online });
    renderLayout('/home/focus');
    const footer = await screen.findByRole('contentinfo');
    expect(footer).toHaveTextContent(text);
    expect(within(footer).getByText('acme').tagName).toBe('STRONG');
    expect(footer).toHaveTextContent('Workspace: acme');
    expect(footer).toHaveTextContent('Ctrl K for commands · / to search');
    expect(await within(footer).findByText('Vantlock Desktop web-dev')).toBeInTheDocument();
  });

  it('follows the service status while shown', async () => {
    renderLayout('/home/focus');
    const footer = await screen.findByRole('contentinfo');
    act(() => {
      useServiceStatusStore.setState({ online: false });
    });
    expect(footer).toHaveTextContent('Backend unreachable');
  });
});

function FakeSearch() {
  useShortcutTarget('search', () => {
    document.getElementById('global-search')?.focus();
  });
  return <input id="global-search" aria-label="Search" />;
}

describe('keyboard shortcuts', () => {
  it('opens the palette with Ctrl+K, even from a text field, ahead of the browser', async () => {
    const user = userEvent.setup();
    renderLayout('/home/focus');
    await screen.findByText('Focus is not available yet in this build.');
    await user.keyboard('{Control>}k{/Control}');
    expect(useUiStore.getState().paletteOpen).toBe(true);

    useUiStore.setState({ paletteOpen: false });
    render(<input aria-label="Note" />);
    await user.click(screen.getByRole('textbox', { name: 'Note' }));
    const event = new KeyboardEvent('keydown', {
      key: 'k',
      metaKey: true,
      bubbles: true,
      cancelable: true,
    });
    screen.getByRole('textbox', { name: 'Note' }).dispatchEvent(event);
    expect(event.defaultPrevented).toBe(true);
    expect(useUiStore.getState().paletteOpen).toBe(true);
  });

  it('hands Ctrl+J to the assistant panel when there is one, and leaves the keys alone otherwise', async () => {
    renderLayout('/home/focus');
    await screen.findByText('Focus is not available yet in this build.');
    const press = () => {
      const event = new KeyboardEvent('keydown', {
        key: 'j',
        ctrlKey: true,
        bubbles: true,
        cancelable: true,
      });
      document.body.dispatchEvent(event);
      return event.defaultPrevented;
    };
    expect(press()).toBe(false);

    const toggles: string[] = [];
    function Assistant() {
      useShortcutTarget('assistant', () => {
        toggles.push('toggle');
      });
      return null;
    }
    const { unmount } = render(<Assistant />);
    expect(press()).toBe(true);
    expect(toggles).toEqual(['toggle']);
    unmount();
    expect(press()).toBe(false);
    expect(toggles).toHaveLength(1);
  });

  it('focuses the search box with "/", but a "/" typed into a field stays there', async () => {
    const user = userEvent.setup();
    renderLayout('/home/focus');
    await screen.findByText('Focus is not available yet in this build.');
    render(
      <>
        <FakeSearch />
        <textarea aria-label="Note" />
      </>,
    );
    await user.click(screen.getByRole('textbox', { name: 'Note' }));
    await user.keyboard('a/b');
    expect(screen.getByRole('textbox', { name: 'Note' })).toHaveValue('a/b');
    expect(screen.getByRole('textbox', { name: 'Note' })).toHaveFocus();

    await user.click(screen.getByRole('heading', { level: 1 }));
    await user.keyboard('/');
    expect(screen.getByRole('textbox', { name: 'Search' })).toHaveFocus();
    expect(screen.getByRole('textbox', { name: 'Search' })).toHaveValue('');
  });
});
