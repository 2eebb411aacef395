import { Eye, Filter, Plus, Sparkles } from 'lucide-react';
import { useState } from 'react';

import { Button } from '../../../core/ui/button';
import { Switch } from '../../../core/ui/switch';
import { FilePreviewDialog } from '../../import/components/file-preview-dialog';
import { RowFilterDialog } from '../../import/components/row-filter-dialog';
import { AdvancedOptionsDialog } from './advanced-options-dialog';
import { ColumnTable } from './column-table';
import { EntityPreviewDialog } from './data-preview';
import { useMapWithAi } from './use-map-with-ai';
import { useSmartTags } from './use-smart-tags';
import { currentFile, isEditing, type WorkingCopy } from './working-copy';

type Update = (update: (copy: WorkingCopy) => WorkingCopy) => void;

const MAP_WITH_AI_HINT =
  'Suggest tags, the primary key and the primary name from the headers and a few rows (your AI provider; Smart Tag rules offline)';

export interface MapStepProps {
  copy: WorkingCopy;
  onChange: Update;
  /** The list under "Fix these before continuing:", once "Next" found something. */
  errors: readonly string[] | null;
}

export function StepErrors({ errors }: { errors: readonly string[] }) {
  if (errors.length === 0) return null;
  return (
    <div className="entity-wizard__errors" role="alert">
      <p>Fix these before continuing:</p>
      <ul>
        {errors.map((error) => (
          <li key={error}>{error}</li>
        ))}
      </ul>
    </div>
  );
}

function FileTools({ copy, onChange }: { copy: WorkingCopy; onChange: Update }) {
  const smartTags = useSmartTags(copy, onChange);
  const mapping = useMapWithAi(copy, onChange);
  const [filtering, setFiltering] = useState(false);
  const { imported, filter } = copy;
  if (imported === null) return null;
  return (
    <>
      <Switch
        label="Smart Tags"
        checked={copy.smartTags}
        disabled={smartTags.busy || mapping.running}
        onChange={smartTags.toggle}
      />
      <Button
        size="sm"
        icon={<Sparkles size={14} />}
        title={MAP_WITH_AI_HINT}
        loading={mapping.running}
        onClick={mapping.run}
      >
        Map with AI
      </Button>
      <Button
        size="sm"
        icon={<Filter size={14} />}
        onClick={() => {
          setFiltering(true);
        }}
      >
        Filter rows
      </Button>
      {filter !== null && (
        <span className="entity-wizard__note">
          {`Rows filtered (${filter.result.rows} of ${filter.result.total})`}
        </span>
      )}
      <Switch
        label="Discard Failed rows"
        checked={copy.discardFailedRows}
        onChange={(on) => {
          onChange((current) => ({ ...current, discardFailedRows: on }));
        }}
      />
      {filtering && (
        <RowFilterDialog
          // A new filter starts from the rows as imported, not from those a filter already kept.
          file={imported.file}
          onClose={() => {
            setFiltering(false);
          }}
          onFiltered={(result, request) => {
            setFiltering(false);
            onChange((current) => ({
              ...current,
              filter: { result, conditions: { filters: request.filters, logic: request.logic } },
            }));
          }}
        />
      )}
    </>
  );
}

/** How each column of the file becomes a field of the entity. */
export function MapStep({ copy, onChange, errors }: MapStepProps) {
  const [previewing, setPreviewing] = useState(false);
  const [adding, setAdding] = useState(false);
  const file = currentFile(copy);
  const editing = isEditing(copy);
  const canPreview = editing || file !== null;
  return (
    <div className="entity-wizard__map">
      <div className="entity-wizard__tools">
        <Button
          size="sm"
          icon={<Eye size={14} />}
          disabled={!canPreview}
          onClick={() => {
            setPreviewing(true);
          }}
        >
          Preview File
        </Button>
        {!editing && <FileTools copy={copy} onChange={onChange} />}
      </div>
      <ColumnTable
        columns={copy.columns}
        entityId={copy.entityId}
        onChange={(update) => {
          onChange((current) => ({ ...current, columns: update(current.columns) }));
        }}
      />
      <Button
        size="sm"
        icon={<Plus size={14} />}
        onClick={() => {
          setAdding(true);
        }}
      >
        Add Calculated Field
      </Button>
      {adding && (
        <AdvancedOptionsDialog
          column={null}
          columns={copy.columns}
          {...(copy.entityId === undefined ? {} : { entityId: copy.entityId })}
          onClose={() => {
            setAdding(false);
          }}
          onSave={(column) => {
            setAdding(false);
            onChange((current) => ({ ...current, columns: [...current.columns, column] }));
          }}
        />
      )}
      {errors !== null && <StepErrors errors={errors} />}
      {previewing && copy.entityId !== undefined && (
        <EntityPreviewDialog
          entityId={copy.entityId}
          title={copy.displayName.trim() === '' ? 'Preview' : copy.displayName}
          onClose={() => {
            setPreviewing(false);
          }}
        />
      )}
      {previewing && copy.entityId === undefined && file !== null && (
        <FilePreviewDialog
          fileId={file.id}
          fileName={file.file_name}
          onClose={() => {
            setPreviewing(false);
          }}
        />
      )}
    </div>
  );
}
