import { useQuery } from '@tanstack/react-query';
import { useId, useState } from 'react';

import { Dialog, DialogActions } from '../../../core/ui/dialog';
import { Field } from '../../../core/ui/form-row';
import { Select, TextInput } from '../../../core/ui/inputs';
import { Switch } from '../../../core/ui/switch';
import { fieldConfigQuery } from '../../../modeler/field-config/field-config-api';
import { FieldConfigEditor } from '../../../modeler/field-config/field-config-editor';
import type { ValueDirection } from '../../api/entities';
import { fieldTypeOf } from '../detail/field-type';
import { readBlocks } from '../formula/blocks';
import { FormulaBuilder } from '../formula/formula-builder';
import { useLinkedColumns } from '../formula/linked-columns';
import {
  advancedProblem,
  formulaColumn,
  inferredDirectionNote,
  newCalculatedColumn,
  withAdvanced,
  type AdvancedForm,
} from './advanced-options';
import { toEntityColumn, type WorkingColumn } from './working-column';

const DIRECTIONS: readonly { value: ValueDirection; label: string; hint?: string }[] = [
  { value: 'HIGHER', label: 'Higher is Better' },
  { value: 'LOWER', label: 'Lower is Better' },
  {
    value: 'BELL_CURVE',
    label: 'Bell curve',
    hint: 'Values closest to the typical range are best (relevancy scores distance from the median).',
  },
  { value: 'NONE', label: 'None' },
];

const DATA_TYPES: readonly { value: AdvancedForm['type']; label: string }[] = [
  { value: 'string', label: 'String' },
  { value: 'date', label: 'Date' },
  { value: 'number', label: 'Number' },
];

function formOf(column: WorkingColumn | null): AdvancedForm {
  if (column === null) {
    return {
      displayName: '',
      order: 'NONE',
      isBusinessRelevant: false,
      isCalculated: true,
      type: 'number',
      blocks: [],
    };
  }
  return {
    displayName: column.displayName,
    order: column.order,
    isBusinessRelevant: column.isBusinessRelevant,
    isCalculated: column.isCalculated,
    type: column.type === 'percent' ? 'number' : column.type,
    blocks: readBlocks(column.expressionBlocks),
  };
}

function isDataType(value: string): value is AdvancedForm['type'] {
  return DATA_TYPES.some((type) => type.value === value);
}

export interface AdvancedOptionsDialogProps {
  /** The column to change; null adds a new calculated column. */
  column: WorkingColumn | null;
  /** Every column of the entity, the edited one included. */
  columns: readonly WorkingColumn[];
  /** A saved entity: formulas may read its linked entities and roll up linked records. */
  entityId?: string;
  onClose: () => void;
  onSave: (column: WorkingColumn) => void;
  /** The change is being saved: Submit waits. */
  saving?: boolean;
}

/**
 * A column's name, direction, relevance and formula, or a new calculated column. Nothing is sent
 * before the entity is saved, except the relevancy settings of a saved column, which save at once.
 */
export function AdvancedOptionsDialog({
  column,
  columns,
  entityId,
  onClose,
  onSave,
  saving = false,
}: AdvancedOptionsDialogProps) {
  const [form, setForm] = useState(() => formOf(column));
  const directionGroup = useId();
  const fieldId = column?.columnId;
  const config = useQuery({ ...fieldConfigQuery(fieldId ?? ''), enabled: fieldId !== undefined });
  const linked = useLinkedColumns(entityId);
  const isNew = column === null;
  const others = columns.filter((other) => other.key !== column?.key);
  const problem = advancedProblem(form, isNew, others);
  const note = inferredDirectionNote(config.data, form.order);
  const edit = (change: Partial<AdvancedForm>) => {
    setForm((current) => ({ ...current, ...change }));
  };

  return (
    <Dialog
      open
      size="wide"
      onClose={onClose}
      title="Advanced options"
      footer={
        <>
          {problem !== null && <span className="entity-wizard__problem">{problem}</span>}
          <DialogActions
            onCancel={onClose}
            action="Submit"
            disabled={problem !== null}
            loading={saving}
            onAction={() => {
              onSave(column === null ? newCalculatedColumn(form) : withAdvanced(column, form));
            }}
          />
        </>
      }
    >
      <div className="entity-wizard__advanced">
        {fieldId !== undefined && (
          <p>
            <strong>Original Data Type</strong>{' '}
            {DATA_TYPES.find((type) => type.value === form.type)?.label}
          </p>
        )}
        <Field label="Column Display name">
          <TextInput
            value={form.displayName}
            onChange={(event) => {
              edit({ displayName: event.target.value });
            }}
          />
        </Field>
        <fieldset className="entity-wizard__directions">
          <legend>Direction</legend>
          {DIRECTIONS.map((direction) => (
            <label key={direction.value} title={direction.hint}>
              <input
                type="radio"
                name={directionGroup}
                value={direction.value}
                checked={form.order === direction.value}
                onChange={() => {
                  edit({ order: direction.value });
                }}
              />
              {direction.label}
            </label>
          ))}
        </fieldset>
        {note !== null && <p className="entity-wizard__note">{note}</p>}
        <div className="entity-wizard__switches">
          <Switch
            label="Business Relevant"
            checked={form.isBusinessRelevant}
            onChange={(on) => {
              edit({ isBusinessRelevant: on });
            }}
          />
          {!isNew && (
            <Switch
              label="Calculated Field"
              checked={form.isCalculated}
              onChange={(on) => {
                edit({ isCalculated: on });
              }}
            />
          )}
        </div>
        <Field label="Data Type">
          <Select
            value={form.type}
            disabled={!isNew}
            onChange={(event) => {
              const { value } = event.target;
              if (isDataType(value)) edit({ type: value });
            }}
          >
            {DATA_TYPES.map((type) => (
              <option key={type.value} value={type.value}>
                {type.label}
              </option>
            ))}
          </Select>
        </Field>
        {column !== null && fieldId !== undefined && (
          <FieldConfigEditor
            fieldId={fieldId}
            fieldType={fieldTypeOf(toEntityColumn(column))}
            compact
            showDirection={false}
          />
        )}
        {form.isCalculated && (
          <FormulaBuilder
            blocks={form.blocks}
            onChange={(blocks) => {
              edit({ blocks });
            }}
            columns={others.map(formulaColumn)}
            linked={linked}
            {...(entityId === undefined ? {} : { entityId })}
          />
        )}
      </div>
    </Dialog>
  );
}
