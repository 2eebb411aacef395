import { act, screen, within } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import { jsonResponse, resetClientState, signIn } from '../../test/fake-api';
import type { EntitySummary } from '../api/entities';
import type { Job } from '../api/jobs';
import { renderFoundry, summary } from '../entities/test-kit';
import { installFoundryServer, type Answer } from '../import/test-kit';
import type { SampleData } from './api/sample-data';

const SAMPLE = 'foundry/sample-data';

const NONE: SampleData = {
  state: 'none',
  job: null,
  can_load: true,
  reason: null,
  loaded_at: null,
  accounts: 0,
  created: { entities: [], series: [], lookups: 0, users: 0 },
};

const MADE: EntitySummary[] = [
  summary({ id: 'ent-1', display_name: 'Accounts', object_name: 'accounts', row_count: 200 }),
  summary({ id: 'ent-2', display_name: 'Contacts', object_name: 'contacts', row_count: 812 }),
];

const LOADED: SampleData = {
  ...NONE,
  state: 'loaded',
  job: 'job-1',
  loaded_at: '2025-03-01T10:00:00Z',
  accounts: 200,
  created: {
    entities: MADE.map(({ id, display_name, row_count }) => ({ id, display_name, row_count })),
    series: [{ id: 'ts-1', display_name: 'Daily Usage', row_count: 61_420 }],
    lookups: 1,
    users: 5,
  },
};

function runningJob(taskId: string, percent: number, message: string): Job {
  return {
    task_id: taskId,
    task_name: 'foundry.load_sample_data',
    status: 'STARTED',
    progress: { percent, message },
    date_created: '2025-03-01T10:00:00Z',
  };
}

/**
 * The server's side of the sample data: `world` holds what GET answers now, and a test moves it on as
 * the job would; `answers` adds or replaces operations.
 */
function openList(
  start: { sample: SampleData; entities: EntitySummary[] },
  answers: Record<string, Answer> = {},
) {
  const world = { ...start, jobs: [] as Job[] };
  const server = installFoundryServer({
    'GET entity/': () => jsonResponse(200, world.entities),
    [`GET ${SAMPLE}`]: () => jsonResponse(200, world.sample),
    'GET job': () => jsonResponse(200, { count: world.jobs.length, results: world.jobs }),
    ...answers,
  });
  return { world, server, user: renderFoundry('/foundry/entities') };
}

/** Lets the polls that fall due in `ms` run, on the fake clock. */
async function pass(ms: number) {
  await act(async () => {
    await vi.advanceTimersByTimeAsync(ms);
  });
}

// Loading needs the rights of everything the load makes; removing those of everything it deletes.
const SAMPLE_RIGHTS = [
  'ENTITY_CREATE',
  'FOUNDRY_CREATE',
  'INVITES_CREATE',
  'ENTITY_DELETE',
  'FOUNDRY_DELETE',
];

const panel = () => screen.getByRole('region', { name: 'Sample data' });

beforeEach(() => {
  resetClientState();
  vi.useFakeTimers({ shouldAdvanceTime: true });
});

afterEach(() => {
  vi.useRealTimers();
});

describe('sample data in the entity list', () => {
  it('loads into an empty workspace, shows the job’s progress, then lists what it made', async () => {
    signIn({ permissions: SAMPLE_RIGHTS });
    const { world, server, user } = openList(
      { sample: NONE, entities: [] },
      {
        [`POST ${SAMPLE}`]: () => {
          world.sample = { ...NONE, state: 'loading', job: 'job-1', can_load: false };
          world.jobs = [runningJob('job-1', 40, 'Generating the files')];
          return jsonResponse(202, { job: 'job-1' });
        },
      },
    );
    expect(await screen.findByText('No entities yet')).toBeInTheDocument();
    await user.click(
      within(await screen.findByRole('region', { name: 'Sample data' })).getByRole('button', {
        name: 'Load sample data',
      }),
    );

    const progress = await within(panel()).findByRole('progressbar', {
      name: 'Loading sample data…',
    });
    await vi.waitFor(() => {
      expect(progress).toHaveAttribute('aria-valuenow', '40');
    });
    expect(within(panel()).getByText('Loading sample data…')).toBeInTheDocument();
    expect(within(panel()).getByText('40%')).toBeInTheDocument();
    expect(within(panel()).getByText('Generating the files')).toBeInTheDocument();

    // The job ends between two polls; the next one finds the sample loaded.
    world.sample = LOADED;
    world.entities = MADE;
    world.jobs = [];
    await pass(2000);
    const strip = await screen.findByRole('region', { name: 'Sample data' });
    expect(await within(strip).findByText('This workspace holds sample data.')).toBeInTheDocument();
    expect(within(strip).getByText('Accounts 200 · Contacts 812')).toBeInTheDocument();
    expect(within(strip).getByText('Daily Usage 61,420')).toBeInTheDocument();
    const list = await screen.findByRole('list', { name: 'Entities' });
    expect(within(list).getByText('Records: 812')).toBeInTheDocument();
    expect(screen.queryByText('No entities yet')).not.toBeInTheDocument();
    expect(server.calls(`POST ${SAMPLE}`)).toHaveLength(1);
  });

  it.each([
    [
      'refused by the server',
      NONE,
      jsonResponse(409, {
        code: 'not_empty',
        message: 'Sample data goes into a workspace without entities; this one has 1 entity.',
      }),
      'Sample data goes into a workspace without entities; this one has 1 entity.',
    ],
    [
      'ruled out before asking',
      {
        ...NONE,
        can_load: false,
        reason: 'Sample data is being loaded or removed; wait for that job to finish.',
      },
      null,
      'Sample data is being loaded or removed; wait for that job to finish.',
    ],
  ])('shows why a load is %s', async (_, sample, refusal, message) => {
    signIn({ permissions: SAMPLE_RIGHTS });
    const { server, user } = openList(
      { sample, entities: [] },
      { [`POST ${SAMPLE}`]: () => refusal ?? jsonResponse(202, { job: 'job-2' }) },
    );
    const load = within(await screen.findByRole('region', { name: 'Sample data' })).getByRole(
      'button',
      { name: 'Load sample data' },
    );
    if (refusal !== null) await user.click(load);
    else expect(load).toBeDisabled();
    expect(await within(panel()).findByRole('alert')).toHaveTextContent(message);
    expect(server.calls(`POST ${SAMPLE}`)).toHaveLength(refusal === null ? 0 : 1);
  });

  it('removes the sample data only once confirmed, then shows the empty workspace again', async () => {
    signIn({ permissions: SAMPLE_RIGHTS });
    const { world, server, user } = openList(
      { sample: LOADED, entities: MADE },
      {
        [`DELETE ${SAMPLE}`]: () => {
          world.sample = { ...LOADED, state: 'removing', job: 'job-3' };
          world.jobs = [runningJob('job-3', 70, 'Deleting Contacts')];
          return jsonResponse(202, { job: 'job-3' });
        },
      },
    );
    const strip = await screen.findByRole('region', { name: 'Sample data' });
    const remove = await within(strip).findByRole('button', { name: 'Remove sample data' });

    await user.click(remove);
    let dialog = screen.getByRole('dialog', { name: 'Remove sample data' });
    await user.click(within(dialog).getByRole('button', { name: 'Cancel' }));
    expect(screen.queryByRole('dialog')).not.toBeInTheDocument();
    expect(server.calls(`DELETE ${SAMPLE}`)).toHaveLength(0);

    await user.click(remove);
    dialog = screen.getByRole('dialog', { name: 'Remove sample data' });
    expect(dialog).toHaveTextContent(
      'Delete the entities, time series, lookups and files the sample data added',
    );
    await user.click(within(dialog).getByRole('button', { name: 'Remove' }));
    const progress = await within(panel()).findByRole('progressbar', {
      name: 'Removing sample data…',
    });
    await vi.waitFor(() => {
      expect(progress).toHaveAttribute('aria-valuenow', '70');
    });
    expect(server.calls(`DELETE ${SAMPLE}`)).toHaveLength(1);

    world.sample = { ...NONE, job: 'job-3' };
    world.entities = [];
    world.jobs = [];
    await pass(2000);
    expect(await screen.findByText('No entities yet')).toBeInTheDocument();
    expect(within(panel()).getByRole('button', { name: 'Load sample data' })).toBeEnabled();
    expect(screen.queryByText('This workspace holds sample data.')).not.toBeInTheDocument();
  });

  it('offers no removal after a failed load once the user has entities of their own', async () => {
    // A failed load removes what it made; these entities are not the sample's.
    signIn({ permissions: SAMPLE_RIGHTS });
    openList({ sample: { ...NONE, state: 'failed', job: 'job-4' }, entities: MADE });
    expect(await screen.findByText('Records: 812')).toBeInTheDocument();
    expect(screen.queryByRole('region', { name: 'Sample data' })).not.toBeInTheDocument();
    expect(screen.queryByRole('button', { name: 'Remove sample data' })).not.toBeInTheDocument();
  });

  it.each([
    [
      'ENTITY_CREATE FOUNDRY_CREATE INVITES_CREATE',
      'without entities',
      NONE,
      [],
      'Load sample data',
      true,
    ],
    ['ENTITY_CREATE FOUNDRY_CREATE', 'without entities', NONE, [], 'Load sample data', false],
    ['ENTITY_VIEW', 'without entities', NONE, [], 'Load sample data', false],
    [
      'ENTITY_DELETE FOUNDRY_DELETE',
      'holding the sample',
      LOADED,
      MADE,
      'Remove sample data',
      true,
    ],
    ['ENTITY_DELETE', 'holding the sample', LOADED, MADE, 'Remove sample data', false],
    ['ENTITY_VIEW', 'holding the sample', LOADED, MADE, 'Remove sample data', false],
  ])('a role with %s in a workspace %s', async (rights, _, sample, entities, action, offered) => {
    signIn({ permissions: rights.split(' ') });
    openList({ sample, entities });
    const region = await screen.findByRole('region', { name: 'Sample data' });
    await screen.findByText(sample.state === 'none' ? 'No entities yet' : 'Records: 200');
    expect(within(region).queryAllByRole('button', { name: action })).toHaveLength(offered ? 1 : 0);
  });
});
