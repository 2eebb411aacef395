import { useQuery } from '@tanstack/react-query';
import { ArrowLeft } from 'lucide-react';
import { useState } from 'react';
import { Link, useParams } from 'react-router-dom';

import { usePageTitle } from '../../../core/layout/page-title';
import { RequirePerm } from '../../../core/permissions/require-perm';
import { Badge } from '../../../core/ui/badge';
import { ErrorBox, LoadingBox } from '../../../core/ui/boxes';
import { Button } from '../../../core/ui/button';
import { KeyValueList } from '../../../core/ui/key-value-list';
import {
  entitiesQuery,
  previewHeaders,
  readDirection,
  type EntityPreview,
  type EntitySummary,
} from '../../api/entities';
import {
  seriesConfigQuery,
  seriesPreviewQuery,
  seriesQuery,
  type SeriesColumn,
  type SeriesConfigView,
  type TimeSeries,
} from '../../api/series';
import { AppendDialog } from '../../entities/dialogs/append-dialog';
import { PreviewTable } from '../../entities/dialogs/preview-dialog';
import { useExportObject } from '../../object-actions';
import { readMapping } from '../wizard/mapping';
import { configValueText, seriesObject } from '../series-object';
import {
  aggregationText,
  DEFAULT_SOURCE_TYPE,
  DIRECTION_TEXT,
  sourceFileTypeLabel,
  sourceTypeLabel,
} from '../series-texts';

import '../../entities/entity-screens.css';
import '../../entities/detail/entity-detail.css';
import '../timeseries.css';

const SERIES_LIST = '/foundry/timeseries';

/** "37+ records" from the preview's rows (at most a thousand), or "no records". */
export function recordsText(rows: number): string {
  return rows === 0 ? 'no records' : `${rows}+ records`;
}

/** The business category: the metadata's, else the record's, else generic. */
function sourceTypeOf(series: TimeSeries): string {
  for (const value of [series.metadata?.source_type, series.source_type]) {
    if (typeof value === 'string' && value !== '') return value;
  }
  return DEFAULT_SOURCE_TYPE;
}

/** "plan → Accounts; region → Accounts", or "—" without a mapping. */
export function mappingText(series: TimeSeries, entities: readonly EntitySummary[]): string {
  const { entity, pairs } = readMapping(series.entity_mapping);
  const name = entities.find((candidate) => candidate.id === entity)?.display_name ?? entity ?? '';
  const shown = pairs
    .filter((pair) => pair.sourceColumn !== '')
    .map((pair) => `${pair.sourceColumn} → ${name}`);
  return shown.length === 0 ? '—' : shown.join('; ');
}

function columnType(column: SeriesColumn): string {
  return column.date_format === 'percent' ? 'percent' : column.data_type.toLowerCase();
}

function Header({ series, previewRows }: { series: TimeSeries; previewRows: number }) {
  const subtitle = [
    series.object_name,
    aggregationText(series.aggregation_type),
    recordsText(previewRows),
  ].join(' · ');
  return (
    <header className="entity-detail__header">
      <div className="entity-detail__title">
        <h2>{series.display_name}</h2>
        <Badge tone="accent">{sourceFileTypeLabel(series.source_file_type)}</Badge>
        <Badge>{sourceTypeLabel(sourceTypeOf(series))}</Badge>
      </div>
      <p className="entity-detail__subtitle">{subtitle}</p>
    </header>
  );
}

function Fields({ columns }: { columns: readonly SeriesColumn[] }) {
  return (
    <section className="entity-detail__panel" aria-label="Fields">
      <header>
        <h3>Fields</h3>
        <p className="entity-detail__quiet">Direction is used by relevancy and scorecards</p>
      </header>
      <ul className="series-detail__fields">
        {columns.map((column) => (
          <li key={column.column_id ?? column.name}>
            <strong>{column.display_name}</strong>
            {column.is_calculated_field && <Badge tone="info">calc</Badge>}
            <span className="series-detail__muted">{columnType(column)}</span>
            <span className="series-detail__muted">
              {DIRECTION_TEXT[readDirection(column.order)]}
            </span>
          </li>
        ))}
      </ul>
    </section>
  );
}

interface DetailData {
  series: TimeSeries;
  config: SeriesConfigView;
  preview: EntityPreview;
  entities: EntitySummary[];
}

function SeriesDetail({ series, config, preview, entities }: DetailData) {
  const [appending, setAppending] = useState(false);
  const exportFile = useExportObject();
  const object = seriesObject(series);
  return (
    <>
      <Header series={series} previewRows={preview.data.length} />
      <div className="entity-detail__actions">
        <RequirePerm perm="FOUNDRY_EDIT">
          <Button
            onClick={() => {
              setAppending(true);
            }}
          >
            Append
          </Button>
        </RequirePerm>
        <Button
          loading={exportFile.isPending}
          onClick={() => {
            exportFile.mutate(object);
          }}
        >
          Export
        </Button>
        <RequirePerm perm="FOUNDRY_EDIT">
          <Link
            className="vl-button vl-button--primary vl-button--md"
            to={`/foundry/timeseries/${encodeURIComponent(series.id)}/edit`}
          >
            Edit
          </Link>
        </RequirePerm>
      </div>
      <div className="series-detail__body">
        <div className="series-detail__side">
          <section className="entity-detail__panel" aria-label="Drill Down Table">
            <h3>Drill Down Table</h3>
            <KeyValueList
              items={[
                ...config.columns.map((row) => ({
                  label: row.title,
                  value: configValueText(row.value),
                })),
                { label: 'Entity mapping', value: mappingText(series, entities) },
              ]}
            />
          </section>
          <Fields columns={series.columns} />
        </div>
        <section className="entity-detail__panel" aria-label="Data">
          <h3>Data</h3>
          <PreviewTable headers={previewHeaders(preview)} rows={preview.data} />
        </section>
      </div>
      {appending && (
        <AppendDialog
          target={object}
          onClose={() => {
            setAppending(false);
          }}
        />
      )}
    </>
  );
}

/** Foundry › Time series › Detail › <name>. */
export function SeriesDetailPage() {
  const { id = '' } = useParams();
  const series = useQuery(seriesQuery(id));
  const config = useQuery(seriesConfigQuery(id));
  const preview = useQuery(seriesPreviewQuery(id));
  const entities = useQuery(entitiesQuery());
  usePageTitle('Time series', ['Foundry', 'Time series', 'Detail', series.data?.display_name]);

  const queries = [series, config, preview, entities];
  const failed = queries.find((query) => query.isError);
  let body;
  if (failed !== undefined || (series.isSuccess && series.data === null)) {
    body = (
      <ErrorBox
        error={failed?.error ?? 'Time series not found'}
        retryLabel="Retry"
        onRetry={() => {
          for (const query of queries) if (query.isError || query === series) void query.refetch();
        }}
      />
    );
  } else if (
    series.data === undefined ||
    series.data === null ||
    config.data === undefined ||
    preview.data === undefined ||
    entities.data === undefined
  ) {
    body = <LoadingBox />;
  } else {
    body = (
      <SeriesDetail
        series={series.data}
        config={config.data}
        preview={preview.data}
        entities={entities.data}
      />
    );
  }

  return (
    <section className="entity-detail">
      <Link className="entity-detail__back" to={SERIES_LIST}>
        <ArrowLeft size={16} aria-hidden="true" />
        Time series
      </Link>
      {body}
    </section>
  );
}
