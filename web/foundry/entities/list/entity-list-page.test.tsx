import { screen, waitFor, within } from '@testing-library/react';
import { beforeEach, describe, expect, it } from 'vitest';

import { usePageTitleStore } from '../../../core/layout/page-title';
import { sentJson } from '../../../core/workspaces/test-kit';
import { jsonResponse, resetClientState, signIn } from '../../../test/fake-api';
import type { EntitySummary } from '../../api/entities';
import { deferred, installFoundryServer, type Answer } from '../../import/test-kit';
import { renderFoundry, summary } from '../test-kit';

const ACCOUNTS = summary({
  id: 'ent-1',
  source: { type: 'HUBSPOT', object_id: 'companies' },
  lookup_count: 2,
});
const CONTACTS = summary({
  id: 'ent-2',
  display_name: 'Contacts',
  object_name: 'contacts_main',
  description: 'People at our accounts',
  row_count: 0,
});

function openList(entities: EntitySummary[], answers: Record<string, Answer> = {}) {
  const server = installFoundryServer({
    'GET entity/': () => jsonResponse(200, entities),
    ...answers,
  });
  return { server, user: renderFoundry('/foundry/entities') };
}

/** The accessible names of the buttons and links inside `element`, in no particular order. */
function controls(element: HTMLElement): string[] {
  return ['button', 'link']
    .flatMap((role) => within(element).queryAllByRole(role))
    .map((control) => control.getAttribute('aria-label') ?? control.textContent.trim())
    .sort();
}

const row = (name: string) => screen.getByRole('button', { name }).closest('li') as HTMLElement;

beforeEach(() => {
  resetClientState();
});

describe('the entity list', () => {
  it('finds entities by display name, object name or description, in any case', async () => {
    signIn({ permissions: ['ENTITY_CREATE'] });
    const { user } = openList([ACCOUNTS, CONTACTS]);
    const list = await screen.findByRole('list', { name: 'Entities' });
    expect(usePageTitleStore.getState()).toMatchObject({
      title: 'Entity',
      crumbs: ['Foundry', 'Entity', 'List'],
    });
    const search = screen.getByRole('searchbox', { name: 'Search entities' });

    for (const [text, shown] of [
      ['PAYING', ['Acme Accounts']],
      ['contacts_MAIN', ['Contacts']],
      ['acme acc', ['Acme Accounts']],
      ['', ['Acme Accounts', 'Contacts']],
    ] as const) {
      await user.clear(search);
      if (text !== '') await user.type(search, text);
      expect(
        within(list)
          .getAllByRole('button', { expanded: false })
          .map((toggle) => toggle.textContent),
      ).toEqual(shown);
    }

    await user.type(search, 'nothing like it');
    expect(screen.getByText('No entities match your search')).toBeInTheDocument();
    // The empty list offers creating one, as the toolbar does.
    expect(
      screen
        .getAllByRole('link', { name: 'Create Entity' })
        .map((link) => link.getAttribute('href')),
    ).toEqual(['/foundry/entities/new', '/foundry/entities/new']);
  });

  it('shows a row’s facts: lookups, records, owner', async () => {
    signIn({ permissions: ['ENTITY_VIEW'] });
    openList([ACCOUNTS, summary({ id: 'ent-3', display_name: 'Users', user: null })]);
    await screen.findByRole('button', { name: 'Acme Accounts' });
    const accounts = row('Acme Accounts');
    expect(within(accounts).getByText('Lookups: 2')).toBeInTheDocument();
    expect(within(accounts).getByText('Records: 1,200')).toBeInTheDocument();
    expect(within(accounts).getByText('Ana Kos')).toBeInTheDocument();
    const users = row('Users');
    expect(within(users).getByText('Lookups: -')).toBeInTheDocument();
    expect(within(users).getByText('Vantlock')).toBeInTheDocument();
  });

  it.each([
    [
      'viewing only',
      { permissions: ['ENTITY_VIEW'] },
      { toolbar: ['Start Training'], icons: ['View data'], actions: ['Details', 'Export'] },
    ],
    [
      'on a view-only seat',
      { permissions: ['ENTITY_EDIT', 'ENTITY_CREATE'], license: 'VIEW_ONLY' },
      { toolbar: [], icons: ['View data'], actions: ['Details', 'Export'] },
    ],
    [
      'editing',
      { permissions: ['ENTITY_EDIT'] },
      {
        toolbar: ['Start Training'],
        icons: ['Edit', 'Sync from HUBSPOT', 'View data'],
        actions: ['Append Data', 'Details', 'Export', 'Refresh insights', 'Sync schedule'],
      },
    ],
    [
      'deleting',
      { permissions: ['ENTITY_DELETE'] },
      {
        toolbar: ['Start Training'],
        icons: ['Delete', 'View data'],
        actions: ['Clear Data', 'Details', 'Export'],
      },
    ],
    [
      'creating',
      { permissions: ['ENTITY_CREATE'] },
      {
        toolbar: ['Add Lookup', 'Create Entity', 'Start Training'],
        icons: ['View data'],
        actions: ['Details', 'Export'],
      },
    ],
  ])('offers to a role %s only what it allows', async (_, seat, expected) => {
    signIn(seat);
    const { user } = openList([ACCOUNTS, CONTACTS]);
    const toggle = await screen.findByRole('button', { name: 'Acme Accounts' });
    expect(controls(screen.getByRole('group', { name: 'Entity tools' }))).toEqual(expected.toolbar);

    await user.click(toggle);
    const accounts = row('Acme Accounts');
    const actions = within(accounts).getByRole('group', { name: 'Actions for Acme Accounts' });
    expect(controls(actions)).toEqual(expected.actions);
    expect(controls(accounts).filter((name) => !expected.actions.includes(name))).toEqual(
      ['Acme Accounts', ...expected.icons].sort(),
    );
  });

  it('offers an uploaded entity a watched source instead of a sync schedule', async () => {
    signIn({ permissions: ['ENTITY_EDIT'] });
    const { user } = openList([CONTACTS]);
    await user.click(await screen.findByRole('button', { name: 'Contacts' }));
    expect(controls(screen.getByRole('group', { name: 'Actions for Contacts' }))).toEqual([
      'Append Data',
      'Details',
      'Export',
      'Refresh insights',
      'Watch a folder / database',
    ]);
  });

  it('links lookups only once there are two entities, and never clears an empty entity', async () => {
    signIn({ permissions: ['ENTITY_CREATE', 'ENTITY_DELETE'] });
    const { user } = openList([CONTACTS]);
    await user.click(await screen.findByRole('button', { name: 'Contacts' }));
    const lookup = screen.getByRole('button', { name: 'Add Lookup' });
    expect(lookup).toBeDisabled();
    expect(lookup.closest('[title]')).toHaveAttribute('title', 'Create a second entity to link');
    expect(screen.getByRole('button', { name: 'Clear Data' })).toBeDisabled();

    resetClientState();
    signIn({ permissions: ['ENTITY_CREATE'] });
    openList([ACCOUNTS, CONTACTS]);
    expect(await screen.findByRole('link', { name: 'Add Lookup' })).toHaveAttribute(
      'href',
      '/foundry/entities/lookup/new',
    );
  });

  it('says so when there are no entities yet', async () => {
    signIn({ permissions: ['ENTITY_VIEW'] });
    openList([]);
    expect(await screen.findByText('No entities yet')).toBeInTheDocument();
    expect(
      screen.getByText(
        'Upload a CSV of accounts or contacts (or pull one from a connector), map the columns and tag the key fields.',
      ),
    ).toBeInTheDocument();
    // Creating is a right this role does not hold.
    expect(screen.queryByRole('link', { name: 'Create Entity' })).not.toBeInTheDocument();
  });

  it('refreshes insights, reading "Refreshing…" until the job has started', async () => {
    signIn({ permissions: ['ENTITY_EDIT'] });
    const started = deferred<Response>();
    const { server, user } = openList([ACCOUNTS], {
      'POST foundry/pipeline/entity/ent-1/refresh': () => started.promise,
    });
    await user.click(await screen.findByRole('button', { name: 'Acme Accounts' }));
    await user.click(screen.getByRole('button', { name: 'Refresh insights' }));
    expect(screen.getByRole('button', { name: 'Refreshing…' })).toBeDisabled();

    started.resolve(jsonResponse(200, { task_id: 'job-4' }));
    expect(await screen.findByText('Refreshing insights…')).toBeInTheDocument();
    expect(
      screen.getByText('Facts, cards, 360 and cohorts update in the background (Foundry → Job).'),
    ).toBeInTheDocument();
    expect(await screen.findByRole('button', { name: 'Refresh insights' })).toBeEnabled();
    expect(server.calls('POST foundry/pipeline/entity/ent-1/refresh')).toHaveLength(1);
  });

  it('reports a refresh that could not start', async () => {
    signIn({ permissions: ['ENTITY_EDIT'] });
    const { user } = openList([ACCOUNTS], {
      'POST foundry/pipeline/entity/ent-1/refresh': () =>
        jsonResponse(409, { code: 'busy', message: 'A refresh is already running.' }),
    });
    await user.click(await screen.findByRole('button', { name: 'Acme Accounts' }));
    await user.click(screen.getByRole('button', { name: 'Refresh insights' }));
    expect(await screen.findByText('Could not start the refresh')).toBeInTheDocument();
    expect(screen.getByText('A refresh is already running.')).toBeInTheDocument();
  });
});

describe('pipeline state in the entity list', () => {
  const LATER = '2024-06-10T13:00:00Z';
  const EARLIER = '2024-06-10T12:00:00Z';

  it('puts a chip on each row, marks busy entities and leads failures to the Job page', async () => {
    signIn({ permissions: ['ENTITY_EDIT'] });
    const { user } = openList([ACCOUNTS, CONTACTS], {
      'GET foundry/pipeline/status': () =>
        jsonResponse(200, {
          objects: {
            'ent-1': {
              source: 'HUBSPOT',
              sync: { status: 'FAILURE', error: 'Token expired', created: LATER },
              refresh: { status: 'SUCCESS', created: EARLIER, done: EARLIER },
            },
            'ent-2': { source: 'USER', refresh: { status: 'STARTED', action: 'append' } },
          },
        }),
    });
    const failed = await screen.findByRole('link', { name: 'Sync failed' });
    expect(failed).toHaveAttribute('title', 'Token expired — open the Job tab to retry');
    expect(row('Acme Accounts')).toContainElement(failed);
    const refreshing = within(row('Contacts')).getByText('Refreshing insights…');
    expect(refreshing).toHaveAttribute(
      'title',
      'Refresh after append (facts, cards, 360, cohorts)',
    );

    await user.click(screen.getByRole('button', { name: 'Contacts' }));
    expect(within(row('Contacts')).getByRole('button', { name: 'Refreshing…' })).toBeDisabled();

    await user.click(failed);
    expect(screen.getByRole('status', { name: 'Address' })).toHaveTextContent('/foundry/jobs');
  });

  it('saves a connector entity’s sync schedule as soon as it is picked', async () => {
    signIn({ permissions: ['ENTITY_EDIT'] });
    let stored = 'DAILY';
    const { server, user } = openList([ACCOUNTS], {
      'GET foundry/pipeline/status': () =>
        jsonResponse(200, {
          objects: { 'ent-1': { source: 'HUBSPOT', sync_frequency: stored } },
        }),
      'PATCH foundry/pipeline/entity/ent-1/sync-settings': (request) => {
        const { sync_frequency: frequency } = sentJson(request) as { sync_frequency: string };
        if (frequency === 'HOURLY') {
          return jsonResponse(400, { code: 'no_connector', message: 'HubSpot is not connected.' });
        }
        stored = frequency;
        return jsonResponse(200, { sync_frequency: frequency });
      },
    });
    await user.click(await screen.findByRole('button', { name: 'Acme Accounts' }));
    await user.click(screen.getByRole('button', { name: 'Sync schedule' }));
    const dialog = screen.getByRole('dialog', { name: 'Sync schedule · Acme Accounts' });
    expect(dialog).toHaveTextContent(
      "Pull fresh records from HUBSPOT automatically. Each sync refreshes this entity's 360 records, cohorts and cards.",
    );
    const schedule = within(dialog).getByRole('combobox', { name: 'Sync schedule' });
    await waitFor(() => {
      expect(schedule).toHaveValue('DAILY');
    });

    for (const [choice, title] of [
      ['WEEKLY', 'Syncs weekly'],
      ['OFF', 'Scheduled sync turned off'],
    ] as const) {
      await user.selectOptions(schedule, choice);
      expect(await screen.findByText(title)).toBeInTheDocument();
      await waitFor(() => {
        expect(schedule).toHaveValue(choice);
      });
    }

    await user.selectOptions(schedule, 'HOURLY');
    expect(await screen.findByText('Could not save the schedule')).toBeInTheDocument();
    expect(screen.getByText('HubSpot is not connected.')).toBeInTheDocument();
    await waitFor(() => {
      expect(schedule).toHaveValue('OFF');
    });
    expect(
      server
        .calls('PATCH foundry/pipeline/entity/ent-1/sync-settings')
        .map((request) => sentJson(request)),
    ).toEqual([
      { sync_frequency: 'WEEKLY' },
      { sync_frequency: 'OFF' },
      { sync_frequency: 'HOURLY' },
    ]);
  });
});
