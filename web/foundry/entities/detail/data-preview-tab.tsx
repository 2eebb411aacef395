import { useQuery } from '@tanstack/react-query';
import { RefreshCw } from 'lucide-react';
import { useState } from 'react';

import { formatPercent, MISSING } from '../../../core/format/number';
import { ErrorBox, LoadingBox } from '../../../core/ui/boxes';
import { Button } from '../../../core/ui/button';
import { Dialog } from '../../../core/ui/dialog';
import { entityPreviewQuery, previewHeaders } from '../../api/entities';

const PREVIEW_ROWS = 10;
// Longer texts are cut in the table and read in full in a dialog.
const SHORT_TEXT = 80;

interface Reading {
  column: string;
  text: string;
}

function isNumeric(type: string | undefined): boolean {
  return type === 'NUMBER' || type === 'PERCENT';
}

function Cell({
  value,
  type,
  column,
  onRead,
}: {
  value: unknown;
  type: string | undefined;
  column: string;
  onRead: (reading: Reading) => void;
}) {
  if (value === null || value === undefined || value === '') return <>{MISSING}</>;
  if (type === 'PERCENT' && (typeof value === 'number' || typeof value === 'string')) {
    return <>{formatPercent(value)}</>;
  }
  const text = typeof value === 'string' ? value : JSON.stringify(value);
  if (text.length <= SHORT_TEXT) return <>{text}</>;
  return (
    <>
      {`${text.slice(0, SHORT_TEXT)}…`}{' '}
      <Button
        size="sm"
        variant="link"
        aria-label={`Read all of ${column}`}
        onClick={() => {
          onRead({ column, text });
        }}
      >
        Read
      </Button>
    </>
  );
}

/** The entity's first records, as stored. */
export function DataPreviewTab({ entityId }: { entityId: string }) {
  const preview = useQuery(entityPreviewQuery(entityId, PREVIEW_ROWS));
  const [reading, setReading] = useState<Reading | null>(null);

  let body;
  if (preview.isPending) body = <LoadingBox />;
  else if (preview.isError) {
    body = (
      <ErrorBox
        error={preview.error}
        onRetry={() => {
          void preview.refetch();
        }}
      />
    );
  } else if (preview.data.data.length === 0) {
    body = <p className="entity-detail__quiet">No records loaded yet.</p>;
  } else {
    const headers = previewHeaders(preview.data);
    const types = preview.data.columns ?? {};
    body = (
      <div className="entity-table__scroll">
        <table className="entity-table">
          <thead>
            <tr>
              {headers.map((header) => (
                <th
                  key={header}
                  scope="col"
                  className={isNumeric(types[header]) ? 'is-number' : undefined}
                >
                  {header}
                  <span className="entity-table__type">{types[header] ?? ''}</span>
                </th>
              ))}
            </tr>
          </thead>
          <tbody>
            {preview.data.data.map((row, index) => (
              // The server's order is the only identity these rows have here.
              <tr key={index}>
                {headers.map((header, column) => (
                  <td key={header} className={isNumeric(types[header]) ? 'is-number' : undefined}>
                    <Cell
                      value={row[column]}
                      type={types[header]}
                      column={header}
                      onRead={setReading}
                    />
                  </td>
                ))}
              </tr>
            ))}
          </tbody>
        </table>
      </div>
    );
  }

  return (
    <section className="entity-detail__panel">
      <header className="entity-detail__panel-head">
        <h3>First 10 records</h3>
        <Button
          size="sm"
          icon={<RefreshCw size={14} />}
          loading={preview.isFetching}
          onClick={() => {
            void preview.refetch();
          }}
        >
          Refresh
        </Button>
      </header>
      {body}
      {reading !== null && (
        <Dialog
          open
          size="md"
          title={reading.column}
          onClose={() => {
            setReading(null);
          }}
        >
          <p className="entity-detail__reader">{reading.text}</p>
        </Dialog>
      )}
    </section>
  );
}
