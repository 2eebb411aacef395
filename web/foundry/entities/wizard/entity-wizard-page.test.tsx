import { act, screen, waitFor, within } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import { usePageTitleStore } from '../../../core/layout/page-title';
import { sentJson } from '../../../core/workspaces/test-kit';
import { emptyResponse, jsonResponse, resetClientState, signIn } from '../../../test/fake-api';
import type { Entity, EntityColumn } from '../../api/entities';
import { deferred, storedFile } from '../../import/test-kit';
import {
  clickButton,
  columnRow,
  expectToast,
  installEntityServer,
  mapKeyAndName,
  pickTag,
  renderWizard,
  rowState,
  uploadFile,
} from './test-kit';

const NEW = '/foundry/entities/new';

function heading(name: string) {
  return screen.getByRole('heading', { name, level: 2 });
}

function textbox(name: RegExp) {
  return screen.getByRole('textbox', { name });
}

/** The summary's value for a label on the last step. */
function summary(label: string) {
  const term = screen.getByText(label, { selector: 'dt' });
  return term.nextElementSibling?.textContent;
}

beforeEach(() => {
  resetClientState();
});

afterEach(() => {
  vi.useRealTimers();
});

describe('who may use the wizard', () => {
  it.each([
    [NEW, 'a role without the right', { permissions: ['ENTITY_EDIT'] }, 'ENTITY_CREATE'],
    [
      NEW,
      'a view-only seat',
      { permissions: ['ENTITY_CREATE'], license: 'VIEW_ONLY' },
      'ENTITY_CREATE',
    ],
    [
      '/foundry/entities/ent-1/edit',
      'a role without the right',
      { permissions: ['ENTITY_CREATE'] },
      'ENTITY_EDIT',
    ],
  ])('%s is refused to %s', (path, _, fields, code) => {
    signIn(fields);
    const server = installEntityServer();
    renderWizard(path);
    expect(screen.getByText("You can't change this entity")).toBeInTheDocument();
    expect(
      screen.getByText(
        `Your role doesn't allow this (${code}). Ask an admin to grant it in Manage → Users → Manage Permissions.`,
      ),
    ).toBeInTheDocument();
    expect(screen.getByRole('link', { name: 'Back' })).toHaveAttribute('href', '/foundry/entities');
    expect(screen.queryByRole('heading', { level: 2 })).not.toBeInTheDocument();
    expect(server.calls('GET entity/ent-1/')).toHaveLength(0);
  });
});

describe('creating an entity', () => {
  it('names the entity after its file, the object name following until typed by hand', async () => {
    signIn({ permissions: ['ENTITY_CREATE'] });
    installEntityServer();
    const user = renderWizard(NEW);
    expect(heading('Name your entity')).toBeInTheDocument();
    expect(usePageTitleStore.getState()).toMatchObject({
      title: 'Entity',
      crumbs: ['Foundry', 'Entity', 'Create'],
    });

    await clickButton(user, 'Next');
    expect(screen.getByText('Upload a file or pick one from a connector.')).toBeInTheDocument();
    expect(heading('Name your entity')).toBeInTheDocument();

    await uploadFile(user, 'customer_accounts.csv');
    expect(textbox(/Entity Display Name/)).toHaveValue('Customer Accounts');
    expect(textbox(/Entity Object Name/)).toHaveValue('customer_accounts');
    expect(
      screen.queryByText('Upload a file or pick one from a connector.'),
    ).not.toBeInTheDocument();

    await user.clear(textbox(/Entity Display Name/));
    await user.type(textbox(/Entity Display Name/), '2024 EU');
    expect(textbox(/Entity Object Name/)).toHaveValue('_2024_eu');
    await user.clear(textbox(/Entity Object Name/));
    await user.type(textbox(/Entity Object Name/), 'eu');
    await user.type(textbox(/Entity Display Name/), ' X');
    expect(textbox(/Entity Object Name/)).toHaveValue('eu');

    await user.clear(textbox(/Entity Object Name/));
    await user.type(textbox(/Entity Object Name/), '9eu');
    await clickButton(user, 'Next');
    expect(
      screen.getByText('Lowercase letters, digits and underscores; must not start with a digit.'),
    ).toBeInTheDocument();
    expect(heading('Name your entity')).toBeInTheDocument();
  });

  it('lists what stops the mapping, and sums the mapping up before the submit', async () => {
    signIn({ permissions: ['ENTITY_CREATE'] });
    installEntityServer();
    const user = renderWizard(NEW);
    await uploadFile(user, 'customer_accounts.csv');
    await clickButton(user, 'Next');
    expect(heading('Map columns')).toBeInTheDocument();
    await clickButton(user, 'Next');
    const problems = screen.getByRole('alert');
    expect(problems).toHaveTextContent('Fix these before continuing:');
    expect(
      within(problems)
        .getAllByRole('listitem')
        .map((item) => item.textContent),
    ).toEqual([
      'Turn on Primary Key for exactly one column.',
      'Exactly one column must carry the primary_name tag (0 do).',
    ]);

    await mapKeyAndName(user);
    await pickTag(user, 'arr', 'kpi');
    const arrName = within(columnRow('arr')).getByRole('textbox', { name: 'Display Name' });
    expect(arrName).toHaveAttribute('title', 'Column in file: arr · e.g. 1200, 800');
    await user.clear(arrName);
    expect(arrName).toBeInvalid();
    expect(screen.getByRole('alert')).toHaveTextContent('Every column needs a display name.');
    await user.type(arrName, ' ARR ');
    expect(screen.queryByRole('alert')).not.toBeInTheDocument();

    await clickButton(user, 'Next');
    expect(heading('Preview and Submit')).toBeInTheDocument();
    expect(summary('Entity')).toBe('Customer Accounts (customer_accounts)');
    expect(summary('Type')).toBe('Custom');
    expect(summary('Source')).toBe('customer_accounts.csv');
    expect(summary('Columns')).toBe('3 (1 KPIs, 0 groupings, 0 dates, 0 calculated)');
    expect(summary('Primary key')).toBe('account_id');
    expect(summary('Primary name')).toBe('name');
    expect(summary('Direction set')).toBe('—');
    expect(summary('Failed rows')).toBe('Abort the load');
    expect(screen.queryByText('Snapshot', { selector: 'dt' })).not.toBeInTheDocument();
    const preview = screen.getByRole('table');
    expect(
      within(preview)
        .getAllByRole('columnheader')
        .map((cell) => cell.textContent),
    ).toEqual(['account_idString', 'nameString', 'ARRNumber']);
    expect(within(preview).getAllByRole('row')).toHaveLength(3);
  });

  it('sends exactly the mapping, then returns to the list', async () => {
    signIn({ permissions: ['ENTITY_CREATE'] });
    const server = installEntityServer({
      'POST entity/': () =>
        jsonResponse(201, { id: 'ent-9', message: 'Entity created', refresh_job: 'job-3' }),
    });
    const user = renderWizard(NEW);
    await uploadFile(user, 'customer_accounts.csv');
    await user.click(screen.getByRole('switch', { name: 'Entity Snapshot' }));
    await user.selectOptions(
      screen.getByRole('combobox', { name: 'Snapshot Frequency' }),
      'Monthly',
    );
    await user.type(screen.getByPlaceholderText('About the entity object'), 'Ours');
    await clickButton(user, 'Next');
    await mapKeyAndName(user);
    await pickTag(user, 'arr', 'kpi');

    await user.click(within(columnRow('name')).getByRole('button', { name: 'Advanced options' }));
    const advanced = screen.getByRole('dialog', { name: 'Advanced options' });
    const nameBox = within(advanced).getByRole('textbox', { name: 'Column Display name' });
    await user.clear(nameBox);
    expect(within(advanced).getByText('Enter a column display name.')).toBeInTheDocument();
    expect(within(advanced).getByRole('button', { name: 'Submit' })).toBeDisabled();
    await user.type(nameBox, 'Name');
    await user.click(within(advanced).getByRole('radio', { name: 'Lower is Better' }));
    await user.click(within(advanced).getByRole('switch', { name: 'Business Relevant' }));
    await user.click(within(advanced).getByRole('button', { name: 'Submit' }));

    await clickButton(user, 'Next');
    expect(summary('Direction set')).toBe('Name (lower is better)');
    expect(summary('Snapshot')).toBe('Monthly');
    await clickButton(user, 'Submit');
    await expectToast(
      'Entity created',
      'Customer Accounts is ready. 360 records, cohorts and cards are being generated in the background (Foundry → Job).',
    );
    await expectToast(
      'Refreshing insights…',
      'Facts, cards, 360 and cohorts update in the background (Foundry → Job).',
      'info',
    );
    expect(await screen.findByText('Entity list')).toBeInTheDocument();
    const column = (name: string, fields: Partial<EntityColumn>) => ({
      name,
      display_name: name,
      data_type: 'STRING',
      date_format: null,
      tags: [],
      is_primary_key: false,
      expression_blocks: [],
      is_calculated_field: false,
      is_business_relevant: false,
      hyper_link: '',
      order: 'NONE',
      ...fields,
    });
    expect(sentJson(server.calls('POST entity/')[0])).toEqual({
      object_name: 'customer_accounts',
      display_name: 'Customer Accounts',
      description: 'Ours',
      entity_type: 'custom',
      source: { type: 'USER', object_id: 'file-1' },
      columns: [
        column('account_id', { tags: ['primary_key'], is_primary_key: true }),
        column('name', {
          display_name: 'Name',
          tags: ['primary_name'],
          order: 'LOWER',
          is_business_relevant: true,
        }),
        column('arr', { data_type: 'NUMBER', tags: ['kpi'] }),
      ],
      is_snapshot_enabled: true,
      snapshot_frequency: 'MONTHLY',
      discard_failed_rows: false,
    });
    expect(server.requests.filter((request) => request.method === 'PUT')).toEqual([]);
  });

  const WATCH = { type: 'folder', path: 'D:\\Exports', pattern: '*.csv' };
  const FILTER = {
    filters: [{ column: 'account_id', operator: 'equals', value: 'A-1' }],
    logic: 'AND',
  };
  const WATCH_PATH = 'PUT foundry/pipeline/entity/ent-9/watch';
  const FILTER_PATH = 'PUT foundry/pipeline/entity/ent-9/ingest-filter';

  it.each([
    [
      'the watch',
      { watch: true, filter: false },
      { [WATCH_PATH]: { ...WATCH, load_existing: false, scan_now: false } },
    ],
    [
      'the watch with the filter inside',
      { watch: true, filter: true },
      { [WATCH_PATH]: { ...WATCH, load_existing: false, scan_now: false, ...FILTER } },
    ],
    ['the filter for appends', { watch: false, filter: true }, { [FILTER_PATH]: FILTER }],
  ])('keeps %s after the create', async (_, imported, sent) => {
    signIn({ permissions: ['ENTITY_CREATE'] });
    const server = installEntityServer({
      'POST foundry/import/folder': () =>
        jsonResponse(200, {
          file: storedFile({ id: 'file-40', file_name: 'export.csv' }),
          matches: [],
          watch: WATCH,
        }),
      'POST foundry/import/filter': () =>
        jsonResponse(200, {
          file: storedFile({ id: 'file-kept', file_name: 'kept.csv' }),
          rows: 1,
          total: 2,
        }),
      'POST entity/': () => jsonResponse(201, { id: 'ent-9', message: 'ok', refresh_job: null }),
      [WATCH_PATH]: () => jsonResponse(200, {}),
      [FILTER_PATH]: () => jsonResponse(200, FILTER),
    });
    const user = renderWizard(NEW);
    if (imported.watch) {
      await clickButton(user, 'Folder');
      const dialog = screen.getByRole('dialog', { name: 'Import from a folder' });
      await user.type(within(dialog).getByLabelText(/Folder on this computer/), 'D:\\Exports');
      await user.click(within(dialog).getByRole('button', { name: 'Import newest file' }));
      await screen.findByText('Uploaded export.csv');
    } else {
      await uploadFile(user);
    }
    await clickButton(user, 'Next');
    if (imported.filter) {
      await clickButton(user, 'Filter rows');
      const dialog = screen.getByRole('dialog', { name: 'Filter rows before loading' });
      await user.type(within(dialog).getByRole('textbox', { name: 'Value' }), 'A-1');
      await user.click(within(dialog).getByRole('button', { name: 'Apply filter' }));
      expect(await screen.findByText('Rows filtered (1 of 2)')).toBeInTheDocument();
    }
    await mapKeyAndName(user);
    await clickButton(user, 'Next');
    await clickButton(user, 'Submit');

    expect(await screen.findByText('Entity list')).toBeInTheDocument();
    expect((sentJson(server.calls('POST entity/')[0]) as { source: unknown }).source).toEqual({
      type: 'USER',
      object_id: imported.filter ? 'file-kept' : imported.watch ? 'file-40' : 'file-1',
    });
    const puts = Object.fromEntries(
      server.requests
        .filter((request) => request.method === 'PUT')
        .map((request) => [
          `PUT ${request.url.pathname.replace('/api/v1/client/acme/', '')}`,
          sentJson(request),
        ]),
    );
    expect(puts).toEqual(sent);
    expect(screen.queryByText('Refreshing insights…')).not.toBeInTheDocument();
  });

  it.each([
    [
      'watch',
      WATCH_PATH,
      "Saved, but the source isn't watched",
      'Folder gone. Attach it from the row menu (Watch a source).',
    ],
    ['filter', FILTER_PATH, "Saved, but the row filter wasn't kept for appends", 'Folder gone.'],
  ])('only warns when the %s cannot be kept', async (kept, path, title, message) => {
    signIn({ permissions: ['ENTITY_CREATE'] });
    installEntityServer({
      'POST foundry/import/folder': () =>
        jsonResponse(200, { file: storedFile(), matches: [], watch: WATCH }),
      'POST foundry/import/filter': () =>
        jsonResponse(200, { file: storedFile({ id: 'file-kept' }), rows: 1, total: 2 }),
      'POST entity/': () => jsonResponse(201, { id: 'ent-9', message: 'ok', refresh_job: 'job-1' }),
      [path]: () => jsonResponse(400, { code: 'invalid', message: 'Folder gone.' }),
    });
    const user = renderWizard(NEW);
    if (kept === 'watch') {
      await clickButton(user, 'Folder');
      const dialog = screen.getByRole('dialog', { name: 'Import from a folder' });
      await user.type(within(dialog).getByLabelText(/Folder on this computer/), 'D:\\Exports');
      await user.click(within(dialog).getByRole('button', { name: 'Import newest file' }));
      await screen.findByText('Uploaded accounts.csv');
      await clickButton(user, 'Next');
    } else {
      await uploadFile(user);
      await clickButton(user, 'Next');
      await clickButton(user, 'Filter rows');
      const dialog = screen.getByRole('dialog', { name: 'Filter rows before loading' });
      await user.type(within(dialog).getByRole('textbox', { name: 'Value' }), 'A-1');
      await user.click(within(dialog).getByRole('button', { name: 'Apply filter' }));
      await screen.findByText('Rows filtered (1 of 2)');
    }
    await mapKeyAndName(user);
    await clickButton(user, 'Next');
    await clickButton(user, 'Submit');

    await expectToast(title, message, 'warning');
    expect(await screen.findByText('Entity created')).toBeInTheDocument();
    expect(await screen.findByText('Entity list')).toBeInTheDocument();
  });

  it('keeps the working copy and offers the refused rows when the server refuses the load', async () => {
    signIn({ permissions: ['ENTITY_CREATE'] });
    Object.assign(URL, { createObjectURL: () => 'blob:rows', revokeObjectURL: () => undefined });
    const server = installEntityServer({
      'POST entity/': () =>
        jsonResponse(400, {
          code: 'failed_rows',
          message: '3 row(s) failed validation',
          error: '3 row(s) failed validation',
          failed_rows: { rows: 3, download_url: 'foundry/filestore/file-77/download' },
        }),
      'GET foundry/filestore/file-77/download': () => new Response('row,reason\n'),
    });
    const user = renderWizard(NEW);
    await uploadFile(user);
    await clickButton(user, 'Next');
    await user.click(screen.getByRole('switch', { name: 'Discard Failed rows' }));
    await user.click(screen.getByRole('switch', { name: 'Discard Failed rows' }));
    await mapKeyAndName(user);
    await clickButton(user, 'Next');
    await clickButton(user, 'Submit');

    await expectToast('Entity creation failed', '3 row(s) failed validation', 'error');
    const notice = screen.getByRole('alert');
    expect(notice).toHaveTextContent('3 row(s) failed validation');
    await user.click(within(notice).getByRole('button', { name: 'Download failed rows' }));
    await waitFor(() => {
      expect(server.calls('GET foundry/filestore/file-77/download')).toHaveLength(1);
    });
    expect(heading('Preview and Submit')).toBeInTheDocument();
    expect(summary('Primary key')).toBe('account_id');
  });
});

describe('Smart Tags', () => {
  it.each([
    [
      'from the tagging service',
      () =>
        jsonResponse(200, {
          columns: { account_id: ['id'], name: ['primary_name'], arr: ['kpi'] },
        }),
      ['*id,primary_key', 'primary_name', 'kpi'],
      false,
    ],
    [
      'by the local rule when the service is down',
      () => jsonResponse(503, { code: 'unavailable', message: 'Down' }),
      ['*id,primary_key', 'primary_name', 'kpi,currency'],
      true,
    ],
  ])('tags the columns %s and restores them when switched off', async (_, tags, tagged, local) => {
    signIn({ permissions: ['ENTITY_CREATE'] });
    installEntityServer({
      'GET blobstore/file-1/column-tags': tags,
      'GET blobstore/file-1/suggested-primary-keys': () => jsonResponse(500, { message: 'No' }),
    });
    const user = renderWizard(NEW);
    await uploadFile(user);
    await clickButton(user, 'Next');
    await pickTag(user, 'arr', 'currency');
    const before = ['', '', 'currency'];
    const states = () => ['account_id', 'name', 'arr'].map(rowState);
    expect(states()).toEqual(before);

    await user.click(screen.getByRole('switch', { name: 'Smart Tags' }));
    await waitFor(() => {
      expect(states()).toEqual(tagged);
    });
    if (local) {
      await expectToast(
        'Smart Tags used local rules',
        "The tagging service didn't answer; tags were guessed from column names.",
        'info',
      );
    } else {
      expect(screen.queryByText('Smart Tags used local rules')).not.toBeInTheDocument();
    }

    await user.click(screen.getByRole('switch', { name: 'Smart Tags' }));
    expect(states()).toEqual(before);
    expect(screen.getByRole('switch', { name: 'Smart Tags' })).toHaveAttribute(
      'aria-checked',
      'false',
    );
  });

  it('goes off, with the row filter, when a new file comes in', async () => {
    signIn({ permissions: ['ENTITY_CREATE'] });
    installEntityServer({
      'GET blobstore/file-1/column-tags': () =>
        jsonResponse(200, { columns: { name: ['primary_name'] } }),
      'GET blobstore/file-1/suggested-primary-keys': () =>
        jsonResponse(200, { suggested_primary_keys: ['account_id'] }),
      'POST foundry/import/filter': () =>
        jsonResponse(200, { file: storedFile({ id: 'file-kept' }), rows: 1, total: 2 }),
    });
    const user = renderWizard(NEW);
    await uploadFile(user);
    await clickButton(user, 'Next');
    await user.click(screen.getByRole('switch', { name: 'Smart Tags' }));
    await waitFor(() => {
      expect(rowState('account_id')).toBe('*primary_key');
    });
    await clickButton(user, 'Filter rows');
    const dialog = screen.getByRole('dialog', { name: 'Filter rows before loading' });
    await user.type(within(dialog).getByRole('textbox', { name: 'Value' }), 'A-1');
    await user.click(within(dialog).getByRole('button', { name: 'Apply filter' }));
    await screen.findByText('Rows filtered (1 of 2)');

    // Back to the first step by its marker, and another file.
    await user.click(screen.getByRole('button', { name: /Name your entity/ }));
    await clickButton(user, 'Reupload File');
    await user.upload(
      screen.getByLabelText(/Drop your file/),
      new File(['id\n'], 'contacts.csv', { type: 'text/csv' }),
    );
    await screen.findByText('Uploaded contacts.csv');
    expect(textbox(/Entity Display Name/)).toHaveValue('Contacts');
    await clickButton(user, 'Next');
    expect(screen.getByRole('switch', { name: 'Smart Tags' })).toHaveAttribute(
      'aria-checked',
      'false',
    );
    expect(rowState('account_id')).toBe('');
    expect(screen.queryByText('Rows filtered (1 of 2)')).not.toBeInTheDocument();
  });
});

describe('Map with AI', () => {
  const POLLS = 'GET foundry/import/map-ai/t-5';

  async function pass(ms: number) {
    await act(async () => {
      await vi.advanceTimersByTimeAsync(ms);
    });
  }

  function toastText(title: string) {
    return screen.getByText(title, { selector: '.vl-toast__title' }).closest('.vl-toast');
  }

  /** Asks for the mapping with the task's start held back; `started` lets it go on the fake clock. */
  async function startMapping(task: () => Response) {
    signIn({ permissions: ['ENTITY_CREATE'] });
    const start = deferred<Response>();
    const server = installEntityServer({
      'POST foundry/import/map-ai': () => start.promise,
      [POLLS]: task,
    });
    const user = renderWizard(NEW);
    await uploadFile(user);
    await clickButton(user, 'Next');
    await user.click(within(columnRow('name')).getByRole('switch', { name: 'Primary Key' }));
    await clickButton(user, 'Map with AI');
    const started = async () => {
      vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] });
      start.resolve(jsonResponse(202, { task_id: 't-5' }));
      await pass(0);
    };
    return { server, started };
  }

  it.each([
    [
      'the AI provider',
      { source: 'ai', primary_key: 'account_id' },
      ['*id,primary_key', 'primary_name', 'kpi'],
      [
        'Columns mapped with AI',
        'Check the tags, primary key and primary name before continuing.',
        'success',
      ],
    ],
    [
      'the Smart Tag rules, keeping the key',
      { source: 'rules', primary_key: null, note: 'No AI provider is set up.' },
      ['id', '*primary_name,primary_key', 'kpi'],
      ['Mapped with Smart Tag rules', 'No AI provider is set up.', 'info'],
    ],
  ])('takes the tags of %s', async (_, answer, tagged, [title, message, kind]) => {
    const statuses = ['PENDING', 'STARTED', 'SUCCESS'];
    const { server, started } = await startMapping(() => {
      const status = statuses.shift();
      return jsonResponse(
        200,
        status === 'SUCCESS'
          ? {
              status,
              columns: { account_id: ['id', 'primary_key'], name: ['primary_name'], arr: ['kpi'] },
              ...answer,
            }
          : { status },
      );
    });
    await started();
    await pass(1499);
    expect(server.calls(POLLS)).toHaveLength(0);
    await pass(1);
    expect(server.calls(POLLS)).toHaveLength(1);
    await pass(3000);
    expect(server.calls(POLLS)).toHaveLength(3);
    expect(sentJson(server.calls('POST foundry/import/map-ai')[0])).toEqual({ file_id: 'file-1' });

    expect(toastText(title ?? '')).toHaveTextContent(`${title}${message}`);
    expect(toastText(title ?? '')).toHaveClass(`vl-toast--${kind}`);
    expect(['account_id', 'name', 'arr'].map(rowState)).toEqual(tagged);
    expect(screen.getByRole('switch', { name: 'Smart Tags' })).toHaveAttribute(
      'aria-checked',
      'true',
    );
    // Smart Tags off goes back to the tags from before the mapping.
    act(() => {
      screen.getByRole('switch', { name: 'Smart Tags' }).click();
    });
    expect(['account_id', 'name', 'arr'].map(rowState)).toEqual(['', '*primary_key', '']);
  });

  it.each([
    [
      'a failed task',
      { status: 'FAILURE', error: 'Provider refused the key' },
      'Provider refused the key',
      1,
    ],
    ['a failed task without a reason', { status: 'FAILURE' }, 'Mapping failed.', 1],
    [
      'a task that never ends',
      { status: 'STARTED' },
      'The AI provider is taking too long; try Smart Tags.',
      90,
    ],
  ])('reports %s and changes nothing', async (_, task, message, asked) => {
    const { server, started } = await startMapping(() => jsonResponse(200, task));
    await started();
    for (let poll = 0; poll < asked; poll += 1) await pass(1500);

    expect(toastText('Map with AI failed')).toHaveTextContent(`Map with AI failed${message}`);
    await pass(15_000);
    expect(server.calls(POLLS)).toHaveLength(asked);
    expect(['account_id', 'name', 'arr'].map(rowState)).toEqual(['', '*primary_key', '']);
    expect(screen.getByRole('switch', { name: 'Smart Tags' })).toHaveAttribute(
      'aria-checked',
      'false',
    );
  });
});

describe('editing an entity', () => {
  const stored = (name: string, fields: Partial<EntityColumn>): EntityColumn => ({
    column_id: `c-${name}`,
    name,
    display_name: name,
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
  });
  const ENTITY: Entity = {
    id: 'ent-1',
    display_name: 'Accounts',
    object_name: 'accounts',
    entity_name: null,
    description: 'Customers',
    entity_type: 'account',
    is_snapshot_enabled: false,
    snapshot_frequency: null,
    source: { type: 'USER', object_id: 'file-0', config: null },
    row_count: 2,
    lookup_count: 0,
    user: null,
    modified_on: '2025-01-01T00:00:00Z',
    created_at: '2025-01-01T00:00:00Z',
    columns: [
      stored('account_id', { tags: ['id', 'primary_key'], is_primary_key: true }),
      stored('name', { display_name: 'Name', tags: ['primary_name'] }),
      stored('arr', { data_type: 'NUMBER', tags: ['kpi'], order: 'HIGHER' }),
      stored('signed_on', { data_type: 'DATE', date_format: 'DD/MM/YYYY', tags: ['date'] }),
      stored('arr_x2', {
        data_type: 'NUMBER',
        is_calculated_field: true,
        expression_blocks: [{ type: 'INPUT', value: 2 }],
      }),
    ],
  };

  const typeChoices = (name: string) => {
    const select = within(columnRow(name)).getByRole('combobox', { name: 'Data type' });
    return [
      select.hasAttribute('disabled'),
      within(select)
        .getAllByRole('option')
        .map((option) => option.textContent),
    ];
  };

  it('locks saved columns, asks before dropping one, and sends the record back', async () => {
    signIn({ permissions: ['ENTITY_EDIT'] });
    const server = installEntityServer({
      'GET entity/ent-1/': () => jsonResponse(200, ENTITY),
      'PUT entity/ent-1/': () =>
        jsonResponse(200, { id: 'ent-1', message: 'ok', refresh_job: 'job-4' }),
    });
    const user = renderWizard('/foundry/entities/ent-1/edit');
    expect(
      await screen.findByRole('heading', { name: 'Edit Display Name of your entity' }),
    ).toBeInTheDocument();
    expect(usePageTitleStore.getState().crumbs).toEqual(['Foundry', 'Entity', 'Edit', 'Accounts']);
    expect(screen.queryByLabelText(/Upload File/)).not.toBeInTheDocument();
    expect(textbox(/Entity Object Name/)).toBeDisabled();
    expect(textbox(/Entity Object Name/)).toHaveAccessibleDescription(
      "The object name can't change after creation (it names the data table).",
    );
    // The object name stays what the table is called.
    await user.type(textbox(/Entity Display Name/), ' EU');
    expect(textbox(/Entity Object Name/)).toHaveValue('accounts');

    await clickButton(user, 'Next');
    expect(heading('Map Columns')).toBeInTheDocument();
    expect(screen.queryByRole('switch', { name: 'Smart Tags' })).not.toBeInTheDocument();
    expect(typeChoices('account_id')).toEqual([true, ['String']]);
    expect(typeChoices('signed_on')).toEqual([true, ['Date']]);
    expect(typeChoices('arr')).toEqual([false, ['Number', 'Percent']]);
    expect(typeChoices('arr_x2')).toEqual([false, ['String', 'Number', 'Percent', 'Date']]);
    expect(
      within(columnRow('account_id')).getByRole('button', { name: 'Remove column' }),
    ).toBeDisabled();

    await user.click(within(columnRow('signed_on')).getByRole('button', { name: 'Remove column' }));
    const confirm = screen.getByRole('dialog', { name: 'Remove column' });
    expect(confirm).toHaveTextContent(
      'Remove "signed_on" from this entity when you save? Its data and any cards built on it will be dropped.',
    );
    await user.click(within(confirm).getByRole('button', { name: 'Remove' }));
    expect(screen.queryByRole('row', { name: 'signed_on' })).not.toBeInTheDocument();
    await user.selectOptions(
      within(columnRow('arr')).getByRole('combobox', { name: 'Data type' }),
      'Percent',
    );

    await clickButton(user, 'Next');
    expect(summary('Source')).toBe('USER');
    expect(summary('Direction set')).toBe('arr (higher is better)');
    expect(screen.queryByText('Failed rows')).not.toBeInTheDocument();
    // Read once: moving through the steps never reloads (and so never resets) the working copy.
    expect(server.calls('GET entity/ent-1/')).toHaveLength(1);
    await clickButton(user, 'Submit');

    await expectToast('Entity updated', 'Accounts EU saved.');
    expect(await screen.findByText('Entity list')).toBeInTheDocument();
    const body = sentJson(server.calls('PUT entity/ent-1/')[0]) as Record<string, unknown>;
    expect(body).toMatchObject({
      object_name: 'accounts',
      display_name: 'Accounts EU',
      entity_type: 'account',
      source: { type: 'USER', object_id: 'file-0' },
      is_snapshot_enabled: false,
      snapshot_frequency: null,
      discard_failed_rows: false,
    });
    expect(body.columns).toEqual([
      expect.objectContaining({
        column_id: 'c-account_id',
        tags: ['id', 'primary_key'],
        is_primary_key: true,
      }),
      expect.objectContaining({
        column_id: 'c-name',
        display_name: 'Name',
        tags: ['primary_name'],
      }),
      expect.objectContaining({
        column_id: 'c-arr',
        data_type: 'NUMBER',
        date_format: 'percent',
        order: 'HIGHER',
      }),
      expect.objectContaining({
        column_id: 'c-arr_x2',
        is_calculated_field: true,
        expression_blocks: [{ type: 'INPUT', value: 2 }],
      }),
    ]);
  });

  it.each([
    ['the server sends nothing', () => emptyResponse(200), 'Entity not found'],
    [
      'the server refuses',
      () => jsonResponse(404, { code: 'not_found', message: 'No such entity' }),
      'No such entity',
    ],
  ])('shows an error with retry when %s', async (_, answer, message) => {
    signIn({ permissions: ['ENTITY_EDIT'] });
    installEntityServer({ 'GET entity/ent-1/': answer });
    renderWizard('/foundry/entities/ent-1/edit');
    const box = await screen.findByRole('alert');
    expect(box).toHaveTextContent(message);
    expect(within(box).getByRole('button', { name: 'Try again' })).toBeInTheDocument();
  });
});
