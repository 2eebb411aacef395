import { useQuery, type UseQueryResult } from '@tanstack/react-query';
import { ArrowDown, ArrowUp } from 'lucide-react';
import { useState } from 'react';

import { formatCount } from '../../../core/format/number';
import { ErrorBox, LoadingBox } from '../../../core/ui/boxes';
import { Dialog } from '../../../core/ui/dialog';
import { PagePager } from '../../../core/ui/page-pager';
import { useLocalPaging } from '../../../core/ui/use-local-paging';
import { entityPreviewQuery, previewHeaders, type EntityPreview } from '../../api/entities';
import { nextSort, sortRows, type PreviewSort } from './preview-sort';

import '../entity-screens.css';

const PAGE_SIZE = 10;

function cellText(value: unknown): string {
  if (value === null || value === undefined) return 'null';
  if (typeof value === 'string') return value;
  if (typeof value === 'number' || typeof value === 'boolean') return String(value);
  return JSON.stringify(value);
}

const ARIA_SORT = { asc: 'ascending', desc: 'descending' } as const;

/** Rows in a sortable table, ten to a page. */
export function PreviewTable({
  headers,
  rows,
}: {
  headers: readonly string[];
  rows: readonly unknown[][];
}) {
  const [sort, setSort] = useState<PreviewSort | null>(null);
  const sorted = sortRows(rows, sort);
  const paging = useLocalPaging(sorted, PAGE_SIZE);

  return (
    <div className="entity-preview">
      <p className="entity-preview__size">
        {`${formatCount(rows.length)} rows · ${formatCount(headers.length)} columns`}
      </p>
      {rows.length === 0 ? (
        <p className="entity-preview__empty">No records.</p>
      ) : (
        <div className="entity-table__scroll">
          <table className="entity-table">
            <thead>
              <tr>
                {headers.map((header, column) => {
                  const direction = sort?.column === column ? sort.direction : null;
                  return (
                    <th
                      key={header}
                      scope="col"
                      aria-sort={direction === null ? undefined : ARIA_SORT[direction]}
                    >
                      <button
                        type="button"
                        className="entity-table__sort"
                        onClick={() => {
                          setSort((current) => nextSort(current, column));
                          paging.setPage(1);
                        }}
                      >
                        {header}
                        {direction === 'asc' && <ArrowUp size={12} aria-hidden="true" />}
                        {direction === 'desc' && <ArrowDown size={12} aria-hidden="true" />}
                      </button>
                    </th>
                  );
                })}
              </tr>
            </thead>
            <tbody>
              {paging.pageItems.map((row, index) => (
                // Rows have no identity of their own here; their place on the page is their key.
                <tr key={index}>
                  {headers.map((header, column) => (
                    <td key={header}>{cellText(row[column])}</td>
                  ))}
                </tr>
              ))}
            </tbody>
          </table>
        </div>
      )}
      {paging.pageCount > 1 && (
        <PagePager page={paging.page} pageCount={paging.pageCount} onChange={paging.setPage} />
      )}
    </div>
  );
}

export interface PreviewDialogProps {
  title?: string;
  headers: readonly string[];
  rows: readonly unknown[][];
  onClose: () => void;
}

/** A file's or an entity's rows, to look through before or after loading. */
export function PreviewDialog({ title = 'Preview', headers, rows, onClose }: PreviewDialogProps) {
  return (
    <Dialog open onClose={onClose} size="xl" title={title}>
      <PreviewTable headers={headers} rows={rows} />
    </Dialog>
  );
}

const ENTITY_PREVIEW_ROWS = 1000;

/** A stored object's rows as they load: the loading box, the error with a retry, or the table. */
export function PreviewResult({ preview }: { preview: UseQueryResult<EntityPreview> }) {
  if (preview.isPending) return <LoadingBox />;
  if (preview.isError) {
    return (
      <ErrorBox
        error={preview.error}
        onRetry={() => {
          void preview.refetch();
        }}
      />
    );
  }
  return <PreviewTable headers={previewHeaders(preview.data)} rows={preview.data.data} />;
}

/** The first thousand records of an entity. */
export function EntityPreviewDialog({
  entityId,
  title,
  onClose,
}: {
  entityId: string;
  title: string;
  onClose: () => void;
}) {
  const preview = useQuery(entityPreviewQuery(entityId, ENTITY_PREVIEW_ROWS));
  return (
    <Dialog open onClose={onClose} size="xl" title={title}>
      <PreviewResult preview={preview} />
    </Dialog>
  );
}
