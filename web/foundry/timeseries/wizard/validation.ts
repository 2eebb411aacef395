// What stops each step of the wizard, field by field.
import { isValidObjectName } from '../../entities/wizard/object-name';
import { currentFile } from '../../entities/wizard/working-copy';
import { isEditing, type SeriesDraft } from './series-draft';

export interface TypeStepErrors {
  file?: string;
  displayName?: string;
  objectName?: string;
  sourceFileType?: string;
  aggregation?: string;
  sourceType?: string;
  /** Shown under the fields table. */
  fields?: string;
}

export interface ColumnsStepErrors {
  id?: string;
  primaryDate?: string;
  measure?: string;
  text?: string;
  status?: string;
}

export function typeStepErrors(draft: SeriesDraft): TypeStepErrors {
  const errors: TypeStepErrors = {};
  if (!isEditing(draft) && currentFile(draft) === null) {
    errors.file = 'Upload a file or pick one from a connector.';
  }
  if (draft.displayName.trim().length < 2) errors.displayName = 'Enter a display name.';
  if (!isValidObjectName(draft.objectName)) {
    errors.objectName = 'Lowercase letters, digits and underscores.';
  }
  if (draft.sourceFileType === null) errors.sourceFileType = 'Select the source file type.';
  if (draft.aggregation === null) errors.aggregation = 'Select the aggregation.';
  if (draft.sourceType === null) errors.sourceType = 'Select the source type.';
  if (draft.columns.some((column) => column.displayName.trim() === '')) {
    errors.fields = 'Every field needs a display name.';
  }
  return errors;
}

export function columnsStepErrors(draft: SeriesDraft): ColumnsStepErrors {
  const { roles } = draft;
  const errors: ColumnsStepErrors = {};
  if (roles.id_column === '') errors.id = 'Choose the ID column.';
  if (roles.primary_date_column === '') errors.primaryDate = 'Choose the primary date column.';
  const noMeasure = roles.measure_column.length === 0;
  switch (draft.sourceFileType) {
    case 'METRIC':
      if (noMeasure) errors.measure = 'Choose at least one measure column.';
      break;
    case 'SURVEY':
      if (noMeasure) errors.measure = 'Choose the score column as a measure.';
      break;
    case 'TEXTUAL':
      if (roles.text_column === '') errors.text = 'Choose the text column.';
      break;
    case 'OUTCOME':
      if (roles.status_column === '' && roles.stage_column === '') {
        errors.status = 'Choose the status (or stage) column.';
      }
      break;
    default:
      break;
  }
  return errors;
}

export function hasErrors(errors: object): boolean {
  return Object.keys(errors).length > 0;
}
