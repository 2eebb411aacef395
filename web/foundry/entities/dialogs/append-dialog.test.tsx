import { render, screen, within } from '@testing-library/react';
import { userEvent } from '@testing-library/user-event';
import { beforeEach, describe, expect, it, vi } from 'vitest';

import { sentJson } from '../../../core/workspaces/test-kit';
import { jsonResponse, resetClientState, signIn, textResponse } from '../../../test/fake-api';
import type { AppendField } from '../../api/objects';
import {
  installFoundryServer,
  storedFile,
  withProviders,
  type Answer,
} from '../../import/test-kit';
import { summary } from '../test-kit';
import { AppendDialog } from './append-dialog';

const CSV = new File(['account_id,name,arr\nA-1,Acme,1200\n'], 'accounts.csv', {
  type: 'text/csv',
});

function openAppend(fields: AppendField[], answers: Record<string, Answer> = {}) {
  const server = installFoundryServer({
    'GET entity/ent-1/load-data/': () => jsonResponse(200, fields),
    'GET foundry/pipeline/entity/ent-1/ingest-filter': () =>
      jsonResponse(200, { filters: [], logic: 'AND' }),
    ...answers,
  });
  const onClose = vi.fn();
  render(
    withProviders(
      <AppendDialog
        target={{ kind: 'entity', id: 'ent-1', name: summary().display_name }}
        onClose={onClose}
      />,
    ),
  );
  const dialog = screen.getByRole('dialog', { name: 'Append data to Acme Accounts' });
  const user = userEvent.setup({ applyAccept: false });
  return {
    server,
    onClose,
    user,
    dialog,
    load: within(dialog).getByRole('button', { name: 'Load records' }),
    upload: () => user.upload(within(dialog).getByLabelText(/Drop your file/), CSV),
    fileColumn: (field: string) =>
      within(dialog).getByRole('combobox', { name: `File column for ${field}` }),
  };
}

beforeEach(() => {
  resetClientState();
  signIn({ permissions: ['ENTITY_EDIT'] });
});

describe('appending data', () => {
  it('loads nothing until a file column is mapped to a field', async () => {
    const { dialog, load, upload, fileColumn, user } = openAppend([
      { id: 'col-1', name: 'Customer', selected: 'customer_no' },
      { id: 'col-2', name: 'Revenue', selected: '' },
    ]);
    expect(await within(dialog).findByText('Customer')).toBeInTheDocument();
    expect(load).toBeDisabled();

    await upload();
    expect(await within(dialog).findByText('Uploaded accounts.csv')).toBeInTheDocument();
    expect(fileColumn('Customer')).toHaveValue('');
    expect(fileColumn('Revenue')).toHaveValue('');
    expect(
      within(fileColumn('Revenue'))
        .getAllByRole('option')
        .map((o) => o.textContent),
    ).toEqual(['— skip —', 'account_id', 'name', 'arr']);
    expect(load).toBeDisabled();

    await user.selectOptions(fileColumn('Revenue'), 'arr');
    expect(load).toBeEnabled();
    expect(
      within(dialog).getByText(
        'Records with an existing primary key are updated; new keys are inserted.',
      ),
    ).toBeInTheDocument();
  });

  it('offers the refused rows for download when validation fails and nothing may be discarded', async () => {
    Object.assign(URL, { createObjectURL: () => 'blob:test/1', revokeObjectURL: () => undefined });
    const saved: string[] = [];
    vi.spyOn(HTMLAnchorElement.prototype, 'click').mockImplementation(function (
      this: HTMLAnchorElement,
    ) {
      saved.push(this.download);
    });
    const refusal = {
      code: 'failed_rows',
      message: '3 row(s) failed validation',
      error: '3 row(s) failed validation',
      failed_rows: { rows: 3, download_url: 'foundry/filestore/fail-9/download' },
    };
    const { server, dialog, load, upload, fileColumn, user, onClose } = openAppend(
      [
        { id: 'col-1', name: 'Account ID', selected: 'account_id' },
        { id: 'col-2', name: 'NAME', selected: '' },
        { id: 'col-3', name: 'Owner', selected: '' },
      ],
      {
        'POST entity/ent-1/load-data/': () => jsonResponse(400, refusal),
        'GET foundry/filestore/fail-9/download': () =>
          textResponse(200, 'line,reason\n', 'text/csv'),
      },
    );
    await upload();
    await within(dialog).findByText('Uploaded accounts.csv');
    expect(fileColumn('Account ID')).toHaveValue('account_id');
    expect(fileColumn('NAME')).toHaveValue('name');
    expect(fileColumn('Owner')).toHaveValue('');
    const discard = within(dialog).getByRole('checkbox', {
      name: 'Discard rows that fail validation',
    });
    expect(discard).toBeChecked();
    await user.click(discard);
    await user.click(load);

    const failure = await within(dialog).findByRole('alert');
    expect(within(failure).getByText('3 row(s) failed validation')).toBeInTheDocument();
    expect(
      within(failure).getByText(
        '3 row(s) failed validation, so nothing was loaded. Fix them, or tick "Discard rows that fail validation" to load the rest.',
      ),
    ).toBeInTheDocument();
    expect(sentJson(server.calls('POST entity/ent-1/load-data/')[0])).toEqual({
      file_id: 'file-1',
      data: [
        { id: 'col-1', selected: 'account_id' },
        { id: 'col-2', selected: 'name' },
        { id: 'col-3', selected: '' },
      ],
      discardFailedRows: false,
    });

    await user.click(within(failure).getByRole('button', { name: 'Download failed rows' }));
    await vi.waitFor(() => {
      expect(saved).toEqual(['Acme Accounts_failed_rows.csv']);
    });
    expect(server.calls('GET foundry/filestore/fail-9/download')).toHaveLength(1);
    expect(onClose).not.toHaveBeenCalled();
  });

  it('applies the saved row filter to a new file, and lets this load use its own', async () => {
    const savedFilter = {
      filters: [{ column: 'arr', operator: 'gt', value: '100' }],
      logic: 'AND',
    };
    const { server, dialog, load, upload, user, onClose } = openAppend(
      [{ id: 'col-1', name: 'account_id', selected: '' }],
      {
        'GET foundry/pipeline/entity/ent-1/ingest-filter': () => jsonResponse(200, savedFilter),
        'POST foundry/import/filter': () =>
          jsonResponse(200, {
            file: storedFile({ id: 'file-kept', file_name: 'accounts_kept.csv' }),
            rows: 2,
            total: 5,
          }),
        'POST entity/ent-1/load-data/': () =>
          jsonResponse(200, { message: '2 records loaded.', refresh_job: 'job-8' }),
      },
    );
    await upload();
    expect(await within(dialog).findByText('Saved filter: 2 of 5 rows kept')).toBeInTheDocument();
    expect(sentJson(server.calls('POST foundry/import/filter')[0])).toEqual({
      file_id: 'file-1',
      ...savedFilter,
    });

    await user.click(within(dialog).getByRole('button', { name: 'Load every row' }));
    expect(within(dialog).queryByText(/rows kept/)).not.toBeInTheDocument();
    await user.click(within(dialog).getByRole('button', { name: 'Filter rows' }));
    const filter = screen.getByRole('dialog', { name: 'Filter rows before loading' });
    await user.type(within(filter).getByRole('textbox', { name: 'Value' }), 'Acme');
    await user.click(within(filter).getByRole('button', { name: 'Apply filter' }));
    expect(await within(dialog).findByText('Rows filtered: 2 of 5 kept')).toBeInTheDocument();
    expect(within(dialog).getByRole('button', { name: 'Change row filter' })).toBeInTheDocument();

    await user.click(load);
    expect(await screen.findByText('Data appended')).toBeInTheDocument();
    expect(screen.getByText('2 records loaded.')).toBeInTheDocument();
    expect(screen.getByText('Refreshing insights…')).toBeInTheDocument();
    expect(sentJson(server.calls('POST entity/ent-1/load-data/')[0])).toMatchObject({
      file_id: 'file-kept',
      discardFailedRows: true,
    });
    expect(onClose).toHaveBeenCalled();
  });
});
