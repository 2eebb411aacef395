import { isValidObjectName } from './object-name';
import { NAME_TAG, type WorkingColumn } from './working-column';

export interface NameStepErrors {
  file?: string;
  displayName?: string;
  objectName?: string;
}

export interface NameStepInput {
  /** Only a new entity needs a file. */
  needsFile: boolean;
  hasFile: boolean;
  displayName: string;
  objectName: string;
}

export function nameStepErrors(input: NameStepInput): NameStepErrors {
  const errors: NameStepErrors = {};
  if (input.needsFile && !input.hasFile)
    errors.file = 'Upload a file or pick one from a connector.';
  if (input.displayName.trim().length < 2)
    errors.displayName = 'Enter a display name (2+ characters).';
  if (!isValidObjectName(input.objectName)) {
    errors.objectName = 'Lowercase letters, digits and underscores; must not start with a digit.';
  }
  return errors;
}

/** Everything in the column mapping that stops the entity from being saved, in one list. */
export function mapStepErrors(columns: readonly WorkingColumn[]): string[] {
  const errors: string[] = [];
  if (columns.filter((column) => column.isPrimaryKey).length !== 1) {
    errors.push('Turn on Primary Key for exactly one column.');
  }
  const named = columns.filter((column) => column.tags.includes(NAME_TAG)).length;
  if (named !== 1) {
    errors.push(`Exactly one column must carry the primary_name tag (${named} do).`);
  }
  if (columns.some((column) => column.displayName.trim() === '')) {
    errors.push('Every column needs a display name.');
  }
  const seen = new Set<string>();
  for (const column of columns) {
    const name = column.displayName.trim().toLowerCase();
    if (name === '') continue;
    if (seen.has(name)) {
      errors.push(`Display name "${name}" is used twice.`);
      break;
    }
    seen.add(name);
  }
  if (
    columns.some(
      (column) =>
        column.tags.includes('kpi') && column.type !== 'number' && column.type !== 'percent',
    )
  ) {
    errors.push('kpi columns must be Number or Percent.');
  }
  if (columns.some((column) => column.type === 'date' && (column.dateFormat ?? '') === '')) {
    errors.push('Pick a date format for every Date column.');
  }
  return errors;
}
