import { act, screen, waitFor, within } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import { sentJson } from '../../../core/workspaces/test-kit';
import { jsonResponse, resetClientState, signIn } from '../../../test/fake-api';
import {
  deferred,
  installFoundryServer,
  renderZone,
  sentFile,
  storedFile,
  type Answer,
} from '../test-kit';

async function expectToast(title: string, message: string, kind = 'success') {
  const heading = await screen.findByText(title, { selector: '.vl-toast__title' });
  const toast = heading.closest('.vl-toast');
  expect(toast).toHaveTextContent(`${title}${message}`);
  expect(toast).toHaveClass(`vl-toast--${kind}`);
}

/** The text of the toast with this title, read at once (for tests on the fake clock). */
function toastText(title: string): string | null | undefined {
  return screen.getByText(title, { selector: '.vl-toast__title' }).closest('.vl-toast')
    ?.textContent;
}

function openDialog(name: string) {
  return screen.getByRole('dialog', { name });
}

beforeEach(() => {
  resetClientState();
  signIn();
});

afterEach(() => {
  vi.useRealTimers();
});

describe('Paste a table', () => {
  it.each([
    ['ai', '3 row(s) · 2 columns (read by AI: check the values)'],
    ['delimited', '3 row(s) · 2 columns'],
  ])('uses the table the server read (method %s)', async (method, message) => {
    const table = 'account_id,arr\nA-1,10\nA-2,20\nA-3,30\n';
    const server = installFoundryServer({
      'POST foundry/import/paste': () =>
        jsonResponse(200, { csv: table, rows: 3, columns: ['account_id', 'arr'], method }),
    });
    const { user, changes } = renderZone();
    await user.click(screen.getByRole('button', { name: 'Paste a table' }));
    const dialog = openDialog('Paste a table');
    const area = within(dialog).getByLabelText(
      'Rows copied from a spreadsheet, a web page or an e-mail',
    );
    expect(area).toHaveAccessibleDescription(
      'The first row is the header. Tabs, commas, semicolons or pipes separate columns; other text is turned into a table by your AI provider.',
    );
    expect(area.getAttribute('placeholder')?.split('\n')).toHaveLength(2);
    const use = within(dialog).getByRole('button', { name: 'Use this table' });
    expect(use).toBeDisabled();

    await user.type(area, 'A-1 10{enter}A-2 20');
    await user.click(use);

    await expectToast('Table ready', message);
    expect(sentJson(server.calls('POST foundry/import/paste')[0])).toEqual({
      text: 'A-1 10\nA-2 20',
    });
    const stored = sentFile(server.calls('POST foundry/filestore/')[0]);
    expect([stored.name, stored.type, await stored.text()]).toEqual([
      'pasted_table.csv',
      'text/csv',
      table,
    ]);
    expect(screen.getByText('Uploaded pasted_table.csv')).toBeInTheDocument();
    expect(screen.queryByRole('dialog')).not.toBeInTheDocument();
    expect(changes.map((change) => change.sourceType)).toEqual(['USER']);
  });

  it.each([
    ['the paste is refused', 'POST foundry/import/paste'],
    ['the table cannot be stored', 'POST foundry/filestore/'],
  ])('keeps the text when %s', async (_, failing) => {
    installFoundryServer({
      'POST foundry/import/paste': () =>
        jsonResponse(200, { csv: 'a\n1\n', rows: 1, columns: 1, method: 'delimited' }),
      [failing]: () => jsonResponse(400, { message: 'No AI provider is set up.' }),
    });
    const { user, changes } = renderZone();
    await user.click(screen.getByRole('button', { name: 'Paste a table' }));
    const dialog = openDialog('Paste a table');
    await user.type(within(dialog).getByRole('textbox'), 'some prose');
    await user.click(within(dialog).getByRole('button', { name: 'Use this table' }));

    await expectToast("Couldn't read the paste", 'No AI provider is set up.', 'error');
    expect(within(dialog).getByRole('textbox')).toHaveValue('some prose');
    expect(changes).toEqual([]);
  });
});

describe('Image', () => {
  const TEXT =
    "A screenshot or photo of a table (PNG, JPEG or WebP, up to 8 MB). Your AI provider's vision model reads it; review the values in the next step.";
  const POLLS = 'GET foundry/import/image/t-7';

  /** Lets the given time pass on the fake clock, and every request it starts be answered. */
  async function pass(ms: number) {
    await act(async () => {
      await vi.advanceTimersByTimeAsync(ms);
    });
  }

  /**
   * Picks an image and starts reading it, with the server holding the task's start back. The clock
   * turns fake only once everything the user does is done (the testing library's own waits run on
   * real timers); `taskStarted` then lets the server answer.
   */
  async function startReading(task: Answer) {
    const started = deferred<Response>();
    const server = installFoundryServer({
      'POST foundry/import/image': () => started.promise,
      [POLLS]: task,
    });
    const rendered = renderZone();
    const { user } = rendered;
    await user.click(screen.getByRole('button', { name: 'Image' }));
    const dialog = openDialog('Import a table from an image');
    await user.upload(
      within(dialog).getByLabelText('Image'),
      new File(['png'], 'pipeline.v2.png', { type: 'image/png' }),
    );
    await user.click(within(dialog).getByRole('button', { name: 'Read table' }));
    const taskStarted = async () => {
      vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] });
      started.resolve(jsonResponse(202, { task_id: 't-7' }));
      await pass(0);
    };
    return { ...rendered, dialog, server, taskStarted };
  }

  it('asks for an image first', async () => {
    const server = installFoundryServer();
    const { user } = renderZone();
    await user.click(screen.getByRole('button', { name: 'Image' }));
    const dialog = openDialog('Import a table from an image');
    expect(within(dialog).getByText(TEXT)).toBeInTheDocument();

    await user.click(within(dialog).getByRole('button', { name: 'Read table' }));
    expect(await screen.findByText('Pick an image first.')).toBeInTheDocument();
    expect(server.calls('POST foundry/import/image')).toHaveLength(0);
  });

  it('uploads the image, asks every 2 s until the table is read, and stores it', async () => {
    const statuses = ['PENDING', 'STARTED', 'SUCCESS'];
    const { server, changes, taskStarted } = await startReading(() => {
      const status = statuses.shift();
      return jsonResponse(
        200,
        status === 'SUCCESS' ? { status, csv: 'stage,deals\nWon,4\n', rows: 4 } : { status },
      );
    });
    const polls = () => server.calls(POLLS).length;

    expect(screen.getByRole('status')).toHaveTextContent('Uploading');
    expect(sentFile(server.calls('POST foundry/import/image')[0]).name).toBe('pipeline.v2.png');
    await taskStarted();
    expect(screen.getByRole('status')).toHaveTextContent(
      'Reading the table (this can take a minute)',
    );

    await pass(1999);
    expect(polls()).toBe(0);
    await pass(1);
    expect(polls()).toBe(1);
    await pass(4000);
    expect(polls()).toBe(3);

    expect(toastText('Table read from the image')).toBe(
      'Table read from the image4 rows · check the values before creating the object.',
    );
    const stored = sentFile(server.calls('POST foundry/filestore/')[0]);
    expect([stored.name, stored.type, await stored.text()]).toEqual([
      'pipeline.v2.csv',
      'text/csv',
      'stage,deals\nWon,4\n',
    ]);
    expect(screen.getByText('Uploaded pipeline.v2.csv')).toBeInTheDocument();
    expect(changes).toHaveLength(1);
  });

  it.each([
    [
      'a failed task',
      { status: 'FAILURE', error: 'No table in the picture' },
      'No table in the picture',
      1,
    ],
    ['a failed task without a reason', { status: 'FAILURE' }, "The image couldn't be read.", 1],
    ['a success without a table', { status: 'SUCCESS', csv: '' }, "The image couldn't be read.", 1],
    [
      'a task that never ends',
      { status: 'STARTED' },
      'Still reading after 4 minutes; check Foundry → Job.',
      120,
    ],
  ])('reports %s and stores nothing', async (_, task, message, asked) => {
    const { server, dialog, changes, taskStarted } = await startReading(() =>
      jsonResponse(200, task),
    );
    await taskStarted();
    for (let poll = 0; poll < asked; poll += 1) await pass(2000);

    expect(toastText('Image import failed')).toBe(`Image import failed${message}`);
    expect(server.calls(POLLS)).toHaveLength(asked);
    // Nothing more is asked once it has given up.
    await pass(10_000);
    expect(server.calls(POLLS)).toHaveLength(asked);
    expect(server.calls('POST foundry/filestore/')).toHaveLength(0);
    expect(dialog).toBeInTheDocument();
    expect(changes).toEqual([]);
  });

  it('stops asking when the dialog closes', async () => {
    const { server, dialog, taskStarted } = await startReading(() =>
      jsonResponse(200, { status: 'PENDING' }),
    );
    await taskStarted();
    await pass(2000);
    expect(server.calls(POLLS)).toHaveLength(1);

    act(() => {
      within(dialog).getByRole('button', { name: 'Cancel' }).click();
    });
    expect(screen.queryByRole('dialog')).not.toBeInTheDocument();
    await pass(20_000);
    expect(server.calls(POLLS)).toHaveLength(1);
    expect(screen.queryByText('Image import failed')).not.toBeInTheDocument();
  });
});

describe('Folder', () => {
  it('imports the newest matching file and keeps the watch for the save', async () => {
    const watch = { type: 'folder', path: 'D:\\Exports', pattern: 'daily/usage_*.csv' };
    const server = installFoundryServer({
      'POST foundry/import/folder': () =>
        jsonResponse(200, {
          file: storedFile({ id: 'file-40', file_name: 'usage_0312.csv' }),
          matches: [
            { name: 'usage_0312.csv', modified: 1710201600, loaded: false },
            { name: 'usage_0311.csv', modified: 1710115200, loaded: false },
            { name: 'usage_0310.csv', modified: 1710028800, loaded: false },
          ],
          watch,
        }),
    });
    const { user, changes } = renderZone();
    await user.click(screen.getByRole('button', { name: 'Folder' }));
    const dialog = openDialog('Import from a folder');
    const pattern = within(dialog).getByLabelText('File name pattern');
    expect(pattern).toHaveValue('*.csv');
    expect(pattern).toHaveAccessibleDescription(
      '* matches any text, ? one character; a sub-folder is allowed (daily/usage_*.csv). CSV and Excel files.',
    );
    const run = within(dialog).getByRole('button', { name: 'Import newest file' });
    expect(run).toBeDisabled();

    await user.type(within(dialog).getByLabelText('Folder on this computer'), '  D:\\Exports ');
    await user.clear(pattern);
    await user.type(pattern, 'daily/usage_*.csv');
    await user.click(run);

    await expectToast(
      'File imported',
      'usage_0312.csv (newest of 3 matching file(s)). New files are loaded automatically once you save.',
    );
    expect(sentJson(server.calls('POST foundry/import/folder')[0])).toEqual({
      path: 'D:\\Exports',
      pattern: 'daily/usage_*.csv',
    });
    expect(changes).toEqual([
      {
        file: storedFile({ id: 'file-40', file_name: 'usage_0312.csv' }),
        sourceType: 'USER',
        watch,
      },
    ]);
    expect(screen.getByText('Uploaded usage_0312.csv')).toBeInTheDocument();
  });

  it('says why a folder import failed and keeps the dialog', async () => {
    installFoundryServer({
      'POST foundry/import/folder': () =>
        jsonResponse(400, { message: 'No file in D:\\Exports matches *.csv.' }),
    });
    const { user, changes } = renderZone();
    await user.click(screen.getByRole('button', { name: 'Folder' }));
    const dialog = openDialog('Import from a folder');
    await user.type(within(dialog).getByLabelText('Folder on this computer'), 'D:\\Exports');
    await user.click(within(dialog).getByRole('button', { name: 'Import newest file' }));

    await expectToast('Folder import failed', 'No file in D:\\Exports matches *.csv.', 'error');
    expect(dialog).toBeInTheDocument();
    expect(changes).toEqual([]);
  });
});

describe('Database', () => {
  const WATCH = { type: 'database', engine: 'redshift', has_password: true };

  async function openDatabase() {
    const rendered = renderZone();
    await rendered.user.click(screen.getByRole('button', { name: 'Database' }));
    const dialog = openDialog('Import from a database');
    const field = (label: string) => within(dialog).getByLabelText(label);
    return { ...rendered, dialog, field };
  }

  it('runs a query only with host, database name, user and query given', async () => {
    installFoundryServer();
    const { user, dialog, field } = await openDatabase();
    const run = within(dialog).getByRole('button', { name: 'Run query' });
    const fill = [
      ['Host', 'db.local'],
      ['Database name', 'crm'],
      ['User', 'reader'],
      ['Table or SELECT query', 'accounts'],
    ] as const;
    for (const [label, value] of fill) {
      expect(run).toBeDisabled();
      await user.type(field(label), '   ');
      expect(run).toBeDisabled();
      await user.type(field(label), value);
    }
    expect(run).toBeEnabled();
    await user.clear(field('User'));
    expect(run).toBeDisabled();
  });

  it('sends the trimmed connection with the usual port, then clears the password', async () => {
    const server = installFoundryServer({
      'POST foundry/import/database': () =>
        jsonResponse(200, {
          file: storedFile({ id: 'file-77', file_name: 'crm_accounts.csv' }),
          watch: WATCH,
        }),
    });
    const { user, dialog, field, changes } = await openDatabase();
    expect(field('Port')).toHaveAttribute('placeholder', '5432');
    expect(field('Refresh')).toHaveValue('DAILY');
    expect(field('Password')).toHaveAccessibleDescription('Stored encrypted on this computer.');
    expect(field('Refresh')).toHaveAccessibleDescription(
      'How often the query is re-run once saved.',
    );
    expect(field('Table or SELECT query')).toHaveAccessibleDescription(
      'Read-only: one SELECT (WITH … SELECT is fine) or a table name. Up to 200,000 rows.',
    );

    await user.selectOptions(field('Database'), 'Amazon Redshift');
    expect(field('Port')).toHaveAttribute('placeholder', '5439');
    await user.type(field('Port'), '54x');
    expect(field('Port')).toHaveValue('54');
    await user.clear(field('Port'));
    await user.type(field('Host'), ' warehouse.local ');
    await user.type(field('Database name'), ' analytics ');
    await user.type(field('User'), ' reader ');
    await user.type(field('Password'), 's3cret pass');
    await user.selectOptions(field('Refresh'), 'Weekly');
    await user.type(field('Table or SELECT query'), 'SELECT * FROM accounts');
    await user.click(within(dialog).getByRole('button', { name: 'Run query' }));

    await expectToast(
      'Query imported',
      'crm_accounts.csv · 3 columns. It re-runs weekly once you save.',
    );
    expect(sentJson(server.calls('POST foundry/import/database')[0])).toEqual({
      engine: 'redshift',
      host: 'warehouse.local',
      port: 5439,
      database: 'analytics',
      user: 'reader',
      query: 'SELECT * FROM accounts',
      every: 'WEEKLY',
      password: 's3cret pass',
    });
    expect(changes).toEqual([
      {
        file: storedFile({ id: 'file-77', file_name: 'crm_accounts.csv' }),
        sourceType: 'USER',
        watch: WATCH,
      },
    ]);
    expect(screen.getByText('Uploaded crm_accounts.csv')).toBeInTheDocument();

    // The next query starts from this connection, with the password kept by the server.
    await user.click(screen.getByRole('button', { name: 'Reupload File' }));
    await user.click(screen.getByRole('button', { name: 'Database' }));
    const again = openDialog('Import from a database');
    expect(within(again).getByLabelText('Host')).toHaveValue(' warehouse.local ');
    const password = within(again).getByLabelText('Password');
    expect(password).toHaveValue('');
    expect(password).toHaveAccessibleDescription('Leave blank to keep the saved password.');
  });

  it('sends no password when none is typed, and keeps a typed one when the query fails', async () => {
    let answer = jsonResponse(400, { message: 'password authentication failed for user "reader"' });
    const server = installFoundryServer({ 'POST foundry/import/database': () => answer });
    const { user, dialog, field, changes } = await openDatabase();
    await user.type(field('Host'), 'db.local');
    await user.type(field('Port'), '6543');
    await user.type(field('Database name'), 'crm');
    await user.type(field('User'), 'reader');
    await user.type(field('Password'), 'wrong');
    await user.type(field('Table or SELECT query'), 'accounts');
    await user.click(within(dialog).getByRole('button', { name: 'Run query' }));

    await expectToast(
      'Database import failed',
      'password authentication failed for user "reader"',
      'error',
    );
    expect(field('Password')).toHaveValue('wrong');
    expect(changes).toEqual([]);

    await user.clear(field('Password'));
    answer = jsonResponse(200, { file: storedFile({ id: 'file-5' }), watch: null });
    await user.click(within(dialog).getByRole('button', { name: 'Run query' }));
    await waitFor(() => {
      expect(changes).toHaveLength(1);
    });
    const [, second] = server.calls('POST foundry/import/database');
    expect(sentJson(second)).toEqual({
      engine: 'postgresql',
      host: 'db.local',
      port: 6543,
      database: 'crm',
      user: 'reader',
      query: 'accounts',
      every: 'DAILY',
    });
    expect(changes[0]).not.toHaveProperty('watch');
  });
});
