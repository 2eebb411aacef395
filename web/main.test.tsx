import { screen } from '@testing-library/react';
import { type ReactNode } from 'react';
import type * as ReactDomClient from 'react-dom/client';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import { emptyResponse, installFakeApi, jsonResponse } from './test/fake-api';

let mounted: ReactDomClient.Root | undefined;

// The start-up gate probes the API server at once; no test here may reach a real one.
beforeEach(() => {
  installFakeApi(() => emptyResponse(503));
});

afterEach(() => {
  mounted?.unmount();
  mounted = undefined;
  vi.doUnmock('react-dom/client');
  document.body.innerHTML = '';
  localStorage.clear();
  window.location.hash = '';
});

/** Loads the entry module afresh and reports the root's data-theme at the moment React is asked to draw. */
async function startApp(): Promise<string | null> {
  let themeAtFirstRender: string | null = 'not rendered';
  vi.doMock('react-dom/client', async (importOriginal) => {
    const actual = await importOriginal<typeof ReactDomClient>();
    return {
      ...actual,
      createRoot: (container: Element) => {
        const root = actual.createRoot(container);
        mounted = root;
        return {
          render: (children: ReactNode) => {
            themeAtFirstRender = document.documentElement.getAttribute('data-theme');
            root.render(children);
          },
          unmount: () => {
            root.unmount();
          },
        };
      },
    };
  });
  vi.resetModules();
  document.documentElement.removeAttribute('data-theme');
  document.body.innerHTML = '<div id="root"></div>';
  await import('./main');
  return themeAtFirstRender;
}

describe('entry module', () => {
  it.each([
    ['the stored dark theme', JSON.stringify({ state: { theme: 'dark' }, version: 0 }), 'dark'],
    ['light when nothing is stored', null, 'light'],
  ])('applies %s before the first render', async (_, stored, expected) => {
    if (stored !== null) localStorage.setItem('vantlock.ui', stored);
    expect(await startApp()).toBe(expected);
  });

  it('shows only the start-up screen and the toast host while the server does not answer', async () => {
    await startApp();
    expect(await screen.findByRole('list', { name: 'Start-up steps' })).toBeInTheDocument();
    expect(screen.getByRole('region', { name: 'Notifications' })).toBeInTheDocument();
    expect(screen.queryByRole('heading', { name: 'Sign in' })).not.toBeInTheDocument();
  });

  it('opens the routed application once the server answers, keeping the toast host', async () => {
    installFakeApi(() =>
      jsonResponse(200, { workspaces: [{ workspace: 'acme', company: 'Acme' }] }),
    );
    window.location.hash = '#/insights/boards';
    await startApp();
    // Nobody is signed in, so the guarded address gives way to the sign-in screen.
    expect(await screen.findByRole('heading', { name: 'Sign in' })).toBeInTheDocument();
    expect(window.location.hash).toBe('#/login');
    expect(screen.getByRole('region', { name: 'Notifications' })).toBeInTheDocument();
    expect(screen.queryByRole('list', { name: 'Start-up steps' })).not.toBeInTheDocument();
  });
});
