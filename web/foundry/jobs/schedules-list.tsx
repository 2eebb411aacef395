import { useMutation, useQuery, useQueryClient } from '@tanstack/react-query';

import { formatDateTime, formatRelative, parseDate } from '../../core/format/date';
import { useIsViewOnly } from '../../core/permissions/permissions';
import { EmptyState, ErrorBox, errorMessage, LoadingBox } from '../../core/ui/boxes';
import { Button } from '../../core/ui/button';
import { StatusText } from '../../core/ui/status-text';
import { Switch } from '../../core/ui/switch';
import { toast } from '../../core/ui/ui-store';
import {
  isRunning,
  runSchedule,
  schedulesQuery,
  setScheduleEnabled,
  type Schedule,
  type ScheduleList,
} from '../api/jobs';
import { foundryKeys } from '../api/keys';
import { intervalText, nextRunText } from './schedule-texts';

function nextRun(schedule: Schedule, now: Date) {
  if (!schedule.enabled) return 'Paused';
  const next = parseDate(schedule.next_run);
  if (next === null) return '—';
  return <span title={formatDateTime(next)}>{nextRunText(next, now)}</span>;
}

function lastRun(schedule: Schedule) {
  if (parseDate(schedule.last_run) === null) return 'Never';
  return (
    <span className="jobs-last-run">
      <span title={formatDateTime(schedule.last_run)}>{formatRelative(schedule.last_run)}</span>
      <StatusText status={schedule.last_status} />
    </span>
  );
}

interface ScheduleRowProps {
  schedule: Schedule;
  now: Date;
  mayChange: boolean;
}

function ScheduleRow({ schedule, now, mayChange }: ScheduleRowProps) {
  const queryClient = useQueryClient();
  const toggle = useMutation({
    mutationFn: (enabled: boolean) => setScheduleEnabled(schedule.name, enabled),
    onSuccess: (answer, enabled) => {
      queryClient.setQueryData<ScheduleList>(foundryKeys.schedules(), (list) =>
        list === undefined ? list : { ...list, results: answer.results },
      );
      toast.success(enabled ? 'Schedule enabled' : 'Schedule paused');
    },
    onError: (error) => {
      toast.error('Could not change the schedule', errorMessage(error));
    },
  });
  const run = useMutation({
    mutationFn: () => runSchedule(schedule.name),
    onSuccess: () => {
      toast.success('Job started', 'Follow it on the Jobs list.');
      for (const queryKey of [foundryKeys.schedules(), foundryKeys.jobs()]) {
        void queryClient.invalidateQueries({ queryKey });
      }
    },
    onError: (error) => {
      toast.error('Could not start the job', errorMessage(error));
    },
  });
  const description = schedule.description ?? '';

  return (
    <tr>
      <td>
        <span className="jobs-task">{description === '' ? schedule.name : description}</span>
        <span className="jobs-raw">{schedule.name}</span>
      </td>
      <td>{intervalText(schedule.every_seconds)}</td>
      <td>
        {mayChange ? (
          <Switch
            checked={schedule.enabled}
            disabled={toggle.isPending}
            aria-label={`Enabled: ${schedule.name}`}
            onChange={(enabled) => {
              toggle.mutate(enabled);
            }}
          />
        ) : schedule.enabled ? (
          'On'
        ) : (
          'Paused'
        )}
      </td>
      <td>{lastRun(schedule)}</td>
      <td>{nextRun(schedule, now)}</td>
      <td>
        {mayChange && (
          <Button
            size="sm"
            loading={run.isPending}
            disabled={isRunning(schedule.last_status)}
            onClick={() => {
              run.mutate();
            }}
          >
            Run now
          </Button>
        )}
      </td>
    </tr>
  );
}

/** The periodic jobs the server registers, with their period and their next run. */
export function SchedulesList() {
  const viewOnly = useIsViewOnly();
  const schedules = useQuery(schedulesQuery());

  if (schedules.isPending) return <LoadingBox />;
  if (schedules.isError) {
    return (
      <ErrorBox
        error={schedules.error}
        onRetry={() => {
          void schedules.refetch();
        }}
      />
    );
  }
  const { running, results } = schedules.data;
  // Seen from the latest read, so the texts move with each poll.
  const now = new Date(schedules.dataUpdatedAt);
  return (
    <div className="jobs-list">
      {!running && (
        <p className="jobs-warning" role="status">
          The background scheduler is not running in this process; schedules won&apos;t fire until
          the local server is restarted.
        </p>
      )}
      {results.length === 0 ? (
        <EmptyState title="No schedules" message="No periodic jobs are registered." />
      ) : (
        <div className="entity-table__scroll">
          <table className="entity-table jobs-table" aria-label="Schedules">
            <thead>
              <tr>
                <th scope="col">Schedule</th>
                <th scope="col">Runs</th>
                <th scope="col">Enabled</th>
                <th scope="col">Last run</th>
                <th scope="col">Next run</th>
                <th scope="col">Actions</th>
              </tr>
            </thead>
            <tbody>
              {results.map((schedule) => (
                <ScheduleRow
                  key={schedule.name}
                  schedule={schedule}
                  now={now}
                  mayChange={!viewOnly}
                />
              ))}
            </tbody>
          </table>
        </div>
      )}
    </div>
  );
}
