// What the small status chip beside an entity or time series says about its background work.
import { formatDateTime, formatRelative, parseDate } from '../../core/format/date';
import { isFailed, isRunning } from '../api/jobs';
import type { ObjectPipeline, RefreshRun, SyncRun } from '../api/pipeline';

export type ChipTone = 'info' | 'danger' | 'success' | 'neutral';

export interface PipelineChipState {
  label: string;
  tooltip: string;
  tone: ChipTone;
  /** The chip leads to the Job page, where the failed run can be retried. */
  opensJobs: boolean;
}

const USER_SOURCE = 'USER';
// A finished refresh is worth a mention for a short while only.
const RECENT_REFRESH_MS = 10 * 60 * 1000;

/** The later of the two runs by their creation text; a tie goes to the refresh, which follows syncs. */
function latestRun(
  sync: SyncRun | null | undefined,
  refresh: RefreshRun | null | undefined,
): { kind: 'sync' | 'refresh'; run: SyncRun } | null {
  if (sync === null || sync === undefined) {
    return refresh === null || refresh === undefined ? null : { kind: 'refresh', run: refresh };
  }
  if (refresh === null || refresh === undefined) return { kind: 'sync', run: sync };
  return (sync.created ?? '') > (refresh.created ?? '')
    ? { kind: 'sync', run: sync }
    : { kind: 'refresh', run: refresh };
}

function nonEmpty(text: string | null | undefined): string | null {
  return text === null || text === undefined || text.trim() === '' ? null : text;
}

/** The chip of an object seen at `now`, or null when there is nothing worth saying. */
export function pipelineChip(
  pipeline: ObjectPipeline | null | undefined,
  now: Date = new Date(),
): PipelineChipState | null {
  if (pipeline === null || pipeline === undefined) return null;
  const { sync, refresh } = pipeline;

  if (isRunning(sync?.status)) {
    return {
      label: 'Syncing…',
      tooltip: 'Pulling fresh data from the connector',
      tone: 'info',
      opensJobs: false,
    };
  }
  if (isRunning(refresh?.status)) {
    return {
      label: 'Refreshing insights…',
      tooltip: `Refresh after ${nonEmpty(refresh?.action) ?? 'change'} (facts, cards, 360, cohorts)`,
      tone: 'info',
      opensJobs: false,
    };
  }

  const latest = latestRun(sync, refresh);
  if (latest !== null && isFailed(latest.run.status)) {
    return {
      label: latest.kind === 'sync' ? 'Sync failed' : 'Refresh failed',
      tooltip: `${nonEmpty(latest.run.error) ?? 'Failed'} — open the Job tab to retry`,
      tone: 'danger',
      opensJobs: true,
    };
  }

  const fromConnector = (pipeline.source ?? USER_SOURCE) !== USER_SOURCE;
  if (fromConnector && parseDate(pipeline.last_synced_on) !== null) {
    const frequency = pipeline.sync_frequency ?? 'OFF';
    return {
      label: `Synced ${formatRelative(pipeline.last_synced_on, now)}`,
      tooltip: `Last synced ${formatDateTime(pipeline.last_synced_on)}${
        frequency === 'OFF' ? '' : ` · ${frequency.toLowerCase()}`
      }`,
      tone: 'neutral',
      opensJobs: false,
    };
  }

  const done = parseDate(refresh?.done);
  if (
    refresh?.status === 'SUCCESS' &&
    done !== null &&
    now.getTime() - done.getTime() < RECENT_REFRESH_MS
  ) {
    return {
      label: 'Insights updated',
      tooltip: `Refreshed ${formatDateTime(done)}`,
      tone: 'success',
      opensJobs: false,
    };
  }
  return null;
}
