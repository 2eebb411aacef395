import { screen, within } from '@testing-library/react';
import { beforeEach, describe, expect, it, vi } from 'vitest';

import { jsonResponse, resetClientState, signIn } from '../../test/fake-api';
import type { QuickTrainingPlan, TrainingStatus } from '../api/training';
import { renderFoundry, summary } from '../entities/test-kit';
import { deferred, installFoundryServer, type Answer } from '../import/test-kit';

const TRAIN = 'ds_services/train/';
const QUICK = 'foundry/pipeline/training/quick';
const refused = (message: string) => () => jsonResponse(500, { code: 'failed', message });

function openList(training: TrainingStatus, answers: Record<string, Answer> = {}, entities = 1) {
  const server = installFoundryServer({
    'GET entity/': () =>
      jsonResponse(
        200,
        Array.from({ length: entities }, (_, index) => summary({ id: `ent-${index}` })),
      ),
    [`GET ${TRAIN}`]: () => jsonResponse(200, training),
    ...answers,
  });
  return { server, user: renderFoundry('/foundry/entities') };
}

const toolbar = () => screen.getByRole('group', { name: 'Entity tools' });

beforeEach(() => {
  resetClientState();
});

describe('training in the entity list', () => {
  it('follows a running training in the badge and the panel', async () => {
    signIn();
    const { user } = openList({
      status: 'IN_PROGRESS',
      percent: 42.6,
      stage: 'Building cards',
      remaining_seconds: 250,
      history_runs: 3,
      job_id: 'job-7',
      last_trained_at: new Date(Date.now() - 3 * 86_400_000).toISOString(),
    });
    const badge = await within(toolbar()).findByText('Training: 43%');
    expect(badge).toHaveAttribute('title', 'Last trained 3 days ago');
    expect(within(toolbar()).getByRole('button', { name: 'Training…' })).toBeDisabled();

    const panel = screen.getByRole('region', { name: 'Training' });
    expect(within(panel).getByRole('progressbar')).toHaveAttribute('aria-valuenow', '43');
    for (const text of ['43%', 'Building cards', 'about 4 min left']) {
      expect(within(panel).getByText(text)).toBeInTheDocument();
    }
    await user.click(within(panel).getByRole('link', { name: 'View job' }));
    expect(screen.getByRole('status', { name: 'Address' })).toHaveTextContent('/foundry/jobs');
  });

  it('says when a queued first run has no estimate yet', async () => {
    signIn();
    openList({ status: 'PENDING', percent: 0, stage: '', history_runs: 0, job_id: null });
    const panel = await screen.findByRole('region', { name: 'Training' });
    expect(within(panel).getByText('Queued')).toBeInTheDocument();
    expect(within(panel).getByText('first run: no estimate yet')).toBeInTheDocument();
    expect(within(panel).queryByRole('link', { name: 'View job' })).not.toBeInTheDocument();
    expect(within(toolbar()).getByText('Training: 0%')).toHaveAttribute('title', 'Not trained yet');
  });

  it('reports a failed training and retries it as a deep run', async () => {
    signIn();
    const { server, user } = openList(
      { status: 'FAILED', error: null },
      {
        [`POST ${TRAIN}`]: () => jsonResponse(202, { job_id: 'job-8' }),
      },
    );
    const panel = await screen.findByRole('region', { name: 'Training failed' });
    expect(within(panel).getByText('No error was recorded.')).toBeInTheDocument();
    expect(within(panel).getByRole('link', { name: 'Job details' })).toHaveAttribute(
      'href',
      '/foundry/jobs',
    );
    expect(within(toolbar()).getByText('Training: FAILED')).toHaveClass('vl-badge--danger');

    await user.click(within(panel).getByRole('button', { name: 'Retry training' }));
    expect(await screen.findByText('Training started')).toBeInTheDocument();
    expect(screen.getByText('Follow the progress here or on the Job tab.')).toBeInTheDocument();
    expect(server.calls(`POST ${TRAIN}`)).toHaveLength(1);
  });

  it('offers a view-only seat no training of its own', async () => {
    signIn({ license: 'VIEW_ONLY' });
    openList({ status: 'FAILURE', error: 'Out of memory' });
    const panel = await screen.findByRole('region', { name: 'Training failed' });
    expect(within(panel).getByText('Out of memory')).toBeInTheDocument();
    expect(within(panel).queryByRole('button', { name: 'Retry training' })).not.toBeInTheDocument();
    expect(
      within(toolbar()).queryByRole('button', { name: 'Start Training' }),
    ).not.toBeInTheDocument();
  });

  it('has nothing to train before there is an entity', async () => {
    signIn();
    openList({ status: 'SUCCESS' }, {}, 0);
    expect(await screen.findByText('No entities yet')).toBeInTheDocument();
    expect(within(toolbar()).getByRole('button', { name: 'Start Training' })).toBeDisabled();
    expect(within(toolbar()).getByText('Training: SUCCESS')).toHaveClass('vl-badge--success');
  });
});

describe('the Start training dialog', () => {
  async function openDialog(training: TrainingStatus, answers: Record<string, Answer>) {
    signIn();
    const { server, user } = openList(training, answers);
    await user.click(await within(toolbar()).findByRole('button', { name: 'Start Training' }));
    const dialog = screen.getByRole('dialog', { name: 'Start training' });
    return { server, user, dialog };
  }

  it.each<[string, Answer, string[], boolean]>([
    [
      'five changed sources',
      () =>
        jsonResponse(200, {
          objects: ['Accounts', 'Contacts', 'Usage', 'Tickets', 'Invoices'].map((name) => ({
            name,
          })),
          estimated_seconds: 750,
        } satisfies QuickTrainingPlan),
      [
        'Refresh the 5 source(s) changed since they were last built: Accounts, Contacts, Usage, Tickets….',
        'About 13 min',
      ],
      true,
    ],
    [
      'one changed source never timed',
      () => jsonResponse(200, { objects: [{ name: 'Usage' }], estimated_seconds: null }),
      ['Refresh the 1 source(s) changed since they were last built: Usage.', 'No estimate yet'],
      true,
    ],
    [
      'nothing changed',
      () => jsonResponse(200, { objects: [], estimated_seconds: 30 }),
      ['Every source is up to date.'],
      false,
    ],
    [
      'a plan that cannot be read',
      refused('The catalog is locked.'),
      ["Couldn't check what changed: The catalog is locked."],
      true,
    ],
  ])('words the quick run for %s', async (_, plan, texts, enabled) => {
    const answered = deferred<null>();
    const { dialog } = await openDialog(
      { status: 'SUCCESS' },
      {
        [`GET ${QUICK}`]: async (request) => {
          await answered.promise;
          return plan(request);
        },
      },
    );
    const quick = within(dialog).getByRole('region', { name: 'Quick run' });
    expect(within(quick).getByText('Checking what changed…')).toBeInTheDocument();
    expect(within(quick).getByRole('button', { name: 'Quick run' })).toBeDisabled();
    answered.resolve(null);
    expect(await within(quick).findByText(texts[0] ?? '')).toBeInTheDocument();
    expect([...quick.querySelectorAll('p')].map((line) => line.textContent)).toEqual(texts);
    expect(within(quick).getByRole('button', { name: 'Quick run' })).toHaveProperty(
      'disabled',
      !enabled,
    );
  });

  it.each([
    [3900, 'About 1 h 5 min'],
    [null, 'First run: no estimate yet'],
  ])('words the deep run estimated at %s seconds', async (seconds, text) => {
    const { dialog } = await openDialog(
      { status: 'SUCCESS', estimated_seconds: seconds },
      { [`GET ${QUICK}`]: () => jsonResponse(200, { objects: [] }) },
    );
    const deep = within(dialog).getByRole('region', { name: 'Deep insights' });
    expect(deep).toHaveTextContent(
      'Rebuild everything: facts, 360 records, cohorts, every card family and suggestions.',
    );
    expect(within(deep).getByText(text)).toBeInTheDocument();
  });

  it.each<[string, string, Answer, string, string]>([
    [
      'Quick run',
      `POST ${QUICK}`,
      () => jsonResponse(200, { jobs: ['j-1', 'j-2'], message: '2 sources queued.' }),
      'Quick run started',
      '2 sources queued.',
    ],
    [
      'Quick run',
      `POST ${QUICK}`,
      () => jsonResponse(200, { jobs: [], message: 'Everything is current.' }),
      'Nothing to refresh',
      'Everything is current.',
    ],
    [
      'Quick run',
      `POST ${QUICK}`,
      refused('The queue is full.'),
      'Quick run failed to start',
      'The queue is full.',
    ],
    [
      'Deep insights',
      `POST ${TRAIN}`,
      () => jsonResponse(202, {}),
      'Training started',
      'Follow the progress here or on the Job tab.',
    ],
    [
      'Deep insights',
      `POST ${TRAIN}`,
      refused('Training is off.'),
      'Training failed',
      'Training is off.',
    ],
  ])('starts a %s: %s', async (button, route, answer, title, message) => {
    const { server, user, dialog } = await openDialog(
      { status: 'SUCCESS', estimated_seconds: 60 },
      {
        [`GET ${QUICK}`]: () => jsonResponse(200, { objects: [{ name: 'Usage' }] }),
        [route]: answer,
      },
    );
    const start = within(dialog).getByRole('button', { name: button });
    await vi.waitFor(() => {
      expect(start).toBeEnabled();
    });
    await user.click(start);
    expect(await screen.findByText(title)).toBeInTheDocument();
    expect(screen.getByText(message)).toBeInTheDocument();
    expect(server.calls(route)).toHaveLength(1);
  });
});
