import { screen, waitFor, within } from '@testing-library/react';
import type { UserEvent } from '@testing-library/user-event';
import { beforeEach, describe, expect, it } from 'vitest';

import { usePageTitleStore } from '../../../core/layout/page-title';
import { sentJson } from '../../../core/workspaces/test-kit';
import { jsonResponse, resetClientState, signIn } from '../../../test/fake-api';
import { column, entity, renderFoundry, summary } from '../../entities/test-kit';
import { installFoundryServer, storedFile, type Answer } from '../../import/test-kit';
import { series } from '../test-kit';

const USAGE_FILE = storedFile({
  id: 'file-1',
  file_name: 'monthly_usage-export.csv',
  headers: ['acct', 'month', 'logins', 'seats', 'plan'],
  columns: { acct: 'text', month: 'date', logins: 'integer', seats: 'integer', plan: 'text' },
  data: [['A-1', '2025-01-01', '12', '3', 'Pro']],
  date_formats: { month: 'YYYY-MM-DD' },
});

const ACCOUNTS = entity({
  id: 'ent-1',
  display_name: 'Accounts',
  columns: [
    column({
      column_id: 'col-1',
      name: 'account_id',
      display_name: 'Account ID',
      is_primary_key: true,
    }),
    column({ column_id: 'col-2', name: 'name', display_name: 'Name' }),
  ],
});
const CONTACTS = entity({
  id: 'ent-2',
  display_name: 'Contacts',
  columns: [
    column({ column_id: 'col-7', name: 'email', display_name: 'Email' }),
    column({ column_id: 'col-8', name: 'acct', display_name: 'Acct', is_primary_key: true }),
  ],
});

function installServer(answers: Record<string, Answer> = {}) {
  return installFoundryServer({
    'POST foundry/filestore/': () => jsonResponse(201, USAGE_FILE),
    'GET foundry/filestore/file-1': () => jsonResponse(200, USAGE_FILE),
    'GET foundry/file-1/auto-suggested/': () =>
      jsonResponse(200, {
        id_column: ['acct'],
        primary_date_column: ['month'],
        measure_column: ['logins', 'seats'],
      }),
    'GET entity/': () =>
      jsonResponse(200, [
        summary({ ...ACCOUNTS }),
        summary({ ...CONTACTS, entity_name: 'People' }),
      ]),
    'GET entity/ent-1/': () => jsonResponse(200, ACCOUNTS),
    'GET entity/ent-2/': () => jsonResponse(200, CONTACTS),
    'GET foundry/': () => jsonResponse(200, { results: [], count: 0 }),
    ...answers,
  });
}

function heading(name: string) {
  return screen.getByRole('heading', { name, level: 2 });
}

/** Opens the picker labelled `label` and takes the option shown as `option`. */
async function pick(user: UserEvent, label: RegExp, option: string) {
  await user.click(screen.getByLabelText(label));
  const menu = screen.getByRole('listbox');
  await user.click(within(menu).getByText(option, { selector: '.vl-picker__label' }));
}

function picked(label: RegExp) {
  return screen.getByLabelText(label).textContent;
}

/** Each mapping row as "entity field → series column". */
function mappingRows() {
  return within(screen.getByRole('list', { name: 'Mapping' }))
    .getAllByRole('listitem')
    .map((row) =>
      [/^Entity field/, /^Series column/]
        .map((label) => within(row).getByLabelText(label).textContent)
        .join(' → '),
    );
}

async function uploadUsage(user: UserEvent) {
  await user.upload(
    screen.getByLabelText(/Upload Data/),
    new File(['acct,month\n'], 'monthly_usage-export.csv', { type: 'text/csv' }),
  );
  await screen.findByText('Uploaded monthly_usage-export.csv');
}

async function chooseMetric(user: UserEvent) {
  await pick(user, /Source File Type/, 'Metric');
  await pick(user, /Aggregation/, 'Event Level');
  await pick(user, /Source Type/, 'Usage');
}

/** Through the first two steps of a new metric series keyed on acct. */
async function toMapping(user: UserEvent) {
  await uploadUsage(user);
  await chooseMetric(user);
  await user.click(screen.getByRole('button', { name: 'Next' }));
  const measures = await screen.findByRole('group', { name: 'Suggestions for Measure Column' });
  await user.click(within(measures).getByRole('button', { name: 'Select All' }));
  await user.click(screen.getByRole('button', { name: 'Next' }));
  await screen.findByRole('list', { name: 'Mapping' });
}

beforeEach(() => {
  resetClientState();
});

describe('creating a time series', () => {
  it('names the series after its file and asks for what is missing', async () => {
    signIn({ permissions: ['FOUNDRY_CREATE'] });
    installServer();
    const user = renderFoundry('/foundry/timeseries/new');
    expect(heading('Choose Type')).toBeInTheDocument();
    expect(usePageTitleStore.getState()).toMatchObject({
      title: 'Time series',
      crumbs: ['Foundry', 'Time series', 'Create'],
    });
    // Back is offered from the second step on.
    expect(screen.getByRole('button', { name: 'Back' })).toBeDisabled();

    await user.click(screen.getByRole('button', { name: 'Next' }));
    for (const error of [
      'Upload a file or pick one from a connector.',
      'Enter a display name.',
      'Select the source file type.',
      'Select the aggregation.',
      'Select the source type.',
    ]) {
      expect(screen.getByText(error)).toBeInTheDocument();
    }
    expect(screen.queryByRole('button', { name: 'Sample file' })).not.toBeInTheDocument();

    await uploadUsage(user);
    expect(screen.getByLabelText(/Foundry Display Name/)).toHaveValue('Monthly Usage Export');
    expect(screen.getByLabelText(/Foundry Object Name/)).toHaveValue('monthly_usage_export');
    // The errors follow the input once shown.
    expect(screen.queryByText('Enter a display name.')).not.toBeInTheDocument();
    await pick(user, /Source File Type/, 'Metric');
    expect(screen.queryByText('Select the source file type.')).not.toBeInTheDocument();
    expect(screen.getByRole('button', { name: 'Download sample file' })).toBeInTheDocument();

    await user.click(screen.getByRole('button', { name: 'Show Fields' }));
    const logins = screen.getByRole('row', { name: 'logins' });
    expect(within(logins).getByRole('combobox', { name: 'Data type' })).toHaveValue('number');
    await user.clear(within(logins).getByRole('textbox', { name: 'Column Display Name' }));
    expect(screen.getByText('Every field needs a display name.')).toBeInTheDocument();
  });

  it('takes the suggestions, asks for a measure and sends the series', async () => {
    signIn({ permissions: ['FOUNDRY_CREATE'] });
    const server = installServer({
      'POST foundry/': () => jsonResponse(201, { id: 'ts-9', refresh_job: 'job-1' }),
    });
    const user = renderFoundry('/foundry/timeseries/new');
    await uploadUsage(user);
    await chooseMetric(user);
    await user.click(screen.getByRole('button', { name: 'Next' }));

    expect(heading('Choose Columns')).toBeInTheDocument();
    // One ID column was suggested and taken; so was the one date.
    expect(picked(/^ID Column/)).toBe('acct');
    expect(picked(/^Primary Date column/)).toBe('month');
    await user.click(screen.getByRole('button', { name: 'Next' }));
    expect(screen.getByText('Choose at least one measure column.')).toBeInTheDocument();
    const measures = screen.getByRole('group', { name: 'Suggestions for Measure Column' });
    await user.click(within(measures).getByRole('button', { name: 'logins' }));
    expect(screen.queryByText('Choose at least one measure column.')).not.toBeInTheDocument();
    await user.click(screen.getByRole('button', { name: 'Next' }));

    expect(heading('Map file to an entity')).toBeInTheDocument();
    // The first entity, matched on its key since no field is named like acct.
    await waitFor(() => {
      expect(mappingRows()).toEqual(['Account ID → acct']);
    });
    expect(picked(/Choose an Entity/)).toBe('Accounts');
    await user.click(screen.getByRole('button', { name: 'Submit' }));

    expect(await screen.findByText('Time series created')).toBeInTheDocument();
    expect(
      screen.getByText('Refreshing facts and insight cards in the background (Foundry → Job).'),
    ).toBeInTheDocument();
    expect(screen.getByRole('status', { name: 'Address' })).toHaveTextContent(
      '/foundry/timeseries',
    );
    expect(sentJson(server.calls('POST foundry/')[0])).toMatchObject({
      object_name: 'monthly_usage_export',
      display_name: 'Monthly Usage Export',
      description: '',
      source: { type: 'USER', object_id: 'file-1' },
      source_file_type: 'METRIC',
      source_type: 'usage',
      aggregation_type: 'event',
      discard_failed_rows: false,
      metadata: {
        id_column: 'acct',
        primary_date_column: 'month',
        measure_column: ['logins'],
        grouping_column: [],
        source_type: 'usage',
      },
      entity_mapping: [{ entity: 'ent-1', entity_column: 'col-1', source_column: 'acct' }],
    });
  });

  it('starts the mapping again, on the ID column, when another entity is picked', async () => {
    signIn({ permissions: ['FOUNDRY_CREATE'] });
    installServer();
    const user = renderFoundry('/foundry/timeseries/new');
    await toMapping(user);
    await waitFor(() => {
      expect(mappingRows()).toEqual(['Account ID → acct']);
    });
    await user.click(screen.getByRole('button', { name: 'Add Another Mapping' }));
    await pick(user, /^Entity field 2/, 'Name');
    await pick(user, /^Series column 2/, 'plan');
    expect(mappingRows()).toEqual(['Account ID → acct', 'Name → plan']);

    await pick(user, /Choose an Entity/, 'People');
    // The new entity's field named like the ID column comes first.
    await waitFor(() => {
      expect(mappingRows()).toEqual(['Acct → acct']);
    });
  });

  it('refuses a user without the right to create', () => {
    signIn({ permissions: ['FOUNDRY_EDIT'] });
    installServer();
    renderFoundry('/foundry/timeseries/new');
    expect(screen.getByText("You can't change this time series")).toBeInTheDocument();
    expect(
      screen.getByText(
        "Your role doesn't allow this (FOUNDRY_CREATE). Ask an admin to grant it in Manage → Users → Manage Permissions.",
      ),
    ).toBeInTheDocument();
    expect(screen.getByRole('link', { name: 'Back' })).toHaveAttribute(
      'href',
      '/foundry/timeseries',
    );
  });
});

describe('editing a time series', () => {
  it('keeps the fixed settings fixed and names what blocks a mapping change', async () => {
    signIn({ permissions: ['FOUNDRY_EDIT'] });
    const server = installServer({
      'GET foundry/ts-1': () => jsonResponse(200, series()),
      'PUT foundry/ts-1': () =>
        jsonResponse(409, {
          code: 'mapping_in_use',
          message: 'The mapping is in use.',
          dependents: { scorecards: ['Health'], root_analyses: ['Churn drivers'] },
        }),
    });
    const user = renderFoundry('/foundry/timeseries/ts-1/edit');
    expect(await screen.findByRole('heading', { name: 'Choose Type' })).toBeInTheDocument();
    expect(usePageTitleStore.getState()).toMatchObject({
      crumbs: ['Foundry', 'Time series', 'Edit', 'Monthly Usage'],
    });
    expect(screen.queryByLabelText(/Upload Data/)).not.toBeInTheDocument();
    expect(screen.getByLabelText(/Foundry Object Name/)).toBeDisabled();
    expect(screen.getByText("Can't change after creation.")).toBeInTheDocument();
    expect(screen.getByLabelText(/Source File Type/)).toBeDisabled();
    expect(picked(/Source Type/)).toBe('Usage');

    // A saved column keeps its type and stays.
    await user.click(screen.getByRole('button', { name: 'Show Fields' }));
    const logins = screen.getByRole('row', { name: 'logins' });
    expect(within(logins).getByRole('combobox', { name: 'Data type' })).toBeDisabled();
    expect(within(logins).getByRole('button', { name: 'Remove field' })).toBeDisabled();
    expect(within(logins).getByText('↑ higher is better')).toBeInTheDocument();

    await user.click(screen.getByRole('button', { name: 'Next' }));
    await user.click(screen.getByRole('button', { name: 'Next' }));
    expect(
      screen.getByText(
        "Changing the mapping regenerates this series' facts and cards. It is refused while a scorecard or root analysis is built on the current mapping.",
      ),
    ).toBeInTheDocument();
    await waitFor(() => {
      expect(mappingRows()).toEqual(['Account ID → Account']);
    });
    await user.click(screen.getByRole('button', { name: 'Submit' }));

    expect(await screen.findByText('Could not update time series')).toBeInTheDocument();
    expect(
      screen.getByText(
        'The mapping is in use. Used by: scorecard Health, root analysis Churn drivers.',
      ),
    ).toBeInTheDocument();
    expect(sentJson(server.calls('PUT foundry/ts-1')[0])).toMatchObject({
      display_name: 'Monthly Usage',
      category: 'METRIC',
      aggregation_type: 'aggregated',
      entity_mapping: [{ entity: 'ent-1', entity_column: 'col-1', source_column: 'acct' }],
    });
    // The working copy stays for another try.
    expect(heading('Map file to an entity')).toBeInTheDocument();
  });
});
