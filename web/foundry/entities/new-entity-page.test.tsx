import { screen, waitFor, within } from '@testing-library/react';
import { userEvent } from '@testing-library/user-event';
import { beforeEach, describe, expect, it } from 'vitest';

import { usePageTitleStore } from '../../core/layout/page-title';
import { sentJson } from '../../core/workspaces/test-kit';
import { jsonResponse, resetClientState, signIn } from '../../test/fake-api';
import { renderAtRoute } from '../../test/render-route';
import { installFoundryServer, storedFile } from '../import/test-kit';
import { FoundryRoutes } from '../routes';

function openCreate() {
  renderAtRoute('/foundry/entities/new', 'foundry/*', <FoundryRoutes />);
  return userEvent.setup();
}

beforeEach(() => {
  resetClientState();
});

describe('creating an entity', () => {
  it.each([
    ['a role without the right', { permissions: ['ENTITY_EDIT'] }],
    ['a view-only seat', { permissions: ['ENTITY_CREATE'], license: 'VIEW_ONLY' }],
  ])('is refused to %s', (_, fields) => {
    signIn(fields);
    installFoundryServer();
    openCreate();
    expect(screen.getByText("You can't change this entity")).toBeInTheDocument();
    expect(
      screen.getByText(
        "Your role doesn't allow this (ENTITY_CREATE). Ask an admin to grant it in Manage → Users → Manage Permissions.",
      ),
    ).toBeInTheDocument();
    expect(screen.getByRole('link', { name: 'Back' })).toHaveAttribute('href', '/foundry/entities');
    expect(screen.queryByText('Name your entity')).not.toBeInTheDocument();
  });

  it('takes a file, filters its rows, and forgets the filter for a new file', async () => {
    signIn({ permissions: ['ENTITY_CREATE'] });
    const server = installFoundryServer({
      'POST foundry/import/filter': () =>
        jsonResponse(200, {
          file: storedFile({ id: 'file-kept', file_name: 'accounts_filtered.csv' }),
          rows: 2,
          total: 5,
        }),
    });
    const user = openCreate();
    expect(screen.getByRole('heading', { name: 'Name your entity' })).toBeInTheDocument();
    expect(usePageTitleStore.getState()).toMatchObject({
      title: 'Entity',
      crumbs: ['Foundry', 'Entity', 'Create'],
    });
    expect(screen.queryByRole('button', { name: 'Filter rows' })).not.toBeInTheDocument();

    await user.upload(
      screen.getByLabelText(/Upload File/),
      new File(['id\n1\n'], 'accounts.csv', { type: 'text/csv' }),
    );
    await user.click(await screen.findByRole('button', { name: 'Filter rows' }));
    const dialog = screen.getByRole('dialog', { name: 'Filter rows before loading' });
    await user.type(within(dialog).getByRole('textbox', { name: 'Value' }), 'Acme');
    await user.click(within(dialog).getByRole('button', { name: 'Apply filter' }));

    expect(await screen.findByText('Rows filtered (2 of 5)')).toBeInTheDocument();
    expect(screen.getByText('Uploaded accounts_filtered.csv')).toBeInTheDocument();
    expect(screen.queryByRole('dialog')).not.toBeInTheDocument();

    // Filtering again starts from the file as uploaded, not from the rows already kept.
    await user.click(screen.getByRole('button', { name: 'Filter rows' }));
    const again = screen.getByRole('dialog', { name: 'Filter rows before loading' });
    await user.type(within(again).getByRole('textbox', { name: 'Value' }), 'Globex');
    await user.click(within(again).getByRole('button', { name: 'Apply filter' }));
    await waitFor(() => {
      expect(server.calls('POST foundry/import/filter')).toHaveLength(2);
    });
    expect(
      server
        .calls('POST foundry/import/filter')
        .map((call) => sentJson(call) as { file_id: string }),
    ).toMatchObject([{ file_id: 'file-1' }, { file_id: 'file-1' }]);

    await user.click(await screen.findByRole('button', { name: 'Reupload File' }));
    await user.upload(
      screen.getByLabelText(/Drop your file/),
      new File(['id\n2\n'], 'contacts.csv', { type: 'text/csv' }),
    );
    expect(await screen.findByText('Uploaded contacts.csv')).toBeInTheDocument();
    expect(screen.queryByText(/^Rows filtered/)).not.toBeInTheDocument();
  });
});
