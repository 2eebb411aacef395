import { screen } from '@testing-library/react';
import { type ReactNode } from 'react';
import type * as ReactDomClient from 'react-dom/client';
import { afterEach, describe, expect, it, vi } from 'vitest';

let mounted: ReactDomClient.Root | undefined;

afterEach(() => {
  mounted?.unmount();
  mounted = undefined;
  vi.doUnmock('react-dom/client');
  document.body.innerHTML = '';
  localStorage.clear();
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

  it('mounts the toast host beside the start page', async () => {
    await startApp();
    expect(await screen.findByRole('heading', { level: 1, name: 'Vantlock' })).toBeInTheDocument();
    expect(screen.getByRole('region', { name: 'Notifications' })).toBeInTheDocument();
  });
});
