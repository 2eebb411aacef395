import { useQueryClient } from '@tanstack/react-query';
import { useState } from 'react';

import { useCanDo } from '../../../core/permissions/permissions';
import { Badge } from '../../../core/ui/badge';
import { Button } from '../../../core/ui/button';
import { Dialog } from '../../../core/ui/dialog';
import { FieldConfigEditor } from '../../../modeler/field-config/field-config-editor';
import {
  entityKeys,
  readDirection,
  type EntityColumn,
  type ValueDirection,
} from '../../api/entities';
import { columnTypeLabel, fieldTypeOf } from './field-type';

const DIRECTIONS: Readonly<Record<ValueDirection, string>> = {
  HIGHER: '↑ Higher is better',
  LOWER: '↓ Lower is better',
  BELL_CURVE: 'Bell curve',
  NONE: '—',
};

function yesNo(value: boolean): string {
  return value ? 'Yes' : 'No';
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

/** Every column of the entity with its type, role and direction. */
export function FieldsTab({
  entityId,
  columns,
}: {
  entityId: string;
  columns: readonly EntityColumn[];
}) {
  const canEdit = useCanDo('ENTITY_EDIT');
  const [configuring, setConfiguring] = useState<EntityColumn | null>(null);
  return (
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
              <td>{yesNo(column.is_calculated_field)}</td>
              <td>{yesNo(column.is_business_relevant)}</td>
              <td>{DIRECTIONS[readDirection(column.order)]}</td>
              {canEdit && (
                <td>
                  {column.column_id !== undefined && (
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
                  )}
                </td>
              )}
            </tr>
          ))}
        </tbody>
      </table>
      {configuring !== null && (
        <RelevancyDialog
          entityId={entityId}
          column={configuring}
          onClose={() => {
            setConfiguring(null);
          }}
        />
      )}
    </div>
  );
}
