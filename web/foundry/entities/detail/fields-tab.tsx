import { useQueryClient } from '@tanstack/react-query';
import { Plus } from 'lucide-react';
import { useState } from 'react';

import { useCanDo } from '../../../core/permissions/permissions';
import { Badge } from '../../../core/ui/badge';
import { Button } from '../../../core/ui/button';
import { Dialog } from '../../../core/ui/dialog';
import { FieldConfigEditor } from '../../../modeler/field-config/field-config-editor';
import {
  entityKeys,
  readDirection,
  type Entity,
  type EntityColumn,
  type ValueDirection,
} from '../../api/entities';
import { AdvancedOptionsDialog } from '../wizard/advanced-options-dialog';
import { columnsFromEntity, type WorkingColumn } from '../wizard/working-column';
import { columnTypeLabel, fieldTypeOf } from './field-type';
import { useSaveColumns } from './use-save-columns';

const DIRECTIONS: Readonly<Record<ValueDirection, string>> = {
  HIGHER: '↑ Higher is better',
  LOWER: '↓ Lower is better',
  BELL_CURVE: 'Bell curve',
  NONE: '—',
};

function yesNo(value: boolean): string {
  return value ? 'Yes' : 'No';
}

function hasText(text: string | null | undefined): text is string {
  return text !== null && text !== undefined && text.trim() !== '';
}

function RelevancyDialog({
  entityId,
  column,
  onClose,
}: {
  entityId: string;
  column: EntityColumn;
  onClose: () => void;
}) {
  const queryClient = useQueryClient();
  return (
    <Dialog open onClose={onClose} size="lg" title={`Relevancy · ${column.display_name}`}>
      <p>
        Direction, driver and importance feed relevancy, scorecards and insights. Changes save
        immediately.
      </p>
      {column.column_id !== undefined && (
        <FieldConfigEditor
          fieldId={column.column_id}
          fieldType={fieldTypeOf(column)}
          compact
          onSaved={() => {
            // The column's direction is the one saved here; the table shows it.
            void queryClient.invalidateQueries({ queryKey: entityKeys.one(entityId) });
          }}
        />
      )}
    </Dialog>
  );
}

/** What the Advanced options dialog is open on: a column (by its working key), or a new one. */
type Advanced = { key: string } | 'new' | null;

/** A column's name, direction and formula, changed in place: the entity is saved at once. */
function AdvancedDialog({
  entity,
  advanced,
  onClose,
}: {
  entity: Entity;
  advanced: Exclude<Advanced, null>;
  onClose: () => void;
}) {
  const save = useSaveColumns(entity);
  const columns = columnsFromEntity(entity);
  const column = advanced === 'new' ? null : (columns.find((c) => c.key === advanced.key) ?? null);
  const saveColumn = (changed: WorkingColumn) => {
    const next =
      column === null
        ? [...columns, changed]
        : columns.map((other) => (other.key === changed.key ? changed : other));
    // The dialog stays open on a failure, with what was entered.
    save.mutate(next, { onSuccess: onClose });
  };
  return (
    <AdvancedOptionsDialog
      column={column}
      columns={columns}
      entityId={entity.id}
      saving={save.isPending}
      onClose={onClose}
      onSave={saveColumn}
    />
  );
}

/** Every column of the entity with its type, role and direction. */
export function FieldsTab({ entity }: { entity: Entity }) {
  const entityId = entity.id;
  const { columns } = entity;
  const canEdit = useCanDo('ENTITY_EDIT');
  const [configuring, setConfiguring] = useState<EntityColumn | null>(null);
  const [advanced, setAdvanced] = useState<Advanced>(null);
  return (
    <div className="entity-detail__panel">
      {canEdit && (
        <div className="entity-detail__panel-tools">
          <Button
            size="sm"
            icon={<Plus size={14} />}
            onClick={() => {
              setAdvanced('new');
            }}
          >
            Add Calculated Field
          </Button>
        </div>
      )}
      <div className="entity-table__scroll">
        <table className="entity-table">
          <thead>
            <tr>
              <th scope="col">Field</th>
              <th scope="col">Display name</th>
              <th scope="col">Type</th>
              <th scope="col">Tags</th>
              <th scope="col">Primary key</th>
              <th scope="col">Calculated</th>
              <th scope="col">Business relevant</th>
              <th scope="col">Direction</th>
              {canEdit && (
                <th scope="col">
                  <span className="vl-visually-hidden">Actions</span>
                </th>
              )}
            </tr>
          </thead>
          <tbody>
            {columns.map((column) => (
              <tr key={column.column_id ?? column.name}>
                <td>{column.name}</td>
                <td>{column.display_name}</td>
                <td>{columnTypeLabel(column)}</td>
                <td>
                  <span className="entity-detail__tags">
                    {column.tags.map((tag) => (
                      <Badge key={tag}>{tag}</Badge>
                    ))}
                  </span>
                </td>
                <td>{yesNo(column.is_primary_key)}</td>
                <td>
                  {yesNo(column.is_calculated_field)}
                  {column.is_calculated_field && hasText(column.formula_error) && (
                    <span className="entity-detail__formula-error">{column.formula_error}</span>
                  )}
                </td>
                <td>{yesNo(column.is_business_relevant)}</td>
                <td>{DIRECTIONS[readDirection(column.order)]}</td>
                {canEdit && (
                  <td>
                    {column.column_id !== undefined && (
                      <span className="entity-detail__row-actions">
                        <Button
                          size="sm"
                          variant="ghost"
                          aria-label={`Advanced options for ${column.display_name}`}
                          onClick={() => {
                            setAdvanced({ key: column.column_id ?? column.name });
                          }}
                        >
                          Advanced options
                        </Button>
                        <Button
                          size="sm"
                          variant="ghost"
                          aria-label={`Relevancy settings for ${column.display_name}`}
                          onClick={() => {
                            setConfiguring(column);
                          }}
                        >
                          Relevancy settings
                        </Button>
                      </span>
                    )}
                  </td>
                )}
              </tr>
            ))}
          </tbody>
        </table>
      </div>
      {configuring !== null && (
        <RelevancyDialog
          entityId={entityId}
          column={configuring}
          onClose={() => {
            setConfiguring(null);
          }}
        />
      )}
      {advanced !== null && (
        <AdvancedDialog
          entity={entity}
          advanced={advanced}
          onClose={() => {
            setAdvanced(null);
          }}
        />
      )}
    </div>
  );
}
