// Entity records and a rendered Foundry for the entity screens' tests.
import { QueryClient, QueryClientProvider } from '@tanstack/react-query';
import { render } from '@testing-library/react';
import { userEvent } from '@testing-library/user-event';
import { MemoryRouter, Route, Routes, useLocation } from 'react-router-dom';

import { ToastHost } from '../../core/ui/toast-host';
import type { Entity, EntityColumn, EntitySummary } from '../api/entities';
import { FoundryRoutes } from '../routes';

export function summary(fields: Partial<EntitySummary> = {}): EntitySummary {
  return {
    id: 'ent-1',
    display_name: 'Acme Accounts',
    object_name: 'acme_accounts',
    entity_name: null,
    description: 'Paying customers',
    entity_type: 'account',
    is_snapshot_enabled: false,
    snapshot_frequency: null,
    source: { type: 'USER', object_id: 'file-1' },
    row_count: 1200,
    lookup_count: 0,
    user: { name: 'Ana Kos' },
    modified_on: '2025-01-01T00:00:00Z',
    created_at: '2025-01-01T00:00:00Z',
    ...fields,
  };
}

export function column(fields: Partial<EntityColumn> = {}): EntityColumn {
  return {
    column_id: 'col-1',
    name: 'account_id',
    display_name: 'Account ID',
    data_type: 'STRING',
    date_format: null,
    tags: [],
    is_primary_key: false,
    is_calculated_field: false,
    is_business_relevant: false,
    expression_blocks: [],
    order: 'NONE',
    hyper_link: '',
    ...fields,
  };
}

export function entity(fields: Partial<Entity> = {}): Entity {
  return {
    ...summary(),
    columns: [
      column({ tags: ['primary_key', 'id'], is_primary_key: true }),
      column({ column_id: 'col-2', name: 'name', display_name: 'Name', tags: ['primary_name'] }),
      column({ column_id: 'col-3', name: 'arr', display_name: 'ARR', data_type: 'NUMBER' }),
    ],
    last_snapshot_on: null,
    next_snapshot_on: null,
    ...fields,
  };
}

/** Where the app is: the path and query of the current address. */
function Address() {
  const location = useLocation();
  return <output aria-label="Address">{`${location.pathname}${location.search}`}</output>;
}

/** The Foundry module at `path`, with its own cache (no retries) and the toasts. */
export function renderFoundry(path: string) {
  const client = new QueryClient({ defaultOptions: { queries: { retry: false } } });
  render(
    <QueryClientProvider client={client}>
      <MemoryRouter
        initialEntries={[path]}
        future={{ v7_startTransition: true, v7_relativeSplatPath: true }}
      >
        <Routes>
          <Route path="foundry/*" element={<FoundryRoutes />} />
          <Route path="*" element={null} />
        </Routes>
        <Address />
      </MemoryRouter>
      <ToastHost />
    </QueryClientProvider>,
  );
  return userEvent.setup();
}
