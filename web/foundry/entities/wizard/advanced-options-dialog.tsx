import { useId, useState } from 'react';

import { Dialog, DialogActions } from '../../../core/ui/dialog';
import { Field } from '../../../core/ui/form-row';
import { TextInput } from '../../../core/ui/inputs';
import { Switch } from '../../../core/ui/switch';
import type { ValueDirection } from '../../api/entities';
import type { WorkingColumn } from './working-column';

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

const STORED_TYPE_LABELS: Record<WorkingColumn['type'], string> = {
  string: 'String',
  number: 'Number',
  percent: 'Number',
  date: 'Date',
};

export type AdvancedChange = Pick<WorkingColumn, 'displayName' | 'order' | 'isBusinessRelevant'>;

export interface AdvancedOptionsDialogProps {
  column: WorkingColumn;
  onClose: () => void;
  onSave: (change: AdvancedChange) => void;
}

/** A column's name, value direction and business relevance; nothing is sent before the wizard's Submit. */
export function AdvancedOptionsDialog({ column, onClose, onSave }: AdvancedOptionsDialogProps) {
  const [displayName, setDisplayName] = useState(column.displayName);
  const [order, setOrder] = useState<ValueDirection>(column.order);
  const [relevant, setRelevant] = useState(column.isBusinessRelevant);
  const groupName = useId();
  const problem = displayName.trim() === '' ? 'Enter a column display name.' : null;

  return (
    <Dialog
      open
      size="md"
      onClose={onClose}
      title="Advanced options"
      footer={
        <>
          {problem !== null && <span className="entity-wizard__problem">{problem}</span>}
          <DialogActions
            onCancel={onClose}
            action="Submit"
            disabled={problem !== null}
            onAction={() => {
              onSave({ displayName, order, isBusinessRelevant: relevant });
            }}
          />
        </>
      }
    >
      {column.columnId !== undefined && (
        <p>
          <strong>Original Data Type</strong> {STORED_TYPE_LABELS[column.type]}
        </p>
      )}
      <Field label="Column Display name">
        <TextInput
          value={displayName}
          onChange={(event) => {
            setDisplayName(event.target.value);
          }}
        />
      </Field>
      <fieldset className="entity-wizard__directions">
        <legend>Direction</legend>
        {DIRECTIONS.map((direction) => (
          <label key={direction.value} title={direction.hint}>
            <input
              type="radio"
              name={groupName}
              value={direction.value}
              checked={order === direction.value}
              onChange={() => {
                setOrder(direction.value);
              }}
            />
            {direction.label}
          </label>
        ))}
      </fieldset>
      <Switch label="Business Relevant" checked={relevant} onChange={setRelevant} />
    </Dialog>
  );
}
