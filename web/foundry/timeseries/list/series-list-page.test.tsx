import { screen, waitFor, within } from '@testing-library/react';
import { beforeEach, describe, expect, it } from 'vitest';

import { usePageTitleStore } from '../../../core/layout/page-title';
import {
  emptyResponse,
  jsonResponse,
  resetClientState,
  signIn,
  type RecordedRequest,
} from '../../../test/fake-api';
import type { TimeSeries } from '../../api/series';
import { renderFoundry } from '../../entities/test-kit';
import { installFoundryServer, type Answer } from '../../import/test-kit';
import { series } from '../test-kit';

const USAGE = series();
const TICKETS = series({
  id: 'ts-2',
  display_name: 'Support Tickets',
  object_name: 'support_tickets',
  source_file_type: 'TEXTUAL',
  category: 'TEXTUAL',
  source: { type: 'HUBSPOT', object_id: 'tickets' },
  records_count: 0,
  training_status: null,
  created_by: { first_name: 'Ivo', last_name: 'Bel' },
});

function page(results: TimeSeries[], count = results.length) {
  return () => jsonResponse(200, { results, count });
}

function openList(list: Answer, answers: Record<string, Answer> = {}) {
  const server = installFoundryServer({
    'GET foundry/': list,
    'GET foundry/pipeline/status': () =>
      jsonResponse(200, { objects: { 'ts-1': { training_status: 'IN_PROGRESS' } } }),
    ...answers,
  });
  return { server, user: renderFoundry('/foundry/timeseries') };
}

function query(request: RecordedRequest | undefined) {
  return Object.fromEntries(request?.url.searchParams ?? []);
}

const row = (name: string) => screen.getByRole('button', { name }).closest('li') as HTMLElement;

/** The accessible names of the buttons and links inside `element`, sorted. */
function controls(element: HTMLElement): string[] {
  return ['button', 'link']
    .flatMap((role) => within(element).queryAllByRole(role))
    .map((control) => control.getAttribute('aria-label') ?? control.textContent.trim())
    .sort();
}

beforeEach(() => {
  resetClientState();
});

describe('the time series list', () => {
  it('drops hidden series from a page while the pages follow the server’s count', async () => {
    signIn({ permissions: ['FOUNDRY_VIEW'] });
    const hidden = (n: number) =>
      series({ id: `h-${n}`, display_name: `History ${n}`, is_hidden: true });
    const shown = Array.from({ length: 6 }, (_, n) =>
      series({ id: `ts-${n + 1}`, display_name: `Series ${n + 1}` }),
    );
    const { server, user } = openList(page([hidden(1), ...shown, hidden(2)], 20));
    const list = await screen.findByRole('list', { name: 'Time series' });
    expect(usePageTitleStore.getState()).toMatchObject({
      title: 'Time series',
      crumbs: ['Foundry', 'Time series', 'List'],
    });
    expect(within(list).getAllByRole('listitem')).toHaveLength(6);
    expect(screen.queryByText('History 1')).not.toBeInTheDocument();
    const pager = screen.getByRole('navigation', { name: 'Pagination' });
    expect(within(pager).getByRole('button', { name: '3' })).toBeInTheDocument();
    expect(query(server.calls('GET foundry/')[0])).toEqual({ limit: '8', offset: '0' });

    await user.click(within(pager).getByRole('button', { name: '2' }));
    await waitFor(() => {
      expect(query(server.calls('GET foundry/').at(-1))).toEqual({ limit: '8', offset: '8' });
    });
  });

  it('shows who made each series, when it changed and how far its training is', async () => {
    signIn({ permissions: ['FOUNDRY_VIEW'] });
    openList(page([USAGE, TICKETS]));
    await screen.findByRole('button', { name: 'Monthly Usage' });
    expect(screen.getByRole('button', { name: 'Monthly Usage' })).toHaveAttribute(
      'title',
      'Monthly Usage (monthly_usage) · metric · 1,200 records',
    );
    // The pipeline says the usage series is training again, whatever its record says.
    const usage = row('Monthly Usage');
    expect(within(usage).getByText('Ana Kos')).toBeInTheDocument();
    expect(await within(usage).findByText('Training')).toBeInTheDocument();
    expect(within(usage).getByText(/ ago$/)).toHaveAttribute(
      'title',
      expect.stringMatching(/2025/),
    );
    const tickets = row('Support Tickets');
    expect(within(tickets).getByText('Ivo Bel')).toBeInTheDocument();
    expect(within(tickets).getByText('Untrained')).toBeInTheDocument();
  });

  it.each([
    [
      'viewing only',
      ['FOUNDRY_VIEW'],
      { icons: ['Details', 'Support Tickets', 'View data'], actions: ['Export', 'View Config'] },
    ],
    [
      'editing',
      ['FOUNDRY_EDIT'],
      {
        icons: ['Details', 'Edit', 'Support Tickets', 'Sync from HUBSPOT', 'View data'],
        actions: ['Append', 'Export', 'Refresh insights', 'Sync schedule', 'View Config'],
      },
    ],
    [
      'deleting',
      ['FOUNDRY_DELETE'],
      {
        icons: ['Delete', 'Details', 'Support Tickets', 'View data'],
        actions: ['Clear', 'Export', 'View Config'],
      },
    ],
  ])('offers a connector series’ actions to a user %s', async (_, permissions, expected) => {
    signIn({ permissions });
    const { user } = openList(page([TICKETS]));
    await user.click(await screen.findByRole('button', { name: 'Support Tickets' }));
    const tickets = row('Support Tickets');
    const strip = within(tickets).getByRole('group', { name: 'Actions for Support Tickets' });
    expect(controls(strip)).toEqual(expected.actions);
    strip.remove();
    expect(controls(tickets)).toEqual(expected.icons);
  });

  it('searches once typing pauses, from the first page, and says when nothing matches', async () => {
    signIn({ permissions: ['FOUNDRY_CREATE'] });
    const { server, user } = openList((request) =>
      request.url.searchParams.has('search')
        ? jsonResponse(200, { results: [], count: 0 })
        : jsonResponse(200, { results: [USAGE], count: 9 }),
    );
    await user.click(await screen.findByRole('button', { name: '2' }));
    await user.type(screen.getByRole('searchbox', { name: 'Search time series' }), '  tickets ');
    expect(await screen.findByText('No time series match your search')).toBeInTheDocument();
    expect(query(server.calls('GET foundry/').at(-1))).toEqual({
      limit: '8',
      offset: '0',
      search: 'tickets',
    });
    // One request for the whole word, none per keystroke.
    expect(
      server.calls('GET foundry/').filter((call) => call.url.search.includes('search')),
    ).toHaveLength(1);
    expect(
      screen.getByText(
        'Upload monthly usage, support tickets, NPS responses or outcomes and map them to an entity.',
      ),
    ).toBeInTheDocument();
    // Only the toolbar offers a new file while a search finds nothing.
    expect(screen.getAllByRole('link', { name: 'Add File' })).toHaveLength(1);
  });

  it('offers the first file when there is none', async () => {
    signIn({ permissions: ['FOUNDRY_CREATE'] });
    openList(page([]));
    expect(await screen.findByText('No time series yet')).toBeInTheDocument();
    expect(
      screen.getAllByRole('link', { name: 'Add File' }).map((link) => link.getAttribute('href')),
    ).toEqual(['/foundry/timeseries/new', '/foundry/timeseries/new']);
  });

  it('deletes a series after asking, and lists the page again', async () => {
    signIn({ permissions: ['FOUNDRY_DELETE'] });
    const { server, user } = openList(page([USAGE]), {
      'DELETE foundry/ts-1': () => emptyResponse(204),
    });
    await user.click(await screen.findByRole('button', { name: 'Delete' }));
    const confirm = screen.getByRole('dialog', { name: 'Delete time series' });
    expect(confirm).toHaveTextContent(
      'Delete "Monthly Usage", its 1,200 records and the cards generated from it?',
    );
    await user.click(within(confirm).getByRole('button', { name: 'Delete' }));
    expect(await screen.findByText('Time series deleted')).toBeInTheDocument();
    expect(server.calls('DELETE foundry/ts-1')).toHaveLength(1);
    await waitFor(() => {
      expect(server.calls('GET foundry/')).toHaveLength(2);
    });
  });

  it('clears a series’ rows, keeping its configuration', async () => {
    signIn({ permissions: ['FOUNDRY_DELETE'] });
    const { server, user } = openList(page([USAGE]), {
      'DELETE foundry/ts-1/table-data/': () => jsonResponse(200, { refresh_job: 'job-7' }),
    });
    await user.click(await screen.findByRole('button', { name: 'Monthly Usage' }));
    await user.click(screen.getByRole('button', { name: 'Clear' }));
    const confirm = screen.getByRole('dialog', { name: 'Clear data' });
    expect(confirm).toHaveTextContent(
      'Remove all 1,200 records from "Monthly Usage"? The configuration is kept.',
    );
    await user.click(within(confirm).getByRole('button', { name: 'Clear' }));
    expect(await screen.findByText('The configuration was kept.')).toBeInTheDocument();
    expect(screen.getByText('Refreshing insights…')).toBeInTheDocument();
    expect(server.calls('DELETE foundry/ts-1/table-data/')).toHaveLength(1);
  });
});
