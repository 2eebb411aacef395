import { screen, within } from '@testing-library/react';
import { beforeEach, describe, expect, it } from 'vitest';

import { usePageTitleStore } from '../../../core/layout/page-title';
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
      ['ENTITY_VIEW'],
      { toolbar: [], icons: ['View data'], actions: ['Details', 'Export'] },
    ],
    [
      'editing',
      ['ENTITY_EDIT'],
      {
        toolbar: [],
        icons: ['Edit', 'Sync from HUBSPOT', 'View data'],
        actions: ['Append Data', 'Details', 'Export', 'Refresh insights'],
      },
    ],
    [
      'deleting',
      ['ENTITY_DELETE'],
      { toolbar: [], icons: ['Delete', 'View data'], actions: ['Clear Data', 'Details', 'Export'] },
    ],
    [
      'creating',
      ['ENTITY_CREATE'],
      {
        toolbar: ['Add Lookup', 'Create Entity'],
        icons: ['View data'],
        actions: ['Details', 'Export'],
      },
    ],
  ])('offers to a role %s only what it allows', async (_, permissions, expected) => {
    signIn({ permissions });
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
