import { useQuery } from '@tanstack/react-query';
import { useParams } from 'react-router-dom';

import { usePageTitle } from '../../../core/layout/page-title';
import { useCanDo } from '../../../core/permissions/permissions';
import { RequirePerm } from '../../../core/permissions/require-perm';
import { ErrorBox, LoadingBox } from '../../../core/ui/boxes';
import { seriesQuery, type TimeSeries } from '../../api/series';
import { CantChange } from '../../cant-change';
import { draftOf, newDraft } from './series-draft';
import { SeriesWizard } from './series-wizard';
import { SERIES_LIST } from './use-submit-series';

const CREATE_RIGHT = 'FOUNDRY_CREATE';
const EDIT_RIGHT = 'FOUNDRY_EDIT';
const PAGE_TITLE = 'Time series';

function CantChangeSeries({ code }: { code: string }) {
  return <CantChange what="time series" code={code} back={SERIES_LIST} />;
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
