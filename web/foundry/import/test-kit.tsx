// A Foundry import server for component tests: the fake API at the fetch boundary, with the file store
// answering the way the local server does and every other operation answered per test.
import { QueryClient, QueryClientProvider } from '@tanstack/react-query';
import { render } from '@testing-library/react';
import { userEvent } from '@testing-library/user-event';
import { useState, type ReactNode } from 'react';
import { MemoryRouter, Route, Routes } from 'react-router-dom';

import { ToastHost } from '../../core/ui/toast-host';
import {
  installFakeApi,
  jsonResponse,
  type FakeApi,
  type RecordedRequest,
} from '../../test/fake-api';
import type { UploadedFile } from './api/uploaded-file';
import { ImportZone } from './components/import-zone';
import type { ImportedFile, ImportUse } from './imported-file';

export const WORKSPACE_API = '/api/v1/client/acme/';

export type Answer = (request: RecordedRequest) => Response | Promise<Response>;

export function storedFile(fields: Partial<UploadedFile> = {}): UploadedFile {
  return {
    id: 'file-1',
    file_name: 'accounts.csv',
    headers: ['account_id', 'name', 'arr'],
    columns: { account_id: 'text', name: 'text', arr: 'number' },
    data: [
      ['A-1', 'Acme', '1200'],
      ['A-2', 'Globex', '800'],
    ],
    date_formats: {},
    unique_columns: ['account_id', 'name'],
    row_count: 2,
    notes: [],
    ragged_rows: [],
    ragged_count: 0,
    size: 40,
    created_at: '2025-01-01T00:00:00Z',
    ...fields,
  };
}

/** The file a multipart request sent as its "file" field. */
export function sentFile(request: RecordedRequest | undefined): File {
  const body = request?.body;
  if (!(body instanceof FormData)) throw new Error('the request sent no form');
  const file = body.get('file');
  if (!(file instanceof File)) throw new Error('the form holds no file');
  return file;
}

export interface FoundryServer extends FakeApi {
  /** The requests to one workspace operation, as in "POST foundry/filestore/". */
  calls(operation: string): RecordedRequest[];
}

/**
 * Installs the fake server. Uploads are stored as "file-<n>" records named after the uploaded file,
 * and read back by id; `answers` replaces or adds operations, keyed by "<METHOD> <path>".
 */
export function installFoundryServer(answers: Record<string, Answer> = {}): FoundryServer {
  const stored = new Map<string, UploadedFile>();
  const api = installFakeApi((request) => {
    const path = request.url.pathname.slice(WORKSPACE_API.length);
    const key = `${request.method} ${path}`;
    const own = answers[key];
    if (own !== undefined) return own(request);
    if (key === 'GET thirdparty/status') return jsonResponse(200, {});
    if (key === 'POST foundry/filestore/') {
      const file = storedFile({ id: `file-${stored.size + 1}`, file_name: sentFile(request).name });
      stored.set(file.id, file);
      return jsonResponse(201, file);
    }
    const id = /^foundry\/filestore\/(.+)$/.exec(path)?.[1];
    const file = id === undefined ? undefined : stored.get(id);
    if (request.method === 'GET' && file !== undefined) return jsonResponse(200, file);
    return jsonResponse(404, { code: 'not_found', message: `No route for ${key}` });
  });
  return {
    ...api,
    calls: (operation) => {
      const [method, path] = operation.split(' ');
      return api.requests.filter(
        (request) =>
          request.method === method && request.url.pathname === `${WORKSPACE_API}${path ?? ''}`,
      );
    },
  };
}

/** A promise the test settles itself, to hold an answer back. */
export function deferred<T>() {
  let resolve: (value: T) => void = () => undefined;
  const promise = new Promise<T>((settle) => {
    resolve = settle;
  });
  return { promise, resolve };
}

export function withProviders(children: ReactNode) {
  const client = new QueryClient({ defaultOptions: { queries: { retry: false } } });
  return (
    <QueryClientProvider client={client}>
      <MemoryRouter
        initialEntries={['/foundry/entities/new']}
        future={{ v7_startTransition: true, v7_relativeSplatPath: true }}
      >
        <Routes>
          <Route path="/manage/integrations" element={<p>Integrations screen</p>} />
          <Route path="*" element={children} />
        </Routes>
      </MemoryRouter>
      <ToastHost />
    </QueryClientProvider>
  );
}

function ZoneHost({
  use,
  initial,
  changes,
}: {
  use: ImportUse;
  initial: ImportedFile | null;
  changes: ImportedFile[];
}) {
  const [value, setValue] = useState(initial);
  return (
    <ImportZone
      use={use}
      value={value}
      onChange={(next) => {
        changes.push(next);
        setValue(next);
      }}
    />
  );
}

export interface ZoneOptions {
  use?: ImportUse;
  initial?: ImportedFile | null;
  /** The test runs on fake timers: user events then go without their pauses. */
  fakeTimers?: boolean;
}

/** The zone under a screen that keeps what it hands over; `changes` lists every hand-over. */
export function renderZone({
  use = 'entity',
  initial = null,
  fakeTimers = false,
}: ZoneOptions = {}) {
  const changes: ImportedFile[] = [];
  const user = userEvent.setup({
    // The picker's accept list is the zone's to enforce, as it is when a file is dropped.
    applyAccept: false,
    ...(fakeTimers ? { delay: null } : {}),
  });
  render(withProviders(<ZoneHost use={use} initial={initial} changes={changes} />));
  return { user, changes };
}
