import { QueryClient, QueryClientProvider } from '@tanstack/react-query';
import { render } from '@testing-library/react';
import { type ReactNode } from 'react';

import type { RecordedRequest } from '../../test/fake-api';
import { ToastHost } from '../ui/toast-host';

/** Renders a settings form as its tab would: its own cache, no retries, toasts visible. */
export function renderSettings(form: ReactNode) {
  const client = new QueryClient({ defaultOptions: { queries: { retry: false } } });
  render(
    <QueryClientProvider client={client}>
      {form}
      <ToastHost />
    </QueryClientProvider>,
  );
  return client;
}

/** The JSON body a request sent; fails the test when it sent something else. */
export function sentJson(request: RecordedRequest | undefined): unknown {
  const body = request?.body;
  if (typeof body !== 'string') throw new Error('the request sent no JSON text');
  return JSON.parse(body);
}
