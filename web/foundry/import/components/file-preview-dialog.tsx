import { useQuery } from '@tanstack/react-query';

import { ErrorBox, LoadingBox } from '../../../core/ui/boxes';
import { Dialog } from '../../../core/ui/dialog';
import {
  columnNames,
  columnType,
  uploadedFileQuery,
  type UploadedFile,
} from '../api/uploaded-file';

import './import-zone.css';

const wholeNumber = new Intl.NumberFormat();

function formatNumber(value: number): string {
  return wholeNumber.format(value);
}

export interface FilePreviewDialogProps {
  fileId: string;
  fileName: string;
  onClose: () => void;
}

function cellText(value: unknown): string {
  if (value === null || value === undefined) return '';
  if (typeof value === 'string') return value;
  if (typeof value === 'number' || typeof value === 'boolean') return String(value);
  return JSON.stringify(value);
}

function RaggedReport({ file }: { file: UploadedFile }) {
  const rows = file.ragged_rows ?? [];
  const count = file.ragged_count ?? rows.length;
  if (count === 0) return null;
  const unlisted = count - rows.length;
  return (
    <section className="import-preview__ragged" aria-label="Rows with a different number of fields">
      <p>
        {`${formatNumber(count)} row(s) had a different number of fields than the header; they were padded or cut to fit:`}
      </p>
      <ul>
        {rows.map((row) => (
          <li key={row.line}>{`Line ${row.line}: ${row.fields} field(s)`}</li>
        ))}
        {unlisted > 0 && <li>{`… and ${formatNumber(unlisted)} more`}</li>}
      </ul>
    </section>
  );
}

function FilePreview({ file }: { file: UploadedFile }) {
  const names = columnNames(file);
  const rows = file.data ?? [];
  const notes = file.notes ?? [];
  return (
    <>
      {notes.length > 0 && (
        <ul className="import-preview__notes" aria-label="Notes on the file">
          {notes.map((note) => (
            <li key={note}>{note}</li>
          ))}
        </ul>
      )}
      <RaggedReport file={file} />
      <div className="import-preview__scroll">
        <table className="import-preview__table">
          <caption>
            {file.row_count === undefined
              ? `First ${formatNumber(rows.length)} rows`
              : `First ${formatNumber(rows.length)} of ${formatNumber(file.row_count)} rows`}
          </caption>
          <thead>
            <tr>
              {names.map((name) => (
                <th key={name} scope="col">
                  <span className="import-preview__name">{name}</span>
                  <span className="import-preview__type">{columnType(file, name) ?? ''}</span>
                </th>
              ))}
            </tr>
          </thead>
          <tbody>
            {rows.map((row, index) => (
              // Rows have no key of their own; their order is the file's and never changes here.
              <tr key={index}>
                {names.map((name, column) => (
                  <td key={name}>{cellText(row[column])}</td>
                ))}
              </tr>
            ))}
          </tbody>
        </table>
      </div>
    </>
  );
}

/** The stored file as the server read it: its columns with their detected types and first rows. */
export function FilePreviewDialog({ fileId, fileName, onClose }: FilePreviewDialogProps) {
  const stored = useQuery(uploadedFileQuery(fileId));
  let body;
  if (stored.isPending) body = <LoadingBox />;
  else if (stored.isError) {
    body = (
      <ErrorBox
        error={stored.error}
        onRetry={() => {
          void stored.refetch();
        }}
      />
    );
  } else body = <FilePreview file={stored.data} />;
  return (
    <Dialog open onClose={onClose} size="xl" title={fileName}>
      {body}
    </Dialog>
  );
}
