import { useMutation, useQuery, useQueryClient, type QueryClient } from '@tanstack/react-query';
import { Download, Filter } from 'lucide-react';
import { useRef, useState } from 'react';

import { ApiError } from '../../../core/api/api-error';
import { download } from '../../../core/api/download';
import { ErrorBox, errorMessage, LoadingBox } from '../../../core/ui/boxes';
import { Button } from '../../../core/ui/button';
import { Checkbox } from '../../../core/ui/checkbox';
import { Dialog, DialogActions } from '../../../core/ui/dialog';
import { Select } from '../../../core/ui/inputs';
import { toast } from '../../../core/ui/ui-store';
import { isFailedRowsError, type FailedRowsError } from '../../api/entities';
import type { PipelineKind } from '../../api/keys';
import { appendMappingQuery, appendToObject, type AppendField } from '../../api/objects';
import { ingestFilterQuery } from '../../api/pipeline';
import { filterRows, type FilteredRows } from '../../import/api/row-filter';
import { columnNames } from '../../import/api/uploaded-file';
import { ImportZone } from '../../import/components/import-zone';
import { RowFilterDialog } from '../../import/components/row-filter-dialog';
import type { ImportedFile } from '../../import/imported-file';
import type { FoundryObject } from '../../object-actions';
import { showRefreshNotice } from '../../refresh-notice';
import { invalidateSeries } from '../../timeseries/series-cache';
import { invalidateEntity } from '../entity-actions';
import { preselectedColumn, SKIP } from './append-mapping';

import '../entity-screens.css';

/** The rows a filter kept, and whether it was the entity's saved filter or one made for this load. */
interface KeptRows extends FilteredRows {
  saved: boolean;
}

const SAVED_FILTER_FAILED = "The saved row filter couldn't be applied";

function keptText(kept: KeptRows): string {
  return kept.saved
    ? `Saved filter: ${kept.rows} of ${kept.total} rows kept`
    : `Rows filtered: ${kept.rows} of ${kept.total} kept`;
}

function FailedRows({ failure, name }: { failure: FailedRowsError; name: string }) {
  const fetchFile = useMutation({
    mutationFn: () => download(failure.failed_rows.download_url, `${name}_failed_rows.csv`),
    onError: (error) => {
      toast.error('Download failed', errorMessage(error));
    },
  });
  return (
    <div className="entity-append__failed" role="alert">
      <p className="entity-append__failed-title">{failure.error}</p>
      <p>
        {`${failure.failed_rows.rows} row(s) failed validation, so nothing was loaded. Fix them, or tick "Discard rows that fail validation" to load the rest.`}
      </p>
      <Button
        size="sm"
        icon={<Download size={14} />}
        loading={fetchFile.isPending}
        onClick={() => {
          fetchFile.mutate();
        }}
      >
        Download failed rows
      </Button>
    </div>
  );
}

function MappingTable({
  fields,
  headers,
  choiceOf,
  onChoose,
}: {
  fields: readonly AppendField[];
  headers: readonly string[];
  choiceOf: (field: AppendField) => string;
  onChoose: (field: AppendField, column: string) => void;
}) {
  return (
    <table className="entity-table entity-append__mapping">
      <thead>
        <tr>
          <th scope="col">Target field</th>
          <th scope="col">File column</th>
        </tr>
      </thead>
      <tbody>
        {fields.map((field) => (
          <tr key={field.id}>
            <td>{field.name}</td>
            <td>
              <Select
                aria-label={`File column for ${field.name}`}
                value={choiceOf(field)}
                onChange={(event) => {
                  onChoose(field, event.target.value);
                }}
              >
                <option value={SKIP}>— skip —</option>
                {headers.map((header) => (
                  <option key={header} value={header}>
                    {header}
                  </option>
                ))}
              </Select>
            </td>
          </tr>
        ))}
      </tbody>
    </table>
  );
}

export interface AppendDialogProps {
  /** The entity or time series to load into, named by its display name. */
  target: Pick<FoundryObject, 'kind' | 'id' | 'name'>;
  onClose: () => void;
}

const INVALIDATE: Record<PipelineKind, (queryClient: QueryClient, id: string) => void> = {
  entity: invalidateEntity,
  foundry: invalidateSeries,
};

/**
 * Loads another file into an entity or a time series. The fields are the object's (for a time
 * series, as its mapping names them); new keys are inserted, known keys updated.
 */
export function AppendDialog({ target, onClose }: AppendDialogProps) {
  const queryClient = useQueryClient();
  const { kind, id, name } = target;
  const mapping = useQuery(appendMappingQuery(kind, id));
  const [imported, setImported] = useState<ImportedFile | null>(null);
  const [kept, setKept] = useState<KeptRows | null>(null);
  const [applyingSaved, setApplyingSaved] = useState(false);
  const [filtering, setFiltering] = useState(false);
  // Only the choices the user made; every other field shows its preselection for the current file.
  const [choices, setChoices] = useState<Record<string, string>>({});
  const [discard, setDiscard] = useState(true);
  const [failure, setFailure] = useState<FailedRowsError | null>(null);
  // The file the saved filter is being applied to: an answer for an older file is dropped.
  const latestFile = useRef<string | null>(null);

  const applySavedFilter = async (next: ImportedFile) => {
    setApplyingSaved(true);
    try {
      const saved = await queryClient.query(ingestFilterQuery(kind, id));
      if (saved === null) return;
      const result = await filterRows({ file_id: next.file.id, ...saved });
      if (latestFile.current === next.file.id) setKept({ ...result, saved: true });
    } catch (error) {
      if (latestFile.current === next.file.id)
        toast.error(SAVED_FILTER_FAILED, errorMessage(error));
    } finally {
      if (latestFile.current === next.file.id) setApplyingSaved(false);
    }
  };

  const take = (next: ImportedFile) => {
    latestFile.current = next.file.id;
    setImported(next);
    setKept(null);
    setChoices({});
    setFailure(null);
    void applySavedFilter(next);
  };

  const current = imported === null || kept === null ? imported : { ...imported, file: kept.file };
  const headers = current === null ? [] : columnNames(current.file);
  const fields = mapping.data ?? [];
  const choiceOf = (field: AppendField) => choices[field.id] ?? preselectedColumn(field, headers);
  const anyMapped = fields.some((field) => choiceOf(field) !== SKIP);

  const load = useMutation({
    mutationFn: (fileId: string) =>
      appendToObject(kind, id, {
        file_id: fileId,
        data: fields.map((field) => ({ id: field.id, selected: choiceOf(field) })),
        discardFailedRows: discard,
      }),
    onMutate: () => {
      setFailure(null);
    },
    onSuccess: (answer) => {
      toast.success('Data appended', answer.message);
      INVALIDATE[kind](queryClient, id);
      showRefreshNotice(queryClient, answer.refresh_job);
      onClose();
    },
    onError: (error) => {
      if (error instanceof ApiError && isFailedRowsError(error.data)) setFailure(error.data);
      else toast.error('Append failed', errorMessage(error));
    },
  });

  let table;
  if (mapping.isPending) table = <LoadingBox />;
  else if (mapping.isError) {
    table = (
      <ErrorBox
        error={mapping.error}
        onRetry={() => {
          void mapping.refetch();
        }}
      />
    );
  } else {
    table = (
      <MappingTable
        fields={fields}
        headers={headers}
        choiceOf={choiceOf}
        onChoose={(field, column) => {
          setChoices((was) => ({ ...was, [field.id]: column }));
        }}
      />
    );
  }

  return (
    <Dialog
      open
      onClose={onClose}
      size="lg"
      title={`Append data to ${name}`}
      footer={
        <>
          <p className="entity-append__note">
            {kind === 'entity'
              ? 'Records with an existing primary key are updated; new keys are inserted.'
              : 'Every row is added to the series; the rows already loaded stay as they are.'}
          </p>
          <DialogActions
            onCancel={onClose}
            action="Load records"
            disabled={current === null || !anyMapped || applyingSaved}
            loading={load.isPending}
            onAction={() => {
              if (current !== null) load.mutate(current.file.id);
            }}
          />
        </>
      }
    >
      <div className="entity-append">
        <ImportZone use="append" value={current} onChange={take} />
        {imported !== null && (
          <div className="entity-append__filter">
            <Button
              size="sm"
              icon={<Filter size={14} />}
              disabled={applyingSaved}
              onClick={() => {
                setFiltering(true);
              }}
            >
              {kept === null ? 'Filter rows' : 'Change row filter'}
            </Button>
            {kept !== null && (
              <Button
                size="sm"
                variant="ghost"
                onClick={() => {
                  setKept(null);
                }}
              >
                Load every row
              </Button>
            )}
            {kept !== null && <span>{keptText(kept)}</span>}
          </div>
        )}
        {table}
        <Checkbox
          checked={discard}
          onChange={setDiscard}
          label="Discard rows that fail validation"
        />
        {failure !== null && <FailedRows failure={failure} name={name} />}
      </div>
      {filtering && imported !== null && (
        <RowFilterDialog
          file={imported.file}
          onClose={() => {
            setFiltering(false);
          }}
          onFiltered={(result) => {
            setKept({ ...result, saved: false });
            setFiltering(false);
          }}
        />
      )}
    </Dialog>
  );
}
