import { useQuery } from '@tanstack/react-query';
import { Link, useParams } from 'react-router-dom';

import { usePageTitle } from '../../../core/layout/page-title';
import { useCanDo } from '../../../core/permissions/permissions';
import { RequirePerm } from '../../../core/permissions/require-perm';
import { EmptyState, ErrorBox, LoadingBox } from '../../../core/ui/boxes';
import { seriesQuery, type TimeSeries } from '../../api/series';
import { draftOf, newDraft } from './series-draft';
import { SeriesWizard } from './series-wizard';
import { SERIES_LIST } from './use-submit-series';

const CREATE_RIGHT = 'FOUNDRY_CREATE';
const EDIT_RIGHT = 'FOUNDRY_EDIT';
const PAGE_TITLE = 'Time series';

/** What a user without the right sees instead of the wizard. */
function CantChangeSeries({ code }: { code: string }) {
  return (
    <EmptyState
      title="You can't change this time series"
      message={`Your role doesn't allow this (${code}). Ask an admin to grant it in Manage → Users → Manage Permissions.`}
      action={
        <Link className="vl-button vl-button--default vl-button--md" to={SERIES_LIST}>
          Back
        </Link>
      }
    />
  );
}

/** Foundry › Time series › Create. */
export function NewSeriesPage() {
  usePageTitle(PAGE_TITLE, ['Foundry', 'Time series', 'Create']);
  return (
    <RequirePerm perm={CREATE_RIGHT} fallback={<CantChangeSeries code={CREATE_RIGHT} />}>
      <SeriesWizard initial={newDraft()} />
    </RequirePerm>
  );
}

/** A record to edit; an empty answer is no series at all. */
function isSeries(data: unknown): data is TimeSeries {
  return typeof data === 'object' && data !== null && Array.isArray((data as TimeSeries).columns);
}

/** Foundry › Time series › Edit › <name>. */
export function EditSeriesPage() {
  const { id = '' } = useParams();
  const allowed = useCanDo(EDIT_RIGHT);
  const series = useQuery({ ...seriesQuery(id), enabled: allowed });
  const data: unknown = series.data;
  const found = isSeries(data) ? data : null;
  usePageTitle(PAGE_TITLE, ['Foundry', 'Time series', 'Edit', found?.display_name]);

  if (!allowed) return <CantChangeSeries code={EDIT_RIGHT} />;
  // Read once per series: later reads do not reset the editing, another id starts again.
  if (found !== null) return <SeriesWizard key={id} initial={draftOf(found)} />;
  if (series.isPending) return <LoadingBox />;
  return (
    <ErrorBox
      error={series.isError ? series.error : 'Time series not found'}
      onRetry={() => {
        void series.refetch();
      }}
    />
  );
}
