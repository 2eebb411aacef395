import { useQuery } from '@tanstack/react-query';
import { Plus } from 'lucide-react';
import { useState } from 'react';
import { Link } from 'react-router-dom';

import { usePageTitle } from '../../../core/layout/page-title';
import { RequirePerm } from '../../../core/permissions/require-perm';
import { EmptyState, ErrorBox, LoadingBox } from '../../../core/ui/boxes';
import { PagePager } from '../../../core/ui/page-pager';
import { SearchBox } from '../../../core/ui/search-box';
import { useSettledSearch } from '../../../core/ui/use-settled-search';
import { SERIES_PAGE_SIZE, seriesPageQuery, type TimeSeries } from '../../api/series';
import { AppendDialog } from '../../entities/dialogs/append-dialog';
import { SyncScheduleDialog } from '../../pipeline/sync-schedule';
import { WatchDialog } from '../../pipeline/watch-dialog';
import { SeriesPreviewDialog } from '../series-preview-dialog';
import { seriesObject } from '../series-object';
import { seriesSourceType } from '../series-texts';
import { ClearSeriesDialog, ConfigDialog, DeleteSeriesDialog } from './series-dialogs';
import { SeriesRow, type SeriesRowDialog } from './series-row';

import '../../entities/entity-screens.css';
import '../../entities/list/entity-list.css';
import '../timeseries.css';

const SEARCH_PAUSE_MS = 250;
const NEW_SERIES = '/foundry/timeseries/new';

function AddFileLink() {
  return (
    <RequirePerm perm="FOUNDRY_CREATE">
      <Link className="vl-button vl-button--primary vl-button--md" to={NEW_SERIES}>
        <Plus size={16} aria-hidden="true" />
        Add File
      </Link>
    </RequirePerm>
  );
}

type OpenDialog = { dialog: SeriesRowDialog; series: TimeSeries } | null;

function RowDialogs({ open, onClose }: { open: OpenDialog; onClose: () => void }) {
  if (open === null) return null;
  const { dialog, series } = open;
  const name = series.display_name;
  switch (dialog) {
    case 'append':
      return <AppendDialog target={seriesObject(series)} onClose={onClose} />;
    case 'clear':
      return <ClearSeriesDialog series={series} onClose={onClose} />;
    case 'config':
      return <ConfigDialog series={series} onClose={onClose} />;
    case 'delete':
      return <DeleteSeriesDialog series={series} onClose={onClose} />;
    case 'preview':
      return <SeriesPreviewDialog seriesId={series.id} title={name} onClose={onClose} />;
    case 'sync-schedule':
      return (
        <SyncScheduleDialog
          kind="foundry"
          id={series.id}
          name={name}
          sourceType={seriesSourceType(series)}
          onClose={onClose}
        />
      );
    case 'watch':
      return <WatchDialog kind="foundry" id={series.id} name={name} onClose={onClose} />;
  }
}

/** The number of pages the server's count makes, hidden series included; at least one. */
export function pageCount(count: number): number {
  return Math.max(1, Math.ceil(count / SERIES_PAGE_SIZE));
}

/** Foundry › Time series › List. */
export function SeriesListPage() {
  usePageTitle('Time series', ['Foundry', 'Time series', 'List']);
  const [page, setPage] = useState(1);
  const { typed, setTyped, search } = useSettledSearch(SEARCH_PAUSE_MS, () => {
    setPage(1);
  });
  const list = useQuery(seriesPageQuery(search, page));
  const [expanded, setExpanded] = useState<ReadonlySet<string>>(new Set());
  const [open, setOpen] = useState<OpenDialog>(null);

  const toggle = (id: string) => {
    setExpanded((was) => {
      const next = new Set(was);
      if (!next.delete(id)) next.add(id);
      return next;
    });
  };

  let body;
  if (list.isPending) body = <LoadingBox />;
  else if (list.isError) {
    body = (
      <ErrorBox
        error={list.error}
        onRetry={() => {
          void list.refetch();
        }}
      />
    );
  } else {
    // Hidden series (such as an entity's snapshot history) are never listed.
    const shown = list.data.results.filter((series) => series.is_hidden !== true);
    body =
      shown.length === 0 ? (
        <EmptyState
          title={search === '' ? 'No time series yet' : 'No time series match your search'}
          message="Upload monthly usage, support tickets, NPS responses or outcomes and map them to an entity."
          {...(search === '' ? { action: <AddFileLink /> } : {})}
        />
      ) : (
        <>
          <ul
            className={
              list.isPlaceholderData
                ? 'entity-list series-list is-stale'
                : 'entity-list series-list'
            }
            aria-label="Time series"
            aria-busy={list.isPlaceholderData || undefined}
          >
            {shown.map((series) => (
              <SeriesRow
                key={series.id}
                series={series}
                expanded={expanded.has(series.id)}
                onToggle={() => {
                  toggle(series.id);
                }}
                onOpen={(dialog) => {
                  setOpen({ dialog, series });
                }}
              />
            ))}
          </ul>
          <div className="series-list__pager">
            <PagePager page={page} pageCount={pageCount(list.data.count)} onChange={setPage} />
          </div>
        </>
      );
  }

  return (
    <section className="entity-list-page">
      <div className="entity-list-page__toolbar" role="group" aria-label="Time series tools">
        <SearchBox value={typed} onChange={setTyped} width={280} label="Search time series" />
        <div className="entity-list-page__actions">
          <AddFileLink />
        </div>
      </div>
      {body}
      <RowDialogs
        open={open}
        onClose={() => {
          setOpen(null);
        }}
      />
    </section>
  );
}
