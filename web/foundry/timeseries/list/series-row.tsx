import { ChevronDown, ChevronRight, Eye, FileText, Pencil, RefreshCw, Trash2 } from 'lucide-react';
import type { ReactNode } from 'react';
import { Link } from 'react-router-dom';

import { formatDateTime, formatRelative } from '../../../core/format/date';
import { formatCompact } from '../../../core/format/number';
import { useCanDo } from '../../../core/permissions/permissions';
import { Badge } from '../../../core/ui/badge';
import { Button } from '../../../core/ui/button';
import type { TimeSeries } from '../../api/series';
import { useExportObject, useRefreshInsights, useSyncObject } from '../../object-actions';
import { PipelineChip } from '../../pipeline/pipeline-chip';
import { useObjectPipeline } from '../../pipeline/use-object-pipeline';
import { seriesObject } from '../series-object';
import {
  creatorName,
  fromConnector,
  seriesCategory,
  seriesSourceType,
  trainingBadge,
} from '../series-texts';

/** What a row asks its page to open. */
export type SeriesRowDialog =
  'append' | 'clear' | 'config' | 'delete' | 'preview' | 'sync-schedule' | 'watch';

export interface SeriesRowProps {
  series: TimeSeries;
  expanded: boolean;
  onToggle: () => void;
  onOpen: (dialog: SeriesRowDialog) => void;
}

/** "Monthly usage (monthly_usage) · metric · 1.2K records" */
function nameTooltip(series: TimeSeries): string {
  const category = seriesCategory(series).toLowerCase();
  return `${series.display_name} (${series.object_name}) · ${category} · ${formatCompact(series.records_count)} records`;
}

function IconButton({
  label,
  icon,
  disabled = false,
  onClick,
}: {
  label: string;
  icon: ReactNode;
  disabled?: boolean;
  onClick: () => void;
}) {
  return (
    <button
      type="button"
      className="vl-icon-button"
      aria-label={label}
      title={label}
      disabled={disabled}
      onClick={onClick}
    >
      {icon}
    </button>
  );
}

export function SeriesRow({ series, expanded, onToggle, onOpen }: SeriesRowProps) {
  const canEdit = useCanDo('FOUNDRY_EDIT');
  const canDelete = useCanDo('FOUNDRY_DELETE');
  const sync = useSyncObject();
  const refresh = useRefreshInsights();
  const exportFile = useExportObject();
  // Busy while a sync or refresh of the series runs, whoever started it.
  const { pipeline, busy } = useObjectPipeline(series.id);
  const refreshing = refresh.isPending || busy;
  const connector = fromConnector(series);
  const object = seriesObject(series);
  const training = trainingBadge(series.training_status, pipeline?.training_status);
  const changed = series.modified_on ?? series.created_on;
  const id = encodeURIComponent(series.id);
  const syncLabel = `Sync from ${seriesSourceType(series)}`;

  return (
    <li className="entity-row">
      <div className="entity-row__main">
        <div className="series-row__name">
          <button
            type="button"
            className="entity-row__toggle"
            aria-expanded={expanded}
            title={nameTooltip(series)}
            onClick={onToggle}
          >
            {expanded ? (
              <ChevronDown size={16} aria-hidden="true" />
            ) : (
              <ChevronRight size={16} aria-hidden="true" />
            )}
            <span className="entity-row__name">{series.display_name}</span>
          </button>
          <PipelineChip objectId={series.id} />
        </div>
        <span className="entity-row__fact">{creatorName(series)}</span>
        <span className="entity-row__fact" title={formatDateTime(changed)}>
          {formatRelative(changed)}
        </span>
        <Badge tone={training.tone}>{training.label}</Badge>
        <IconButton
          label="View data"
          icon={<Eye size={16} aria-hidden="true" />}
          onClick={() => {
            onOpen('preview');
          }}
        />
        {/* The relevancy source badge goes here once relevancy ranks sources. */}
        <div className="entity-row__icons">
          {connector && canEdit && (
            <IconButton
              label={syncLabel}
              icon={
                <RefreshCw
                  size={16}
                  aria-hidden="true"
                  className={sync.isPending ? 'vl-spinner' : undefined}
                />
              }
              disabled={sync.isPending}
              onClick={() => {
                sync.mutate(object);
              }}
            />
          )}
          {canEdit && (
            <Link
              className="vl-icon-button"
              aria-label="Edit"
              title="Edit"
              to={`/foundry/timeseries/${id}/edit`}
            >
              <Pencil size={16} aria-hidden="true" />
            </Link>
          )}
          <Link
            className="vl-icon-button"
            aria-label="Details"
            title="Details"
            to={`/foundry/timeseries/${id}`}
          >
            <FileText size={16} aria-hidden="true" />
          </Link>
          {canDelete && (
            <IconButton
              label="Delete"
              icon={<Trash2 size={16} aria-hidden="true" />}
              onClick={() => {
                onOpen('delete');
              }}
            />
          )}
        </div>
      </div>
      {expanded && (
        <div
          className="entity-row__actions"
          role="group"
          aria-label={`Actions for ${series.display_name}`}
        >
          {canEdit && (
            <>
              <Button
                size="sm"
                onClick={() => {
                  onOpen('append');
                }}
              >
                Append
              </Button>
              <Button
                size="sm"
                disabled={refreshing}
                onClick={() => {
                  refresh.mutate(object);
                }}
              >
                {refreshing ? 'Refreshing…' : 'Refresh insights'}
              </Button>
              <Button
                size="sm"
                onClick={() => {
                  onOpen(connector ? 'sync-schedule' : 'watch');
                }}
              >
                {connector ? 'Sync schedule' : 'Watch a folder / database'}
              </Button>
            </>
          )}
          <Button
            size="sm"
            onClick={() => {
              onOpen('config');
            }}
          >
            View Config
          </Button>
          {canDelete && (
            <Button
              size="sm"
              disabled={series.records_count === 0}
              onClick={() => {
                onOpen('clear');
              }}
            >
              Clear
            </Button>
          )}
          <Button
            size="sm"
            loading={exportFile.isPending}
            onClick={() => {
              exportFile.mutate(object);
            }}
          >
            Export
          </Button>
        </div>
      )}
    </li>
  );
}
