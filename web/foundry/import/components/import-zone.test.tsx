import { fireEvent, screen, waitFor, within } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import { jsonResponse, resetClientState, signIn, textResponse } from '../../../test/fake-api';
import type { ImportedFile } from '../imported-file';
import { deferred, installFoundryServer, renderZone, sentFile, storedFile } from '../test-kit';

const ACCOUNTS: ImportedFile = { file: storedFile(), sourceType: 'USER' };

function csv(name: string, text = 'id,name\n1,Acme\n'): File {
  return new File([text], name, { type: 'text/csv' });
}

function dropArea(): HTMLElement {
  const area = screen.getByText(/^(Drop your file|Uploading…)$/).closest('label');
  if (area === null) throw new Error('no drop area');
  return area;
}

function drop(file: File) {
  fireEvent.drop(dropArea(), { dataTransfer: { files: [file] } });
}

/** The toast with this title, which must say `message` under it. */
async function expectToast(title: string, message?: string) {
  const heading = await screen.findByText(title, { selector: '.vl-toast__title' });
  const toast = heading.closest('.vl-toast');
  if (message !== undefined) expect(toast).toHaveTextContent(`${title}${message}`);
  return toast;
}

beforeEach(() => {
  resetClientState();
  signIn();
});

describe('the drop area', () => {
  it('uploads a picked file as the field "file", with a progress bar, and shows it', async () => {
    const held = deferred<Response>();
    const server = installFoundryServer({ 'POST foundry/filestore/': () => held.promise });
    const { user, changes } = renderZone();
    expect(screen.getByText('CSV, Excel or an image of a table')).toBeInTheDocument();

    await user.upload(screen.getByLabelText(/Drop your file/), csv('accounts.csv'));

    expect(await screen.findByText('Uploading…')).toBeInTheDocument();
    // The fake server has taken half the body when it holds the answer back.
    await waitFor(() => {
      const sent = Number(
        screen.getByRole('progressbar', { name: 'Uploading…' }).getAttribute('aria-valuenow'),
      );
      expect(sent).toBeGreaterThan(0);
      expect(sent).toBeLessThan(100);
    });
    held.resolve(jsonResponse(201, storedFile({ id: 'file-9' })));

    expect(await screen.findByText('Uploaded accounts.csv')).toBeInTheDocument();
    expect(screen.getByRole('button', { name: 'View File' })).toBeInTheDocument();
    expect(screen.getByRole('button', { name: 'Reupload File' })).toBeInTheDocument();
    expect(screen.queryByText('Drop your file')).not.toBeInTheDocument();
    const [upload] = server.calls('POST foundry/filestore/');
    expect(sentFile(upload).name).toBe('accounts.csv');
    expect(await sentFile(upload).text()).toBe('id,name\n1,Acme\n');
    expect(changes).toEqual([{ file: storedFile({ id: 'file-9' }), sourceType: 'USER' }]);
  });

  it('opens the image dialog with a dropped image already chosen', async () => {
    const server = installFoundryServer();
    renderZone();
    drop(new File(['png'], 'pipeline.png', { type: 'image/png' }));

    const dialog = await screen.findByRole('dialog', { name: 'Import a table from an image' });
    expect(within(dialog).getByText('pipeline.png')).toBeInTheDocument();
    expect(server.calls('POST foundry/filestore/')).toHaveLength(0);
  });

  it.each(['report.pdf', 'accounts.csv.txt', 'notes'])(
    'refuses %s with a warning and sends nothing',
    async (name) => {
      const server = installFoundryServer();
      const { changes } = renderZone();
      drop(new File(['x'], name, { type: 'application/octet-stream' }));

      const toast = await expectToast(
        'CSV or Excel expected',
        'Drop a .csv or .xlsx file, an image of a table, or use Paste / Folder / Database below.',
      );
      expect(toast).toHaveClass('vl-toast--warning');
      expect(server.calls('POST foundry/filestore/')).toHaveLength(0);
      expect(screen.queryByRole('dialog')).not.toBeInTheDocument();
      expect(changes).toEqual([]);
    },
  );

  it.each(['Q3.CSV', 'plan.xlsx', 'Macro.XLSM'])('uploads %s', async (name) => {
    installFoundryServer();
    renderZone();
    drop(new File(['x'], name));
    expect(await screen.findByText(`Uploaded ${name}`)).toBeInTheDocument();
  });

  it('keeps the current file when a reupload fails, and after "Keep"', async () => {
    installFoundryServer({
      'POST foundry/filestore/': () =>
        jsonResponse(400, { code: 'invalid_file', message: 'The file has no header row.' }),
    });
    const { user, changes } = renderZone({ initial: ACCOUNTS });
    await user.click(screen.getByRole('button', { name: 'Reupload File' }));
    expect(screen.queryByText('Uploaded accounts.csv')).not.toBeInTheDocument();

    await user.upload(screen.getByLabelText(/Drop your file/), csv('empty.csv', ''));
    await expectToast('Upload failed', 'The file has no header row.');
    expect(screen.getByText('Drop your file')).toBeInTheDocument();

    await user.click(screen.getByRole('button', { name: 'Keep accounts.csv' }));
    expect(screen.getByText('Uploaded accounts.csv')).toBeInTheDocument();
    expect(screen.queryByText('Drop your file')).not.toBeInTheDocument();
    expect(changes).toEqual([]);
  });

  it('replaces the current file with a reupload', async () => {
    installFoundryServer();
    const { user, changes } = renderZone({ initial: { file: storedFile(), sourceType: 'S3' } });
    expect(screen.getByText('Uploaded accounts.csv (from S3)')).toBeInTheDocument();

    await user.click(screen.getByRole('button', { name: 'Reupload File' }));
    await user.upload(screen.getByLabelText(/Drop your file/), csv('contacts.csv'));

    expect(await screen.findByText('Uploaded contacts.csv')).toBeInTheDocument();
    expect(screen.queryByRole('button', { name: /^Keep/ })).not.toBeInTheDocument();
    expect(changes.map((change) => change.sourceType)).toEqual(['USER']);
  });
});

describe('View File', () => {
  it('shows the stored columns with their types, the rows, the notes and the ragged lines', async () => {
    const server = installFoundryServer({
      'GET foundry/filestore/file-1': () =>
        jsonResponse(
          200,
          storedFile({
            headers: ['account_id', 'signed_on', 'arr'],
            columns: { account_id: 'text', signed_on: 'date', arr: 'number' },
            data: [
              ['A-1', '2024-01-31', 1200],
              ['A-2', '', null],
            ],
            row_count: 1500,
            notes: ['The header "ARR " was renamed to "arr".'],
            ragged_rows: [
              { line: 4, fields: 2 },
              { line: 9, fields: 5 },
            ],
            ragged_count: 3,
          }),
        ),
    });
    const { user } = renderZone({ initial: ACCOUNTS });
    await user.click(screen.getByRole('button', { name: 'View File' }));

    const dialog = await screen.findByRole('dialog', { name: 'accounts.csv' });
    const table = await within(dialog).findByRole('table');
    expect(
      within(table)
        .getAllByRole('columnheader')
        .map((cell) => cell.textContent),
    ).toEqual(['account_idtext', 'signed_ondate', 'arrnumber']);
    expect(
      within(table)
        .getAllByRole('row')
        .slice(1)
        .map((row) =>
          within(row)
            .getAllByRole('cell')
            .map((cell) => cell.textContent),
        ),
    ).toEqual([
      ['A-1', '2024-01-31', '1200'],
      ['A-2', '', ''],
    ]);
    expect(within(table).getByText(/^First 2 of 1,500 rows$/)).toBeInTheDocument();
    expect(within(dialog).getByText('The header "ARR " was renamed to "arr".')).toBeInTheDocument();
    const ragged = within(dialog).getByRole('region', {
      name: 'Rows with a different number of fields',
    });
    expect(
      within(ragged)
        .getAllByRole('listitem')
        .map((item) => item.textContent),
    ).toEqual(['Line 4: 2 field(s)', 'Line 9: 5 field(s)', '… and 1 more']);
    expect(server.calls('GET foundry/filestore/file-1')).toHaveLength(1);
  });

  it('offers a retry when the file cannot be read', async () => {
    let fail = true;
    installFoundryServer({
      'GET foundry/filestore/file-1': () =>
        fail
          ? jsonResponse(404, { code: 'file_missing', message: 'There is no such uploaded file.' })
          : jsonResponse(200, storedFile()),
    });
    const { user } = renderZone({ initial: ACCOUNTS });
    await user.click(screen.getByRole('button', { name: 'View File' }));
    expect(await screen.findByText('There is no such uploaded file.')).toBeInTheDocument();
    fail = false;
    await user.click(screen.getByRole('button', { name: 'Try again' }));
    expect(await screen.findByRole('table')).toBeInTheDocument();
  });
});

describe('connectors', () => {
  const LABELS = ['S3', 'Google Drive', 'Salesforce', 'HubSpot', 'Zendesk', 'Microsoft Dynamics'];

  it('shows each connector with its status as the tooltip', async () => {
    const server = installFoundryServer({
      'GET thirdparty/status': () =>
        jsonResponse(200, {
          s3: { isConnected: true, configured: true, env: [] },
          sfdc: { isConnected: false, configured: true, env: [] },
          hubspot: { isConnected: true },
        }),
    });
    renderZone({ use: 'timeseries' });
    await waitFor(() => {
      expect(screen.getByRole('button', { name: 'S3' })).toHaveAttribute('title', 'Import from S3');
    });
    expect(LABELS.map((label) => screen.getByRole('button', { name: label }).title)).toEqual([
      'Import from S3',
      'Google Drive is not connected',
      'Salesforce is not connected',
      'Import from HubSpot',
      'Zendesk is not connected',
      'Microsoft Dynamics is not connected',
    ]);
    expect(server.calls('GET thirdparty/status')).toHaveLength(1);
  });

  it('shows every connector as not connected when the status does not answer, and asks once', async () => {
    const server = installFoundryServer({
      'GET thirdparty/status': () => jsonResponse(500, { message: 'down' }),
    });
    renderZone();
    await waitFor(() => {
      expect(server.calls('GET thirdparty/status')).toHaveLength(1);
    });
    expect(screen.getByRole('button', { name: 'Zendesk' })).toHaveAttribute(
      'title',
      'Zendesk is not connected',
    );
  });

  it.each([
    [
      'S3',
      { s3: { isConnected: false, configured: false, env: ['AWS_ACCESS_KEY_ID', 'AWS_SECRET'] } },
      [
        "S3 isn't connected to this workspace yet. Connect it in Manage → Integrations, then come back and pick the file to import.",
        'This desktop build has no S3 app credentials configured (AWS_ACCESS_KEY_ID, AWS_SECRET), so the sign-in step will also need those set first.',
        'Meanwhile you can export the data to CSV and drop it on the upload zone.',
      ],
    ],
    [
      'HubSpot',
      { hubspot: { isConnected: false, configured: true, env: [] } },
      [
        "HubSpot isn't connected to this workspace yet. Connect it in Manage → Integrations, then come back and pick the object to import.",
        'Meanwhile you can export the data to CSV and drop it on the upload zone.',
      ],
    ],
  ])('explains how to connect %s and leads to the integrations', async (label, status, texts) => {
    installFoundryServer({ 'GET thirdparty/status': () => jsonResponse(200, status) });
    const { user } = renderZone();
    await waitFor(() => {
      expect(screen.getByRole('button', { name: label }).title).toBe(`${label} is not connected`);
    });
    await user.click(screen.getByRole('button', { name: label }));

    const dialog = screen.getByRole('dialog', { name: `Connect ${label}` });
    expect(
      within(dialog)
        .getAllByRole('paragraph')
        .map((text) => text.textContent),
    ).toEqual(texts);
    await user.click(within(dialog).getByRole('button', { name: 'Open Manage → Integrations' }));
    expect(screen.getByText('Integrations screen')).toBeInTheDocument();
    expect(screen.queryByRole('dialog')).not.toBeInTheDocument();
  });

  it('says that a connected connector cannot be browsed yet', async () => {
    installFoundryServer({
      'GET thirdparty/status': () => jsonResponse(200, { google: { isConnected: true } }),
    });
    const { user } = renderZone();
    await waitFor(() => {
      expect(screen.getByRole('button', { name: 'Google Drive' }).title).toBe(
        'Import from Google Drive',
      );
    });
    await user.click(screen.getByRole('button', { name: 'Google Drive' }));
    expect(screen.getByRole('dialog', { name: 'Import from Google Drive' })).toHaveTextContent(
      'Picking a file from Google Drive is not available yet in this build.',
    );
  });

  it.each([
    ['entity', true, true],
    ['timeseries', true, false],
    ['append', false, false],
  ] as const)('in the %s zone: connectors %s, sample file %s', async (use, connectors, sample) => {
    const server = installFoundryServer();
    renderZone({ use });
    expect(screen.getAllByRole('button').map((button) => button.textContent)).toEqual([
      ...(connectors ? LABELS : []),
      'Paste a table',
      'Image',
      'Folder',
      'Database',
      ...(sample ? ['Sample file'] : []),
    ]);
    expect(screen.getByText('Or')).toBeInTheDocument();
    await waitFor(() => {
      expect(server.calls('GET thirdparty/status')).toHaveLength(connectors ? 1 : 0);
    });
  });
});

describe('Sample file', () => {
  afterEach(() => {
    vi.restoreAllMocks();
  });

  it('downloads the entity sample under its name', async () => {
    const server = installFoundryServer({
      'GET foundry/import/sample/entity': () => textResponse(200, 'account_id,name\n', 'text/csv'),
    });
    Object.assign(URL, { createObjectURL: () => 'blob:sample', revokeObjectURL: () => undefined });
    const saved: string[] = [];
    vi.spyOn(HTMLAnchorElement.prototype, 'click').mockImplementation(function (
      this: HTMLAnchorElement,
    ) {
      saved.push(this.download);
    });
    const { user } = renderZone();
    await user.click(screen.getByRole('button', { name: 'Sample file' }));

    await waitFor(() => {
      expect(saved).toEqual(['vantlock_entity_sample.csv']);
    });
    expect(server.calls('GET foundry/import/sample/entity')).toHaveLength(1);
  });

  it('says when the download fails', async () => {
    installFoundryServer({
      'GET foundry/import/sample/entity': () => jsonResponse(500, { message: 'Server error' }),
    });
    const { user } = renderZone();
    await user.click(screen.getByRole('button', { name: 'Sample file' }));
    await expectToast('Download failed', 'Download failed (500)');
  });
});
