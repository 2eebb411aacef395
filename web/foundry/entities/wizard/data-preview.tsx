import { useQuery } from '@tanstack/react-query';

import { formatPercent, MISSING } from '../../../core/format/number';
import { EmptyState, ErrorBox, LoadingBox } from '../../../core/ui/boxes';
import { Dialog } from '../../../core/ui/dialog';
import { PagePager } from '../../../core/ui/page-pager';
import { useLocalPaging } from '../../../core/ui/use-local-paging';
import { entityPreviewQuery, type EntityPreview } from '../../api/entities';
import { columnNames, uploadedFileQuery, type UploadedFile } from '../../import/api/uploaded-file';
import { TYPE_LABELS, type WorkingColumn } from './working-column';

export interface PreviewColumn {
  label: string;
  /** Shown under the label; "percent" also formats the values. */
  type: string;
}

function cellText(value: unknown, type: string): string {
  if (value === null || value === undefined || value === '') return MISSING;
  if (
    type.toLowerCase() === 'percent' &&
    (typeof value === 'number' || typeof value === 'string')
  ) {
    return formatPercent(value);
  }
  if (typeof value === 'string') return value;
  if (typeof value === 'number' || typeof value === 'boolean') return String(value);
  return JSON.stringify(value);
}

export interface PreviewTableProps {
  columns: readonly PreviewColumn[];
  rows: readonly (readonly unknown[])[];
  pageSize: number;
}

/** Rows in pages, each column headed by its name with its type below. */
export function PreviewTable({ columns, rows, pageSize }: PreviewTableProps) {
  const paging = useLocalPaging(rows, pageSize);
  if (rows.length === 0) return <EmptyState title="No records." message="" />;
  return (
    <>
      <div className="entity-wizard__scroll">
        <table className="entity-wizard__table entity-wizard__table--data">
          <thead>
            <tr>
              {columns.map((column, index) => (
                // Display names may repeat while the mapping is being fixed.
                <th key={index} scope="col">
                  <span className="entity-wizard__name">{column.label}</span>
                  <span className="entity-wizard__type">{column.type}</span>
                </th>
              ))}
            </tr>
          </thead>
          <tbody>
            {paging.pageItems.map((row, rowIndex) => (
              // Rows are positional: their order is the source's and never changes here.
              <tr key={rowIndex}>
                {columns.map((column, index) => (
                  <td key={index}>{cellText(row[index], column.type)}</td>
                ))}
              </tr>
            ))}
          </tbody>
        </table>
      </div>
      {paging.pageCount > 1 && (
        <PagePager page={paging.page} pageCount={paging.pageCount} onChange={paging.setPage} />
      )}
    </>
  );
}

/** The file's rows under the entity's display names, for the file columns the entity keeps. */
function fileTable(file: UploadedFile, columns: readonly WorkingColumn[]) {
  const headers = columnNames(file);
  const kept = columns
    .filter((column) => !column.isCalculated)
    .map((column) => ({ column, at: headers.indexOf(column.name) }))
    .filter(({ at }) => at >= 0);
  return {
    columns: kept.map(({ column }) => ({
      label: column.displayName.trim(),
      type: TYPE_LABELS[column.type],
    })),
    rows: (file.data ?? []).map((row) => kept.map(({ at }) => row[at])),
  };
}

function entityTable(preview: EntityPreview) {
  const types = preview.columns ?? {};
  const headers = preview.headers ?? Object.keys(types);
  return {
    columns: headers.map((header) => ({
      label: header,
      type: Object.hasOwn(types, header) ? (types[header] ?? '') : '',
    })),
    rows: preview.data,
  };
}

const WIZARD_PAGE = 8;

/** The rows the entity will hold, read from the file as the server stored it. */
export function FileDataPreview({
  file,
  columns,
}: {
  file: UploadedFile;
  columns: readonly WorkingColumn[];
}) {
  const stored = useQuery(uploadedFileQuery(file.id));
  // The upload's own first rows stand in until the fuller read arrives (or when it fails).
  const table = fileTable(stored.data ?? file, columns);
  if (stored.isPending && (file.data ?? []).length === 0) return <LoadingBox />;
  return <PreviewTable {...table} pageSize={WIZARD_PAGE} />;
}

function EntityRows({ entityId, pageSize }: { entityId: string; pageSize: number }) {
  const preview = useQuery(entityPreviewQuery(entityId));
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
  return <PreviewTable {...entityTable(preview.data)} pageSize={pageSize} />;
}

/** The rows the entity holds now. */
export function EntityDataPreview({ entityId }: { entityId: string }) {
  return <EntityRows entityId={entityId} pageSize={WIZARD_PAGE} />;
}

export function EntityPreviewDialog({
  entityId,
  title,
  onClose,
}: {
  entityId: string;
  title: string;
  onClose: () => void;
}) {
  return (
    <Dialog open size="xl" onClose={onClose} title={title}>
      <EntityRows entityId={entityId} pageSize={10} />
    </Dialog>
  );
}
