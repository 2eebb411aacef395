import { screen, waitFor, within } from '@testing-library/react';
import { beforeEach, describe, expect, it } from 'vitest';

import { usePageTitleStore } from '../../core/layout/page-title';
import { sentJson } from '../../core/workspaces/test-kit';
import {
  emptyResponse,
  installFakeApi,
  jsonResponse,
  resetClientState,
  signIn,
  type RecordedRequest,
} from '../../test/fake-api';
import type { Job, Schedule } from '../api/jobs';
import { renderFoundry } from '../entities/test-kit';
import { WORKSPACE_API, type Answer } from '../import/test-kit';

const HOUR = 3_600_000;
const START = Date.UTC(2024, 5, 1);

function job(n: number, fields: Partial<Job> = {}): Job {
  return {
    task_id: `t-${n}`,
    task_name: 'foundry.append',
    label: `Job ${n}`,
    object: null,
    status: 'SUCCESS',
    result: '{"records": 10}',
    error: null,
    progress: null,
    date_created: new Date(START + n * HOUR).toISOString(),
    date_done: new Date(START + n * HOUR + 5000).toISOString(),
    duration_s: 5,
    retryable: true,
    ...fields,
  };
}

/**
 * The Job list as the server keeps it: filtered, ordered and paged the way the local server does;
 * `answers` replaces operations, keyed by "<METHOD> <path>".
 */
function installJobServer(initial: Job[], answers: Record<string, Answer> = {}) {
  let jobs = [...initial];
  const api = installFakeApi((request) => {
    const path = request.url.pathname.slice(WORKSPACE_API.length);
    const own = answers[`${request.method} ${path}`];
    if (own !== undefined) return own(request);
    const query = request.url.searchParams;
    if (request.method === 'GET' && path === 'job') {
      const search = (query.get('search') ?? '').toLowerCase();
      const statuses = query.get('status')?.split(',');
      const sign = query.get('ordering') === 'date_created' ? 1 : -1;
      const kept = jobs
        .filter((one) => (one.label ?? '').toLowerCase().includes(search))
        .filter((one) => statuses === undefined || statuses.includes(one.status))
        .sort((a, b) => sign * a.date_created.localeCompare(b.date_created));
      const offset = Number(query.get('offset'));
      const limit = Number(query.get('limit'));
      return jsonResponse(200, { count: kept.length, results: kept.slice(offset, offset + limit) });
    }
    const [, id, rest] = /^job\/([^/]+)(\/retry)?$/.exec(path) ?? [];
    if (id !== undefined && request.method === 'DELETE') {
      jobs = jobs.filter((one) => one.task_id !== id);
      return emptyResponse(204);
    }
    if (id !== undefined && request.method === 'POST' && rest === '/retry') {
      jobs.push(job(100, { task_id: `${id}-again`, label: 'The new run', status: 'PENDING' }));
      return jsonResponse(200, {});
    }
    return jsonResponse(404, { code: 'not_found', message: `No route for ${path}` });
  });
  return {
    ...api,
    /** The list requests, as "offset ordering status search". */
    listed: () =>
      api.requestsTo(`${WORKSPACE_API}job`).map((sent: RecordedRequest) => {
        const query = sent.url.searchParams;
        return ['offset', 'ordering', 'status', 'search']
          .map((name) => query.get(name) ?? '-')
          .join(' ');
      }),
  };
}

const TWENTY_THREE = Array.from({ length: 23 }, (_, index) => job(index + 1));

function shownLabels(): string[] {
  const table = screen.getByRole('table', { name: 'Jobs' });
  return within(table)
    .getAllByRole('row')
    .slice(1)
    .map((row) => row.querySelector('.jobs-task')?.textContent ?? '');
}

const jobRow = (label: string) =>
  screen.getByText(label, { selector: '.jobs-task' }).closest('tr') as HTMLElement;

async function expectToast(title: string, message?: string) {
  const heading = await screen.findByText(title, { selector: '.vl-toast__title' });
  if (message !== undefined) {
    expect(heading.closest('.vl-toast')).toHaveTextContent(`${title}${message}`);
  }
}

beforeEach(() => {
  resetClientState();
  signIn();
});

describe('the jobs list', () => {
  it('pages ten at a time, newest first, and turns the order over from its header', async () => {
    const server = installJobServer(TWENTY_THREE);
    const user = renderFoundry('/foundry/jobs');
    await screen.findByRole('table', { name: 'Jobs' });
    expect(usePageTitleStore.getState()).toMatchObject({
      title: 'Job',
      crumbs: ['Foundry', 'Job', 'List'],
    });
    expect(screen.getByRole('radio', { name: 'Jobs' })).toBeChecked();
    expect(shownLabels()).toEqual(Array.from({ length: 10 }, (_, i) => `Job ${23 - i}`));
    expect(screen.getByText('1–10 of 23')).toBeInTheDocument();

    await user.click(screen.getByRole('button', { name: 'Next' }));
    await screen.findByText('11–20 of 23');
    await waitFor(() => {
      expect(shownLabels()[0]).toBe('Job 13');
    });

    await user.click(screen.getByRole('button', { name: 'Created On' }));
    await waitFor(() => {
      expect(shownLabels()[0]).toBe('Job 1');
    });
    expect(screen.getByRole('columnheader', { name: 'Created On' })).toHaveAttribute(
      'aria-sort',
      'ascending',
    );
    expect(server.listed()).toEqual([
      '0 -date_created - -',
      '10 -date_created - -',
      '0 date_created - -',
    ]);
  });

  it('filters by status and by a trimmed search, each from page 1', async () => {
    const jobs = [
      ...TWENTY_THREE,
      job(30, { label: 'Usage import', status: 'FAILURE', error: 'Bad row' }),
      job(31, { label: 'Usage refresh', status: 'SUCCESS' }),
    ];
    const server = installJobServer(jobs);
    const user = renderFoundry('/foundry/jobs');
    await screen.findByRole('table', { name: 'Jobs' });
    await user.click(screen.getByRole('button', { name: 'Next' }));
    await screen.findByText('11–20 of 25');

    await user.click(screen.getByRole('radio', { name: 'Failed' }));
    await waitFor(() => {
      expect(shownLabels()).toEqual(['Usage import']);
    });
    await user.click(screen.getByRole('radio', { name: 'All' }));
    await user.type(screen.getByRole('searchbox', { name: 'Search jobs' }), '  usage ');
    await waitFor(() => {
      expect(shownLabels()).toEqual(['Usage refresh', 'Usage import']);
    });
    expect(server.listed().slice(1)).toEqual([
      '10 -date_created - -',
      '0 -date_created FAILURE -',
      '0 -date_created - -',
      '0 -date_created - usage',
    ]);

    await user.click(screen.getByRole('radio', { name: 'Running' }));
    expect(await screen.findByText('No jobs match')).toBeInTheDocument();
    expect(screen.getByText('Try another search or status.')).toBeInTheDocument();
    expect(server.listed().at(-1)).toBe('0 -date_created PENDING,STARTED usage');
  });

  it('says when there are no jobs at all', async () => {
    installJobServer([]);
    renderFoundry('/foundry/jobs');
    expect(await screen.findByText('No jobs yet')).toBeInTheDocument();
    expect(
      screen.getByText('Uploads, appends, syncs, refreshes and training runs appear here.'),
    ).toBeInTheDocument();
  });

  it('shows each job’s name, result, progress and duration, and what may be done to it', async () => {
    installJobServer([
      job(1, {
        label: 'Refresh Acme',
        task_name: 'pipeline.refresh_entity',
        object: 'Acme Accounts',
        status: 'FAILURE',
        error: 'Column arr is missing',
        duration_s: 3725,
      }),
      job(2, { label: 'Upload', task_name: 'Upload', result: '{"inserted":12}', duration_s: 0.4 }),
      job(3, {
        label: 'Sync HubSpot',
        status: 'STARTED',
        progress: { percent: 40, message: 'Page 4 of 10' },
        duration_s: null,
      }),
      job(4, { label: 'Training', status: 'PENDING', result: 'null', progress: null }),
      job(5, { label: 'Snapshot', retryable: false, duration_s: 75 }),
    ]);
    renderFoundry('/foundry/jobs');
    await screen.findByRole('table', { name: 'Jobs' });

    const failed = jobRow('Refresh Acme');
    expect(failed).toHaveClass('is-failed');
    expect(failed).toHaveTextContent('Acme Accounts');
    expect(failed).toHaveTextContent('pipeline.refresh_entity');
    expect(within(failed).getByText('Column arr is missing')).toHaveAttribute(
      'title',
      'Column arr is missing',
    );
    expect(failed).toHaveTextContent('1h 2m');

    const upload = jobRow('Upload');
    // The task name is not repeated under a label that equals it.
    expect(upload.querySelector('.jobs-raw')).toBeNull();
    expect(within(upload).getByText('inserted: 12')).toHaveAttribute('title', '{"inserted":12}');
    expect(upload).toHaveTextContent('<1s');

    const syncing = jobRow('Sync HubSpot');
    expect(within(syncing).getByText('Page 4 of 10')).toBeInTheDocument();
    expect(within(syncing).getByRole('progressbar')).toHaveAttribute('aria-valuenow', '40');
    expect(within(syncing).getByText('40%')).toBeInTheDocument();
    expect(within(syncing).getAllByRole('cell')[4]?.textContent).toMatch(/…$/);

    const queued = jobRow('Training');
    expect(within(queued).getByText('Queued')).toBeInTheDocument();
    expect(within(queued).getByRole('progressbar')).not.toHaveAttribute('aria-valuenow');

    const actions = (row: HTMLElement) =>
      within(row)
        .getAllByRole('button')
        .map((button) => `${button.textContent}${button.hasAttribute('disabled') ? ' (off)' : ''}`);
    expect(actions(failed)).toEqual(['View', 'Retry', 'Delete']);
    expect(actions(upload)).toEqual(['View', 'Run again', 'Delete']);
    expect(actions(syncing)).toEqual(['View', 'Run again', 'Delete (off)']);
    expect(actions(jobRow('Snapshot'))).toEqual(['View', 'Delete']);
    expect(jobRow('Snapshot')).toHaveTextContent('1m 15s');
  });

  it('offers a view-only seat nothing but a look', async () => {
    resetClientState();
    signIn({ license: 'VIEW_ONLY' });
    installJobServer([job(1, { status: 'FAILURE' })]);
    renderFoundry('/foundry/jobs');
    await screen.findByRole('table', { name: 'Jobs' });
    expect(
      within(jobRow('Job 1'))
        .getAllByRole('button')
        .map((b) => b.textContent),
    ).toEqual(['View']);
  });

  it('queues a job again and goes back to the newest jobs, where the new run is', async () => {
    const server = installJobServer(TWENTY_THREE);
    const user = renderFoundry('/foundry/jobs');
    await screen.findByRole('table', { name: 'Jobs' });
    await user.click(screen.getByRole('button', { name: 'Created On' }));
    await user.click(screen.getByRole('button', { name: 'Next' }));
    await screen.findByText('11–20 of 23');
    await waitFor(() => {
      expect(shownLabels()[0]).toBe('Job 11');
    });

    await user.click(within(jobRow('Job 11')).getByRole('button', { name: 'Run again' }));
    await expectToast('Job queued again', 'The new run appears at the top of the list.');
    await waitFor(() => {
      expect(shownLabels()[0]).toBe('The new run');
    });
    expect(server.requestsTo(`${WORKSPACE_API}job/t-11/retry`)).toHaveLength(1);
    expect(server.listed().at(-1)).toBe('0 -date_created - -');
  });

  it('reports a retry the server refuses', async () => {
    installJobServer([job(1, { status: 'FAILURE' })], {
      'POST job/t-1/retry': () =>
        jsonResponse(409, { code: 'not_retryable', message: 'The source is gone.' }),
    });
    const user = renderFoundry('/foundry/jobs');
    await screen.findByRole('table', { name: 'Jobs' });
    await user.click(within(jobRow('Job 1')).getByRole('button', { name: 'Retry' }));
    await expectToast('Could not retry the job', 'The source is gone.');
  });

  it('deletes a job record once confirmed', async () => {
    const server = installJobServer([
      job(1, { label: 'Refresh Acme', status: 'FAILURE' }),
      job(2, { label: 'Upload' }),
    ]);
    const user = renderFoundry('/foundry/jobs');
    await screen.findByRole('table', { name: 'Jobs' });
    await user.click(within(jobRow('Refresh Acme')).getByRole('button', { name: 'Delete' }));
    const confirm = screen.getByRole('dialog', { name: 'Delete job' });
    expect(confirm).toHaveTextContent(
      'Delete the FAILURE record of Refresh Acme? This only removes it from the job list.',
    );
    await user.click(within(confirm).getByRole('button', { name: 'Delete' }));
    await expectToast('Job deleted');
    await waitFor(() => {
      expect(shownLabels()).toEqual(['Upload']);
    });
    expect(server.requestsTo(`${WORKSPACE_API}job/t-1`).map((sent) => sent.method)).toEqual([
      'DELETE',
    ]);
  });

  it('keeps a job whose deletion is refused', async () => {
    installJobServer([job(1)], {
      'DELETE job/t-1': () => jsonResponse(409, { code: 'running', message: 'Still running.' }),
    });
    const user = renderFoundry('/foundry/jobs');
    await screen.findByRole('table', { name: 'Jobs' });
    await user.click(within(jobRow('Job 1')).getByRole('button', { name: 'Delete' }));
    await user.click(
      within(screen.getByRole('dialog', { name: 'Delete job' })).getByRole('button', {
        name: 'Delete',
      }),
    );
    await expectToast('Could not delete job', 'Still running.');
    expect(shownLabels()).toEqual(['Job 1']);
  });
});

describe('job details', () => {
  const record = (result: string, traceback: string) => () =>
    jsonResponse(200, {
      headers: ['task_id', 'status', 'result', 'traceback'],
      rows: [[{ text: 't-1' }, { text: 'FAILURE' }, { text: result }, { text: traceback }]],
    });
  const failedRefresh = job(1, {
    label: 'Refresh Acme',
    task_name: 'pipeline.refresh_entity',
    object: 'Acme Accounts',
    status: 'FAILURE',
    error: 'Column arr is missing',
    date_done: null,
    duration_s: 75,
    result: null,
  });

  async function openDetails(answers: Record<string, Answer>, listed = failedRefresh) {
    const server = installJobServer([listed], answers);
    const user = renderFoundry('/foundry/jobs');
    await screen.findByRole('table', { name: 'Jobs' });
    await user.click(within(jobRow(listed.label ?? '')).getByRole('button', { name: 'View' }));
    return { server, user, dialog: screen.getByRole('dialog', { name: 'Job details' }) };
  }

  it('shows the stored record of a failed refresh and resumes it at its failed step', async () => {
    const { server, user, dialog } = await openDetails({
      'GET job/t-1': record('{"stage":"cards","records":3}', 'Traceback (most recent call last)'),
      'POST foundry/pipeline/jobs/t-1/resume': () => jsonResponse(200, { label: 'Cards' }),
    });
    const resume = await within(dialog).findByRole('button', { name: 'Resume from failed step' });
    expect(resume.closest('[title]')).toHaveAttribute(
      'title',
      'Skip the steps that finished and start at "cards"',
    );
    expect([...dialog.querySelectorAll('.vl-kv__row')].map((row) => row.textContent)).toEqual([
      'TaskRefresh Acmepipeline.refresh_entity',
      'ObjectAcme Accounts',
      'Task IDt-1',
      'StatusFAILURE',
      expect.stringMatching(/^Created\w{3} \d+, 2024/),
      'Finished—',
      'Duration1m 15s',
    ]);
    expect(within(dialog).getByText('Column arr is missing')).toBeInTheDocument();
    expect(dialog.querySelector('pre')?.textContent).toBe(
      JSON.stringify({ stage: 'cards', records: 3 }, null, 2),
    );
    const traceback = within(dialog).getByText('Traceback').closest('details') as HTMLElement;
    expect(traceback).not.toHaveAttribute('open');
    expect(traceback).toHaveTextContent('Traceback (most recent call last)');
    expect(
      [...dialog.querySelectorAll('footer button')].map((button) => button.textContent),
    ).toEqual(['Close', 'Retry', 'Resume from failed step']);

    await user.click(resume);
    await expectToast('Job resumed', 'Starting again at "Cards"; earlier steps are skipped.');
    expect(server.requestsTo(`${WORKSPACE_API}foundry/pipeline/jobs/t-1/resume`)).toHaveLength(1);
    expect(screen.queryByRole('dialog', { name: 'Job details' })).not.toBeInTheDocument();
  });

  it('offers a retry but no resume for a refresh that failed at its start', async () => {
    const { dialog } = await openDetails({ 'GET job/t-1': record('{"stage":"start"}', '') });
    await within(dialog).findByText(/"stage": "start"/);
    expect(within(dialog).getByRole('button', { name: 'Retry' })).toBeInTheDocument();
    expect(
      within(dialog).queryByRole('button', { name: 'Resume from failed step' }),
    ).not.toBeInTheDocument();
    expect(within(dialog).queryByText('Traceback')).not.toBeInTheDocument();
  });

  it('falls back to the listed result when the stored record cannot be read', async () => {
    const { dialog } = await openDetails(
      {
        'GET job/t-1': () => jsonResponse(500, { code: 'broken', message: 'Record store offline' }),
      },
      { ...failedRefresh, result: '{"stage":"facts"}' },
    );
    expect(
      await within(dialog).findByText("Couldn't load the stored record: Record store offline"),
    ).toBeInTheDocument();
    expect(dialog.querySelector('pre')?.textContent).toBe('{\n  "stage": "facts"\n}');
    expect(
      within(dialog).getByRole('button', { name: 'Resume from failed step' }),
    ).toBeInTheDocument();
  });

  it('runs a finished job again, or reports why it could not', async () => {
    let refuse = false;
    const { user, dialog } = await openDetails(
      {
        'GET job/t-2': record('{"inserted":4}', ''),
        'POST job/t-2/retry': () =>
          refuse
            ? jsonResponse(409, { code: 'busy', message: 'Already running.' })
            : jsonResponse(200, {}),
      },
      job(2, { label: 'Upload' }),
    );
    refuse = true;
    await user.click(within(dialog).getByRole('button', { name: 'Run again' }));
    await expectToast('Could not retry the job', 'Already running.');
    expect(screen.getByRole('dialog', { name: 'Job details' })).toBeInTheDocument();
    refuse = false;
    await user.click(within(dialog).getByRole('button', { name: 'Run again' }));
    await expectToast('Job queued again', 'The new run appears at the top of the list.');
    expect(screen.queryByRole('dialog', { name: 'Job details' })).not.toBeInTheDocument();
  });
});

describe('the schedules list', () => {
  const NOW = Date.now();
  const schedule = (fields: Partial<Schedule>): Schedule => ({
    name: 'refresh-all',
    description: 'Refresh every object',
    every_seconds: 86_400,
    enabled: true,
    last_run: null,
    last_status: null,
    next_run: new Date(NOW + 36 * HOUR).toISOString(),
    ...fields,
  });
  const SCHEDULES = [
    schedule({}),
    schedule({
      name: 'scan-watches',
      description: '',
      every_seconds: 300,
      last_run: new Date(NOW - 5 * 60_000).toISOString(),
      last_status: 'STARTED',
      next_run: new Date(NOW + 45_000).toISOString(),
    }),
    schedule({ name: 'snapshots', every_seconds: 7200, enabled: false, last_status: 'SUCCESS' }),
  ];

  function openSchedules(running: boolean, answers: Record<string, Answer> = {}) {
    const server = installJobServer([], {
      'GET job/schedules': () => jsonResponse(200, { running, results: SCHEDULES }),
      ...answers,
    });
    return { server, user: renderFoundry('/foundry/jobs?view=schedules') };
  }

  const scheduleRow = (name: string) =>
    screen.getByText(name, { selector: '.jobs-raw' }).closest('tr') as HTMLElement;
  const cells = (name: string) =>
    within(scheduleRow(name))
      .getAllByRole('cell')
      .map((cell) => cell.textContent);

  it('lists each schedule with its period, last and next run', async () => {
    const { user } = openSchedules(false);
    await screen.findByRole('table', { name: 'Schedules' });
    expect(screen.getByRole('radio', { name: 'Schedules' })).toBeChecked();
    expect(
      screen.getByText(
        "The background scheduler is not running in this process; schedules won't fire until the local server is restarted.",
      ),
    ).toBeInTheDocument();
    expect(cells('refresh-all')).toEqual([
      'Refresh every objectrefresh-all',
      'Daily',
      '',
      'Never',
      'in 36 h',
      'Run now',
    ]);
    expect(cells('scan-watches')).toEqual([
      'scan-watchesscan-watches',
      'Every 5 min',
      '',
      '5 minutes agoSTARTED',
      'in 1 min',
      'Run now',
    ]);
    expect(
      within(scheduleRow('scan-watches')).getByRole('button', { name: 'Run now' }),
    ).toBeDisabled();
    expect(cells('snapshots').slice(1, 5)).toEqual(['Every 2 h', '', 'Never', 'Paused']);
    expect(screen.getByRole('switch', { name: 'Enabled: snapshots' })).not.toBeChecked();

    await user.click(screen.getByRole('radio', { name: 'Jobs' }));
    expect(await screen.findByText('No jobs yet')).toBeInTheDocument();
    expect(screen.getByRole('status', { name: 'Address' })).toHaveTextContent(/^\/foundry\/jobs$/);
  });

  it('pauses a schedule and shows the list the server answers with', async () => {
    const { server, user } = openSchedules(true, {
      'PATCH job/schedules/refresh-all': () =>
        jsonResponse(200, { results: [schedule({ enabled: false })] }),
    });
    await screen.findByRole('table', { name: 'Schedules' });
    expect(screen.queryByText(/background scheduler is not running/)).not.toBeInTheDocument();
    await user.click(screen.getByRole('switch', { name: 'Enabled: refresh-all' }));
    await expectToast('Schedule paused');
    expect(sentJson(server.requestsTo(`${WORKSPACE_API}job/schedules/refresh-all`)[0])).toEqual({
      enabled: false,
    });
    expect(screen.queryByText('scan-watches', { selector: '.jobs-raw' })).not.toBeInTheDocument();
    expect(cells('refresh-all')[4]).toBe('Paused');
  });

  it.each<[string, string, Answer, string, string]>([
    [
      'Enabled: snapshots',
      'PATCH job/schedules/snapshots',
      () => jsonResponse(200, { results: SCHEDULES }),
      'Schedule enabled',
      '',
    ],
    [
      'Enabled: snapshots',
      'PATCH job/schedules/snapshots',
      () => jsonResponse(400, { code: 'bad', message: 'Unknown schedule.' }),
      'Could not change the schedule',
      'Unknown schedule.',
    ],
    [
      'Run now',
      'POST job/schedules/refresh-all',
      () => jsonResponse(202, {}),
      'Job started',
      'Follow it on the Jobs list.',
    ],
    [
      'Run now',
      'POST job/schedules/refresh-all',
      () => jsonResponse(409, { code: 'busy', message: 'Already running.' }),
      'Could not start the job',
      'Already running.',
    ],
  ])('reports "%s" through %s', async (control, route, answer, title, message) => {
    const { server, user } = openSchedules(true, { [route]: answer });
    await screen.findByRole('table', { name: 'Schedules' });
    const target =
      control === 'Run now'
        ? within(scheduleRow('refresh-all')).getByRole('button', { name: 'Run now' })
        : screen.getByRole('switch', { name: control });
    await user.click(target);
    await expectToast(title, message);
    const [method, path] = route.split(' ');
    expect(
      server.requestsTo(`${WORKSPACE_API}${path ?? ''}`).filter((sent) => sent.method === method),
    ).toHaveLength(1);
  });

  it('shows a view-only seat the state in words, and no run', async () => {
    resetClientState();
    signIn({ license: 'VIEW_ONLY' });
    openSchedules(true);
    await screen.findByRole('table', { name: 'Schedules' });
    expect(screen.queryByRole('switch')).not.toBeInTheDocument();
    expect(screen.queryByRole('button', { name: 'Run now' })).not.toBeInTheDocument();
    expect(cells('refresh-all')[2]).toBe('On');
    expect(cells('snapshots')[2]).toBe('Paused');
  });

  it('says when no schedule is registered', async () => {
    installJobServer([], {
      'GET job/schedules': () => jsonResponse(200, { running: true, results: [] }),
    });
    renderFoundry('/foundry/jobs?view=schedules');
    expect(await screen.findByText('No schedules')).toBeInTheDocument();
    expect(screen.getByText('No periodic jobs are registered.')).toBeInTheDocument();
  });
});
