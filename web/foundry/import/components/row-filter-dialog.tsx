import { useMutation } from '@tanstack/react-query';
import { Plus, Trash2 } from 'lucide-react';
import { useState } from 'react';

import { errorMessage } from '../../../core/ui/boxes';
import { Button } from '../../../core/ui/button';
import { Dialog, DialogActions } from '../../../core/ui/dialog';
import { Select, TextInput } from '../../../core/ui/inputs';
import { SegmentedControl } from '../../../core/ui/segmented-control';
import { toast } from '../../../core/ui/ui-store';
import {
  filterRows,
  type FilteredRows,
  type FilterLogic,
  type FilterOperator,
  type RowCondition,
  type RowFilterRequest,
} from '../api/row-filter';
import { columnNames, type UploadedFile } from '../api/uploaded-file';
import { conditionComplete, FILTER_OPERATORS, newCondition, takesValue } from '../row-filter-rules';

import './row-filter-dialog.css';

const LOGIC_OPTIONS: readonly { value: FilterLogic; label: string }[] = [
  { value: 'AND', label: 'Match all' },
  { value: 'OR', label: 'Match any' },
];

function isOperator(value: string): value is FilterOperator {
  return FILTER_OPERATORS.some((operator) => operator.value === value);
}

export interface RowFilterDialogProps {
  /** The file whose rows are filtered; the server keeps the result as a new file. */
  file: UploadedFile;
  onClose: () => void;
  /** The rows kept, and the conditions that kept them (to keep for later loads). */
  onFiltered: (result: FilteredRows, request: RowFilterRequest) => void;
}

interface ConditionRowProps {
  index: number;
  condition: RowCondition;
  columns: readonly string[];
  removable: boolean;
  onChange: (condition: RowCondition) => void;
  onRemove: () => void;
}

function ConditionRow({
  index,
  condition,
  columns,
  removable,
  onChange,
  onRemove,
}: ConditionRowProps) {
  const number = index + 1;
  return (
    <li className="row-filter__condition" aria-label={`Condition ${number}`}>
      <Select
        aria-label="Column"
        value={condition.column}
        onChange={(event) => {
          onChange({ ...condition, column: event.target.value });
        }}
      >
        {columns.map((column) => (
          <option key={column} value={column}>
            {column}
          </option>
        ))}
      </Select>
      <Select
        aria-label="Operator"
        value={condition.operator}
        onChange={(event) => {
          if (isOperator(event.target.value)) {
            onChange({ ...condition, operator: event.target.value });
          }
        }}
      >
        {FILTER_OPERATORS.map((operator) => (
          <option key={operator.value} value={operator.value}>
            {operator.label}
          </option>
        ))}
      </Select>
      {takesValue(condition.operator) ? (
        <TextInput
          aria-label="Value"
          value={condition.value}
          onChange={(event) => {
            onChange({ ...condition, value: event.target.value });
          }}
        />
      ) : (
        <span className="row-filter__no-value" />
      )}
      <button
        type="button"
        className="vl-icon-button"
        aria-label={`Remove condition ${number}`}
        disabled={!removable}
        onClick={onRemove}
      >
        <Trash2 size={16} aria-hidden="true" />
      </button>
    </li>
  );
}

/** Conditions on the file's columns; the rows they keep become a new stored file. */
export function RowFilterDialog({ file, onClose, onFiltered }: RowFilterDialogProps) {
  const columns = columnNames(file);
  const [conditions, setConditions] = useState<RowCondition[]>(() => [newCondition(columns)]);
  const [logic, setLogic] = useState<FilterLogic>('AND');
  const filter = useMutation({
    mutationFn: filterRows,
    onSuccess: (result, request) => {
      toast.success('Rows filtered', `${result.rows} of ${result.total} rows kept.`);
      onFiltered(result, request);
    },
    onError: (error) => {
      toast.error("Couldn't filter the rows", errorMessage(error));
    },
  });

  const ready = conditions.every(conditionComplete);
  const apply = () => {
    filter.mutate({
      file_id: file.id,
      filters: conditions.map((condition) => ({
        ...condition,
        value: takesValue(condition.operator) ? condition.value : '',
      })),
      logic,
    });
  };

  return (
    <Dialog
      open
      onClose={onClose}
      size="lg"
      title="Filter rows before loading"
      footer={
        <DialogActions
          onCancel={onClose}
          action="Apply filter"
          disabled={!ready}
          loading={filter.isPending}
          onAction={apply}
        />
      }
    >
      {conditions.length > 1 && (
        <SegmentedControl
          aria-label="Conditions to match"
          size="sm"
          options={LOGIC_OPTIONS}
          value={logic}
          onChange={setLogic}
        />
      )}
      <ol className="row-filter__conditions">
        {conditions.map((condition, index) => (
          <ConditionRow
            // Conditions have no identity beyond their place in the list.
            key={index}
            index={index}
            condition={condition}
            columns={columns}
            removable={conditions.length > 1}
            onChange={(changed) => {
              setConditions((current) =>
                current.map((other, at) => (at === index ? changed : other)),
              );
            }}
            onRemove={() => {
              setConditions((current) => current.filter((_, at) => at !== index));
            }}
          />
        ))}
      </ol>
      <Button
        size="sm"
        icon={<Plus size={14} />}
        onClick={() => {
          setConditions((current) => [...current, newCondition(columns)]);
        }}
      >
        Add condition
      </Button>
    </Dialog>
  );
}
