// The entity wizard under the fake API: its routes, the list it returns to, and toasts on screen.
import { QueryClient, QueryClientProvider } from '@tanstack/react-query';
import { render, screen, within } from '@testing-library/react';
import { userEvent, type UserEvent } from '@testing-library/user-event';
import { expect } from 'vitest';
import { MemoryRouter, Route, Routes } from 'react-router-dom';

import { ToastHost } from '../../../core/ui/toast-host';
import { jsonResponse } from '../../../test/fake-api';
import { installFoundryServer, type Answer } from '../../import/test-kit';
import { EditEntityPage, NewEntityPage } from './entity-wizard-page';
import { CATALOGUE } from './test-columns';

/** The fake server with the tag catalogue and an empty list of custom links. */
export function installEntityServer(answers: Record<string, Answer> = {}) {
  return installFoundryServer({
    'GET entity/tag/': () => jsonResponse(200, CATALOGUE),
    'GET object-hyperlink/': () => jsonResponse(200, []),
    ...answers,
  });
}

export interface WizardOptions {
  /** The test runs on fake timers: user events then go without their pauses. */
  fakeTimers?: boolean;
}

export function renderWizard(path: string, { fakeTimers = false }: WizardOptions = {}) {
  const client = new QueryClient({ defaultOptions: { queries: { retry: false } } });
  const user = userEvent.setup({ applyAccept: false, ...(fakeTimers ? { delay: null } : {}) });
  render(
    <QueryClientProvider client={client}>
      <MemoryRouter
        initialEntries={[path]}
        future={{ v7_startTransition: true, v7_relativeSplatPath: true }}
      >
        <Routes>
          <Route path="/foundry/entities" element={<p>Entity list</p>} />
          <Route path="/foundry/entities/new" element={<NewEntityPage />} />
          <Route path="/foundry/entities/:id/edit" element={<EditEntityPage />} />
        </Routes>
      </MemoryRouter>
      <ToastHost />
    </QueryClientProvider>,
  );
  return user;
}

export async function expectToast(title: string, message: string, kind = 'success') {
  const heading = await screen.findByText(title, { selector: '.vl-toast__title' });
  const toast = heading.closest('.vl-toast');
  expect(toast).toHaveTextContent(`${title}${message}`);
  expect(toast).toHaveClass(`vl-toast--${kind}`);
}

/** The mapping table's row of the file column `name`. */
export function columnRow(name: string): HTMLElement {
  return screen.getByRole('row', { name });
}

/** The tags shown on a column's row, and "*" when it is the key. */
export function rowState(name: string): string {
  const row = columnRow(name);
  const chips = Array.from(row.querySelectorAll('.vl-chip')).map((chip) => chip.textContent);
  const key = within(row).getByRole('switch', { name: 'Primary Key' });
  return `${key.getAttribute('aria-checked') === 'true' ? '*' : ''}${chips.join(',')}`;
}

export async function pickTag(user: UserEvent, name: string, tag: string) {
  await user.click(within(columnRow(name)).getByRole('button', { name: 'Tags' }));
  await user.click(screen.getByRole('option', { name: tag }));
  await user.keyboard('{Escape}');
}

/** Uploads a CSV on the first step (its content is the fake server's stored file). */
export async function uploadFile(user: UserEvent, fileName = 'customer_accounts.csv') {
  await user.upload(
    screen.getByLabelText(/Upload File/),
    new File(['account_id,name,arr\n'], fileName, { type: 'text/csv' }),
  );
  await screen.findByText(`Uploaded ${fileName}`);
}

export async function clickButton(user: UserEvent, name: string) {
  await user.click(screen.getByRole('button', { name }));
}

/** Key on account_id and the record's name on name: the least that passes the mapping step. */
export async function mapKeyAndName(user: UserEvent) {
  await user.click(within(columnRow('account_id')).getByRole('switch', { name: 'Primary Key' }));
  await pickTag(user, 'name', 'primary_name');
}
