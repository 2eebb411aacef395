import { render, screen, within } from '@testing-library/react';
import { userEvent } from '@testing-library/user-event';
import { beforeEach, describe, expect, it, vi } from 'vitest';

import { sentJson } from '../../core/workspaces/test-kit';
import { emptyResponse, jsonResponse, resetClientState, signIn } from '../../test/fake-api';
import type { WatchState } from '../api/pipeline';
import { installFoundryServer, withProviders, type Answer } from '../import/test-kit';
import { WatchDialog } from './watch-dialog';

const WATCH = 'foundry/pipeline/entity/ent-2/watch';
const LOAD_EXISTING =
  'Also load the files already in the folder (otherwise only new or changed files)';
const minutesAgo = (minutes: number) => new Date(Date.now() - minutes * 60_000).toISOString();

function openWatch(state: WatchState, answers: Record<string, Answer> = {}) {
  const server = installFoundryServer({
    [`GET ${WATCH}`]: () => jsonResponse(200, state),
    [`PUT ${WATCH}`]: () => emptyResponse(204),
    ...answers,
  });
  const onClose = vi.fn();
  const user = userEvent.setup();
  render(withProviders(<WatchDialog kind="entity" id="ent-2" name="Contacts" onClose={onClose} />));
  return { server, user, onClose };
}

const saved = (server: ReturnType<typeof installFoundryServer>) =>
  server.calls(`PUT ${WATCH}`).map((request) => sentJson(request));

/** The dialog once the watch has been read and its form is up. */
async function watchForm() {
  await screen.findByRole('radiogroup', { name: 'Source' });
  return screen.getByRole('dialog', { name: 'Watch a source · Contacts' });
}

beforeEach(() => {
  resetClientState();
  signIn({ permissions: ['ENTITY_EDIT'] });
});

describe('watching a source', () => {
  it('watches a new folder, asking whether to load the files already there', async () => {
    const { server, user, onClose } = openWatch({ watch: null, matches: [], error: null });
    const dialog = await watchForm();
    expect(within(dialog).getByRole('radio', { name: 'Folder' })).toBeChecked();
    expect(within(dialog).queryByRole('button', { name: 'Detach' })).not.toBeInTheDocument();
    expect(dialog).toHaveTextContent(
      'Checked every 5 minutes; a new or changed file is appended (rows with an existing key are updated) and insights refresh.',
    );
    const save = within(dialog).getByRole('button', { name: 'Save' });
    expect(save).toBeDisabled();

    await user.type(within(dialog).getByLabelText('Folder on this computer'), ' /data/usage ');
    expect(within(dialog).getByLabelText('File name pattern')).toHaveValue('*.csv');
    await user.click(within(dialog).getByRole('switch', { name: LOAD_EXISTING }));
    await user.click(save);

    expect(await screen.findByText('Folder watched; checking it now')).toBeInTheDocument();
    expect(saved(server)).toEqual([
      { type: 'folder', path: '/data/usage', pattern: '*.csv', load_existing: true },
    ]);
    expect(onClose).toHaveBeenCalledTimes(1);
  });

  it('shows a watched folder’s state and asks about old files only for a new folder or pattern', async () => {
    const matches = Array.from({ length: 10 }, (_, index) => ({
      name: `usage_${String(index).padStart(2, '0')}.csv`,
      modified: 1_717_000_000 + index * 86_400,
      loaded: index !== 9,
    }));
    const { server, user } = openWatch({
      watch: {
        type: 'folder',
        path: '/data/usage',
        pattern: 'usage_*.csv',
        last_scan: minutesAgo(5),
        last_file: 'usage_08.csv',
      },
      matches,
      error: 'usage_09.csv: column arr is missing',
    });
    const dialog = await watchForm();
    expect(
      await within(dialog).findByText('Last checked 5 minutes ago · last loaded usage_08.csv'),
    ).toBeInTheDocument();
    expect(within(dialog).getByText('usage_09.csv: column arr is missing')).toBeInTheDocument();
    const listed = within(
      within(dialog).getByRole('list', { name: 'Matching files' }),
    ).getAllByRole('listitem');
    expect(listed.map((item) => item.firstChild?.textContent)).toEqual(
      ['09', '08', '07', '06', '05', '04', '03', '02'].map((n) => `usage_${n}.csv`),
    );
    expect(listed[0]).toHaveTextContent(/ · not loaded yet$/);
    expect(listed[1]).not.toHaveTextContent('not loaded yet');

    expect(within(dialog).queryByRole('switch', { name: LOAD_EXISTING })).not.toBeInTheDocument();
    const pattern = within(dialog).getByLabelText('File name pattern');
    await user.type(pattern, 'x');
    expect(within(dialog).getByRole('switch', { name: LOAD_EXISTING })).not.toBeChecked();
    await user.type(pattern, '{Backspace}');
    expect(within(dialog).queryByRole('switch', { name: LOAD_EXISTING })).not.toBeInTheDocument();

    await user.click(within(dialog).getByRole('button', { name: 'Save' }));
    await screen.findByText('Folder watched; checking it now');
    expect(saved(server)).toEqual([
      { type: 'folder', path: '/data/usage', pattern: 'usage_*.csv', load_existing: false },
    ]);
  });

  it('keeps a watched database’s stored password unless a new one is typed', async () => {
    const { server, user } = openWatch({
      watch: {
        type: 'database',
        engine: 'redshift',
        host: 'warehouse.local',
        port: 5439,
        database: 'analytics',
        user: 'reader',
        query: 'select * from usage',
        every: 'HOURLY',
        has_password: true,
        last_scan: null,
      },
      matches: [],
      error: null,
    });
    const dialog = await watchForm();
    expect(within(dialog).getByRole('radio', { name: 'Database' })).toBeChecked();
    expect(within(dialog).getByText('Not checked yet')).toBeInTheDocument();
    const password = within(dialog).getByLabelText('Password');
    expect(password).toHaveAccessibleDescription('Leave blank to keep the saved password.');

    const stored = {
      type: 'database',
      engine: 'redshift',
      host: 'warehouse.local',
      port: 5439,
      database: 'analytics',
      user: 'reader',
      query: 'select * from usage',
      every: 'HOURLY',
    };
    await user.click(within(dialog).getByRole('button', { name: 'Save' }));
    expect(await screen.findByText('Database source saved; pulling it now')).toBeInTheDocument();
    await user.type(password, 's3cret');
    await user.click(within(dialog).getByRole('button', { name: 'Save' }));
    await vi.waitFor(() => {
      expect(saved(server)).toEqual([stored, { ...stored, password: 's3cret' }]);
    });
  });

  it('needs host, database, user and query before a database is saved', async () => {
    const { user } = openWatch({ watch: null, matches: [], error: null });
    const dialog = await watchForm();
    await user.click(within(dialog).getByRole('radio', { name: 'Database' }));
    const save = within(dialog).getByRole('button', { name: 'Save' });
    for (const [label, text] of [
      ['Host', 'db.local'],
      ['Database name', 'crm'],
      ['User', 'reader'],
    ] as const) {
      expect(save).toBeDisabled();
      await user.type(within(dialog).getByLabelText(label), text);
    }
    expect(save).toBeDisabled();
    await user.type(within(dialog).getByLabelText('Table or SELECT query'), 'accounts');
    expect(save).toBeEnabled();
  });

  it.each([
    [
      'Check now',
      `POST ${WATCH}/scan`,
      'Checking for new data (Foundry → Job)',
      "Couldn't start the check",
    ],
    ['Detach', `DELETE ${WATCH}`, 'Source detached', "Couldn't detach"],
  ])('reports what "%s" did, or why it could not', async (button, route, done, failed) => {
    const state: WatchState = {
      watch: { type: 'folder', path: '/data', pattern: '*.csv', last_scan: null },
      matches: [],
      error: null,
    };
    let refuse = false;
    const { server, user } = openWatch(state, {
      [route]: () =>
        refuse
          ? jsonResponse(400, { code: 'unreadable', message: 'The folder cannot be read.' })
          : emptyResponse(204),
    });
    const dialog = await watchForm();
    await user.click(within(dialog).getByRole('button', { name: button }));
    expect(await screen.findByText(done)).toBeInTheDocument();
    expect(server.calls(route)).toHaveLength(1);
    // The watch was read again after the change.
    expect(server.calls(`GET ${WATCH}`).length).toBeGreaterThan(1);
    refuse = true;
    await user.click(within(dialog).getByRole('button', { name: button }));
    expect(await screen.findByText(failed)).toBeInTheDocument();
    expect(screen.getByText('The folder cannot be read.')).toBeInTheDocument();
  });

  it('keeps the dialog and what was typed when the save is refused', async () => {
    const { user, onClose } = openWatch(
      { watch: null, matches: [], error: null },
      {
        [`PUT ${WATCH}`]: () =>
          jsonResponse(400, { code: 'missing', message: 'No such folder: /nowhere' }),
      },
    );
    const dialog = await watchForm();
    await user.type(within(dialog).getByLabelText('Folder on this computer'), '/nowhere');
    await user.click(within(dialog).getByRole('button', { name: 'Save' }));
    expect(await screen.findByText("Couldn't save the source")).toBeInTheDocument();
    expect(screen.getByText('No such folder: /nowhere')).toBeInTheDocument();
    expect(within(dialog).getByLabelText('Folder on this computer')).toHaveValue('/nowhere');
    expect(onClose).not.toHaveBeenCalled();
  });
});
