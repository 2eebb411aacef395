// The rules of the "Advanced options" dialog: what it refuses, what a new calculated column looks
// like, and what it says about an inferred direction.
import { directionLabel, type FieldConfig } from '../../../modeler/field-config/field-config-api';
import type { ValueDirection } from '../../api/entities';
import { savedBlocks, type ColumnItem, type EditorBlock } from '../formula/blocks';
import { formulaProblem } from '../formula/formula-checks';
import { DEFAULT_DATE_FORMAT, type EditorType, type WorkingColumn } from './working-column';

/** What the dialog edits, whatever column it was opened on. */
export interface AdvancedForm {
  displayName: string;
  order: ValueDirection;
  isBusinessRelevant: boolean;
  isCalculated: boolean;
  /** The type of a new calculated column; fixed for the others. */
  type: Extract<EditorType, 'string' | 'number' | 'date'>;
  blocks: EditorBlock[];
}

const folded = (name: string) => name.trim().toLowerCase();

/** Why the dialog cannot be submitted yet (the first reason), or null. */
export function advancedProblem(
  form: AdvancedForm,
  isNew: boolean,
  others: readonly WorkingColumn[],
): string | null {
  const name = folded(form.displayName);
  if (name === '') return 'Enter a column display name.';
  if (isNew && others.some((other) => [other.name, other.displayName].map(folded).includes(name))) {
    return 'A column with this name already exists.';
  }
  return form.isCalculated ? formulaProblem(form.blocks) : null;
}

let created = 0;

/**
 * A calculated column added in the dialog: named after its display name, tagged "kpi" when it is a
 * number, and written as YYYY-MM-DD when it is a date.
 */
export function newCalculatedColumn(form: AdvancedForm): WorkingColumn {
  created += 1;
  const name = form.displayName.trim();
  return {
    key: `calculated:${created}:${name}`,
    name,
    displayName: name,
    type: form.type,
    dateFormat: form.type === 'date' ? DEFAULT_DATE_FORMAT : null,
    tags: form.type === 'number' ? ['kpi'] : [],
    isPrimaryKey: false,
    isCalculated: true,
    isBusinessRelevant: form.isBusinessRelevant,
    expressionBlocks: savedBlocks(form.blocks),
    order: form.order,
    hyperLink: '',
    locked: false,
    samples: [],
  };
}

/** The column with the dialog's changes; only a calculated column keeps a formula. */
export function withAdvanced(column: WorkingColumn, form: AdvancedForm): WorkingColumn {
  return {
    ...column,
    displayName: form.displayName,
    order: form.order,
    isBusinessRelevant: form.isBusinessRelevant,
    isCalculated: form.isCalculated,
    expressionBlocks: form.isCalculated ? savedBlocks(form.blocks) : [],
  };
}

const WIRE_TYPES: Record<EditorType, string> = {
  string: 'STRING',
  number: 'NUMBER',
  percent: 'NUMBER',
  date: 'DATE',
};

/** A column of the entity as a formula names it. */
export function formulaColumn(column: WorkingColumn): ColumnItem {
  return {
    name: column.name,
    data_type: WIRE_TYPES[column.type],
    display_name: column.displayName.trim() === '' ? column.name : column.displayName.trim(),
  };
}

/**
 * What the dialog says under the direction, from the field's relevancy settings: that the chosen
 * direction is the one inferred from the data, or which one would be inferred if none is chosen.
 */
export function inferredDirectionNote(
  config: FieldConfig | undefined,
  chosen: ValueDirection,
): string | null {
  if (config === undefined) return null;
  const inferred = config.order === 'NONE' ? config.inferred_direction : config.order;
  if (chosen !== 'NONE') {
    return config.direction_source === 'inferred' && chosen === inferred
      ? 'Inferred by Vantlock from the data. Pick a direction to set it yourself (user choices are never overwritten).'
      : null;
  }
  const wouldInfer = config.inferred_direction;
  if (wouldInfer === null || wouldInfer === '') return null;
  return `Vantlock would infer: ${directionLabel(wouldInfer)}.`;
}
