import { Eye, Sparkles } from 'lucide-react';
import { useState } from 'react';

import { Button } from '../../../core/ui/button';
import { Switch } from '../../../core/ui/switch';
import { FilePreviewDialog } from '../../import/components/file-preview-dialog';
import { AddCalculatedField, ColumnTable } from './column-table';
import { EntityPreviewDialog } from './data-preview';
import { RowFilterTools } from './row-filter-tools';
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
  if (copy.imported === null) return null;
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
      <RowFilterTools copy={copy} onChange={onChange} />
    </>
  );
}

/** How each column of the file becomes a field of the entity. */
export function MapStep({ copy, onChange, errors }: MapStepProps) {
  const [previewing, setPreviewing] = useState(false);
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
      <AddCalculatedField
        columns={copy.columns}
        entityId={copy.entityId}
        onAdd={(column) => {
          onChange((current) => ({ ...current, columns: [...current.columns, column] }));
        }}
      />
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
