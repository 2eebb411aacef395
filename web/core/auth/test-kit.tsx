import { QueryClient, QueryClientProvider } from '@tanstack/react-query';
import { render } from '@testing-library/react';
import { type ReactNode } from 'react';
import { MemoryRouter, Route, Routes, useLocation, useNavigationType } from 'react-router-dom';

import { cameFrom } from './came-from';

/** Stands for any screen a flow may end on: says where it is, how it got there and where from. */
function Whereabouts() {
  const location = useLocation();
  const navigation = useNavigationType();
  const from = cameFrom(location.state);
  return (
    <p data-testid="whereabouts">
      {location.pathname + location.search} by {navigation}
      {from !== null && ` from ${from}`}
    </p>
  );
}

export interface StartAt {
  path: string;
  /** The address the user came from, as the guard hands it on. */
  from?: string;
}

/**
 * Renders `screen` at `route` (its route pattern) with its own cache and no retries; every other
 * address shows where the flow ended. An earlier entry sits in the history, so a replace and a
 * push can be told apart.
 */
export function renderScreen(route: string, screen: ReactNode, start: StartAt) {
  const client = new QueryClient({ defaultOptions: { queries: { retry: false } } });
  render(
    <QueryClientProvider client={client}>
      <MemoryRouter
        initialEntries={[
          '/before',
          {
            pathname: start.path.split('?')[0] ?? '/',
            search: searchOf(start.path),
            state: start.from === undefined ? null : { from: start.from },
          },
        ]}
        initialIndex={1}
        future={{ v7_startTransition: true, v7_relativeSplatPath: true }}
      >
        <Routes>
          <Route path={route} element={screen} />
          <Route path="*" element={<Whereabouts />} />
        </Routes>
      </MemoryRouter>
    </QueryClientProvider>,
  );
  return client;
}

function searchOf(path: string): string {
  const at = path.indexOf('?');
  return at === -1 ? '' : path.slice(at);
}
