import { ChevronDown, ChevronRight, Eye, Pencil, RefreshCw, Trash2 } from 'lucide-react';
import { Link } from 'react-router-dom';

import { formatCompact } from '../../../core/format/number';
import { formatRelative } from '../../../core/format/date';
import { useCanDo } from '../../../core/permissions/permissions';
import { Button } from '../../../core/ui/button';
import type { EntitySummary } from '../../api/entities';
import { PipelineChip } from '../../pipeline/pipeline-chip';
import { useObjectPipeline } from '../../pipeline/use-object-pipeline';
import { useExportObject, useRefreshInsights, useSyncObject } from '../../object-actions';
import { entityLabel, entityObject, fromConnector } from '../entity-actions';

/** What a row asks its page to open. */
export type RowDialog = 'append' | 'clear' | 'preview' | 'delete' | 'sync-schedule' | 'watch';

export interface EntityRowProps {
  entity: EntitySummary;
  expanded: boolean;
  onToggle: () => void;
  onOpen: (dialog: RowDialog) => void;
  /** Its uses are being looked up before a delete. */
  checking: boolean;
}

const OWNER_FALLBACK = 'Vantlock';

export function EntityRow({ entity, expanded, onToggle, onOpen, checking }: EntityRowProps) {
  const canEdit = useCanDo('ENTITY_EDIT');
  const canDelete = useCanDo('ENTITY_DELETE');
  const sync = useSyncObject();
  const refresh = useRefreshInsights();
  const exportFile = useExportObject();
  // Busy while a sync or refresh of the entity runs, whoever started it.
  const { busy } = useObjectPipeline(entity.id);
  const refreshing = refresh.isPending || busy;
  const label = entityLabel(entity);
  const connector = fromConnector(entity);
  const syncLabel = `Sync from ${entity.source.type}`;

  return (
    <li className="entity-row">
      <div className="entity-row__main">
        <button
          type="button"
          className="entity-row__toggle"
          aria-expanded={expanded}
          onClick={onToggle}
        >
          {expanded ? (
            <ChevronDown size={16} aria-hidden="true" />
          ) : (
            <ChevronRight size={16} aria-hidden="true" />
          )}
          <span className="entity-row__name">{label}</span>
        </button>
        <PipelineChip objectId={entity.id} />
        <span className="entity-row__fact">
          {`Lookups: ${entity.lookup_count > 0 ? formatCompact(entity.lookup_count) : '-'}`}
        </span>
        <span className="entity-row__fact">{`Records: ${formatCompact(entity.row_count)}`}</span>
        <span className="entity-row__fact">{entity.user?.name ?? OWNER_FALLBACK}</span>
        <span className="entity-row__fact">{formatRelative(entity.modified_on)}</span>
        {/* The relevancy source badge goes here once relevancy ranks sources. */}
        <div className="entity-row__icons">
          {connector && canEdit && (
            <button
              type="button"
              className="vl-icon-button"
              aria-label={syncLabel}
              title={syncLabel}
              disabled={sync.isPending}
              onClick={() => {
                sync.mutate(entityObject(entity));
              }}
            >
              <RefreshCw size={16} aria-hidden="true" />
            </button>
          )}
          {canEdit && (
            <Link
              className="vl-icon-button"
              aria-label="Edit"
              title="Edit"
              to={`/foundry/entities/${encodeURIComponent(entity.id)}/edit`}
            >
              <Pencil size={16} aria-hidden="true" />
            </Link>
          )}
          <button
            type="button"
            className="vl-icon-button"
            aria-label="View data"
            title="View data"
            onClick={() => {
              onOpen('preview');
            }}
          >
            <Eye size={16} aria-hidden="true" />
          </button>
          {canDelete && (
            <button
              type="button"
              className="vl-icon-button"
              aria-label="Delete"
              title="Delete"
              disabled={checking}
              onClick={() => {
                onOpen('delete');
              }}
            >
              <Trash2 size={16} aria-hidden="true" />
            </button>
          )}
        </div>
      </div>
      {expanded && (
        <div className="entity-row__actions" role="group" aria-label={`Actions for ${label}`}>
          {canEdit && (
            <>
              <Button
                size="sm"
                onClick={() => {
                  onOpen('append');
                }}
              >
                Append Data
              </Button>
              <Button
                size="sm"
                disabled={refreshing}
                onClick={() => {
                  refresh.mutate(entityObject(entity));
                }}
              >
                {refreshing ? 'Refreshing…' : 'Refresh insights'}
              </Button>
              {connector ? (
                <Button
                  size="sm"
                  onClick={() => {
                    onOpen('sync-schedule');
                  }}
                >
                  Sync schedule
                </Button>
              ) : (
                <Button
                  size="sm"
                  onClick={() => {
                    onOpen('watch');
                  }}
                >
                  Watch a folder / database
                </Button>
              )}
            </>
          )}
          <Button
            size="sm"
            loading={exportFile.isPending}
            onClick={() => {
              exportFile.mutate(entityObject(entity));
            }}
          >
            Export
          </Button>
          {canDelete && (
            <Button
              size="sm"
              disabled={entity.row_count === 0}
              onClick={() => {
                onOpen('clear');
              }}
            >
              Clear Data
            </Button>
          )}
          <Link
            className="vl-button vl-button--ghost vl-button--sm"
            to={`/foundry/entities/${encodeURIComponent(entity.id)}`}
          >
            Details
          </Link>
        </div>
      )}
    </li>
  );
}
