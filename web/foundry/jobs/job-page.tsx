import { useSearchParams } from 'react-router-dom';

import { usePageTitle } from '../../core/layout/page-title';
import { SegmentedControl } from '../../core/ui/segmented-control';
import { JobsList } from './jobs-list';
import { SchedulesList } from './schedules-list';

import '../entities/entity-screens.css';
import './jobs.css';

type JobView = 'jobs' | 'schedules';

const VIEWS: readonly { value: JobView; label: string }[] = [
  { value: 'jobs', label: 'Jobs' },
  { value: 'schedules', label: 'Schedules' },
];

/** Foundry › Job › List: the background jobs, or the schedules that start them. */
export function JobPage() {
  usePageTitle('Job', ['Foundry', 'Job', 'List']);
  const [params, setParams] = useSearchParams();
  const view: JobView = params.get('view') === 'schedules' ? 'schedules' : 'jobs';

  return (
    <section className="job-page">
      <SegmentedControl
        options={VIEWS}
        value={view}
        aria-label="Job view"
        onChange={(next) => {
          setParams(
            (current) => {
              const updated = new URLSearchParams(current);
              if (next === 'schedules') updated.set('view', 'schedules');
              else updated.delete('view');
              return updated;
            },
            { replace: true },
          );
        }}
      />
      {view === 'jobs' ? <JobsList /> : <SchedulesList />}
    </section>
  );
}
