import { describe, expect, it } from 'vitest';

import type { ObjectPipeline } from '../api/pipeline';
import { pipelineChip } from './status-chip';

// Local times without an offset, so the texts hold in any time zone.
const NOW = new Date(2024, 5, 10, 14, 0);
const EARLIER = '2024-06-10T12:00:00';
const LATER = '2024-06-10T13:00:00';

const uploaded = (fields: Partial<ObjectPipeline>): ObjectPipeline => ({
  source: 'USER',
  ...fields,
});
const connector = (fields: Partial<ObjectPipeline>): ObjectPipeline => ({
  source: 'HUBSPOT',
  last_synced_on: '2024-06-10T11:00:00',
  sync_frequency: 'DAILY',
  ...fields,
});

describe('the pipeline status chip', () => {
  it.each<[string, ObjectPipeline | undefined, [string, string, boolean] | null]>([
    ['no status at all', undefined, null],
    ['an upload with nothing run', uploaded({}), null],
    [
      'a running sync, over a failed refresh',
      connector({
        sync: { status: 'STARTED', created: EARLIER },
        refresh: { status: 'FAILURE', created: LATER, error: 'boom' },
      }),
      ['Syncing…', 'Pulling fresh data from the connector', false],
    ],
    [
      'a queued refresh after an append',
      uploaded({ refresh: { status: 'PENDING', action: 'append', created: LATER } }),
      ['Refreshing insights…', 'Refresh after append (facts, cards, 360, cohorts)', false],
    ],
    [
      'a running refresh that names no action',
      uploaded({ refresh: { status: 'STARTED', action: null, created: LATER } }),
      ['Refreshing insights…', 'Refresh after change (facts, cards, 360, cohorts)', false],
    ],
    [
      'a refresh that failed after a good sync',
      connector({
        sync: { status: 'SUCCESS', created: EARLIER },
        refresh: { status: 'FAILURE', created: LATER, error: 'Column arr is missing' },
      }),
      ['Refresh failed', 'Column arr is missing — open the Job tab to retry', true],
    ],
    [
      'a sync that failed after a good refresh, without an error text',
      connector({
        sync: { status: 'FAILURE', created: LATER, error: null },
        refresh: { status: 'SUCCESS', created: EARLIER, done: EARLIER },
      }),
      ['Sync failed', 'Failed — open the Job tab to retry', true],
    ],
    [
      'a failed refresh followed by a good sync',
      connector({
        sync: { status: 'SUCCESS', created: LATER },
        refresh: { status: 'FAILURE', created: EARLIER, error: 'boom' },
      }),
      ['Synced about 3 hours ago', 'Last synced Jun 10, 2024 11:00 AM · daily', false],
    ],
    [
      'a connector whose schedule is off',
      connector({ sync_frequency: 'OFF' }),
      ['Synced about 3 hours ago', 'Last synced Jun 10, 2024 11:00 AM', false],
    ],
    [
      'an upload refreshed 9 minutes ago',
      uploaded({ refresh: { status: 'SUCCESS', created: EARLIER, done: '2024-06-10T13:51:00' } }),
      ['Insights updated', 'Refreshed Jun 10, 2024 1:51 PM', false],
    ],
    [
      'an upload refreshed 11 minutes ago',
      uploaded({ refresh: { status: 'SUCCESS', created: EARLIER, done: '2024-06-10T13:49:00' } }),
      null,
    ],
    [
      'a connector never synced, refreshed just now',
      connector({
        last_synced_on: null,
        refresh: { status: 'SUCCESS', created: EARLIER, done: '2024-06-10T13:58:00' },
      }),
      ['Insights updated', 'Refreshed Jun 10, 2024 1:58 PM', false],
    ],
  ])('%s', (_, pipeline, expected) => {
    const chip = pipelineChip(pipeline, NOW);
    expect(chip === null ? null : [chip.label, chip.tooltip, chip.opensJobs]).toEqual(expected);
  });
});
