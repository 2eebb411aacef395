import { FormRow } from '../../../core/ui/form-row';
import { MultiSelect } from '../../../core/ui/multi-select';
import type { PickerOption } from '../../../core/ui/picker-options';
import { SingleSelect } from '../../../core/ui/single-select';
import type { AutoSuggestion } from '../../api/series';
import { RowFilterTools } from '../../entities/wizard/row-filter-tools';
import { TYPE_LABELS, type WorkingColumn } from '../../entities/wizard/working-column';
import { PreviewFileButton } from './preview-file-button';
import { isListRole, type ListRole, type Role, type SingleRole } from './roles';
import { isEditing, offeredColumns, type SeriesDraft } from './series-draft';
import { SuggestionStrip } from './suggestion-strip';
import { SUGGESTED_ROLES } from './suggestions';
import type { ColumnsStepErrors } from './validation';

type Update = (update: (draft: SeriesDraft) => SeriesDraft) => void;

/** Which columns a field offers. */
type ColumnKind = 'all' | 'date' | 'number' | 'text';

interface RoleField {
  role: Role;
  label: string;
  help: string;
  kind: ColumnKind;
  required?: boolean;
  /** The error shown under the field. */
  error?: keyof ColumnsStepErrors;
}

const COMMON: readonly RoleField[] = [
  {
    role: 'id_column',
    label: 'ID Column',
    help: 'Column that identifies the record the row belongs to (e.g. Account ID or Email). It is matched against the entity in the next step.',
    kind: 'all',
    required: true,
    error: 'id',
  },
  {
    role: 'primary_date_column',
    label: 'Primary Date column',
    help: 'The date each row refers to. Required for trends.',
    kind: 'date',
    required: true,
    error: 'primaryDate',
  },
  {
    role: 'grouping_column',
    label: 'Grouping Column',
    help: 'Categorical columns to slice by (plan, region, channel…).',
    kind: 'all',
  },
  {
    role: 'measure_column',
    label: 'Measure Column',
    help: 'Numeric columns to analyse (logins, tickets, score…).',
    kind: 'number',
    error: 'measure',
  },
  {
    role: 'other_date_column',
    label: 'Other Date column',
    help: 'Additional date columns kept for reference.',
    kind: 'date',
  },
];

const BY_TYPE: Readonly<Record<string, readonly RoleField[]>> = {
  OUTCOME: [
    {
      role: 'status_column',
      label: 'Status Column',
      help: 'The outcome result, e.g. Renewed / Churned.',
      kind: 'text',
      required: true,
      error: 'status',
    },
    {
      role: 'stage_column',
      label: 'Stage Column',
      help: 'Pipeline stage, if the file has one.',
      kind: 'text',
    },
    {
      role: 'type_column',
      label: 'Type Column',
      help: 'Outcome type, e.g. Renewal / Upsell.',
      kind: 'text',
    },
    {
      role: 'currency_column',
      label: 'Currency Column',
      help: 'Amount columns (ARR, deal value…).',
      kind: 'number',
    },
  ],
  TEXTUAL: [
    {
      role: 'text_column',
      label: 'Text Column',
      help: 'The free-text column analysed for sentiment and key phrases.',
      kind: 'text',
      required: true,
      error: 'text',
    },
  ],
  SURVEY: [
    {
      role: 'question_column',
      label: 'Question Column',
      help: 'The survey question, if the file has several.',
      kind: 'text',
    },
    {
      role: 'text_column',
      label: 'Comment Column',
      help: 'Free-text answer, analysed for sentiment.',
      kind: 'text',
    },
  ],
  ACTIVITY_HISTORY: [
    {
      role: 'subject_column',
      label: 'Subject Column',
      help: 'Activity subject line.',
      kind: 'text',
    },
    { role: 'body_column', label: 'Body Column', help: 'Activity text.', kind: 'text' },
    {
      role: 'from_email_column',
      label: 'From Email Column',
      help: 'Sender address.',
      kind: 'text',
    },
    { role: 'to_email_column', label: 'To Email Column', help: 'Recipient address.', kind: 'text' },
  ],
};

/** Metric and survey series analyse their measures, so they need one. */
const NEEDS_MEASURE = new Set(['METRIC', 'SURVEY']);

/** The fields of a source file type: the common ones, then its own. */
export function fieldsFor(type: string | null): readonly RoleField[] {
  const common = COMMON.map((field) =>
    field.role === 'measure_column' ? { ...field, required: NEEDS_MEASURE.has(type ?? '') } : field,
  );
  return [...common, ...(BY_TYPE[type ?? ''] ?? [])];
}

function ofKind(column: WorkingColumn, kind: ColumnKind): boolean {
  switch (kind) {
    case 'all':
      return true;
    case 'date':
      return column.type === 'date';
    case 'number':
      return column.type === 'number' || column.type === 'percent';
    case 'text':
      return column.type === 'string';
  }
}

/** The columns a field offers, each by its display name with its type as hint. */
export function roleOptions(
  field: Pick<RoleField, 'role' | 'kind'>,
  columns: readonly WorkingColumn[],
  draft: Pick<SeriesDraft, 'roles'>,
): PickerOption[] {
  const { id_column: id, primary_date_column: date } = draft.roles;
  let offered = columns.filter((column) => ofKind(column, field.kind));
  // With no date column at all, any column may hold the date.
  if (field.role === 'primary_date_column' && offered.length === 0) offered = [...columns];
  if (field.role === 'grouping_column') offered = offered.filter((column) => column.name !== id);
  if (field.role === 'other_date_column') {
    offered = offered.filter((column) => column.name !== date);
  }
  return offered.map((column) => ({
    value: column.name,
    label: column.displayName.trim() === '' ? column.name : column.displayName,
    hint: TYPE_LABELS[column.type],
  }));
}

const MAX_CHIPS = 6;

function RoleInput({
  field,
  options,
  draft,
  onChange,
}: {
  field: RoleField;
  options: PickerOption[];
  draft: SeriesDraft;
  onChange: Update;
}) {
  const { role } = field;
  if (isListRole(role)) {
    const listRole: ListRole = role;
    return (
      <MultiSelect
        placeholder={`Select ${field.label}`}
        maxChips={MAX_CHIPS}
        options={options}
        value={draft.roles[listRole]}
        onChange={(names) => {
          onChange((current) => ({ ...current, roles: { ...current.roles, [listRole]: names } }));
        }}
      />
    );
  }
  const singleRole: SingleRole = role;
  const chosen = draft.roles[singleRole];
  return (
    <SingleSelect
      placeholder={`Select ${field.label}`}
      clearable={field.required !== true}
      options={options}
      value={chosen === '' ? null : chosen}
      onChange={(name) => {
        onChange((current) => ({
          ...current,
          roles: { ...current.roles, [singleRole]: name ?? '' },
        }));
      }}
    />
  );
}

export interface ColumnsStepProps {
  draft: SeriesDraft;
  onChange: Update;
  /** What the server suggests for the current file, once it has answered. */
  suggestion: AutoSuggestion | undefined;
  /** Shown once "Next" was pressed on this step. */
  errors: ColumnsStepErrors;
}

/** Which column plays which role. */
export function ColumnsStep({ draft, onChange, suggestion, errors }: ColumnsStepProps) {
  const editing = isEditing(draft);
  const columns = offeredColumns(draft);
  return (
    <div className="entity-wizard__fields">
      <div className="entity-wizard__tools">
        <PreviewFileButton draft={draft} />
        {!editing && <RowFilterTools copy={draft} onChange={onChange} />}
      </div>
      {fieldsFor(draft.sourceFileType).map((field) => (
        <FormRow
          key={field.role}
          label={field.label}
          required={field.required === true}
          hint={field.help}
          error={field.error === undefined ? undefined : errors[field.error]}
        >
          <RoleInput
            field={field}
            options={roleOptions(field, columns, draft)}
            draft={draft}
            onChange={onChange}
          />
          {(SUGGESTED_ROLES as readonly Role[]).includes(field.role) && (
            <SuggestionStrip
              role={field.role}
              label={field.label}
              suggestion={suggestion}
              columns={columns}
              draft={draft}
              onChange={onChange}
            />
          )}
        </FormRow>
      ))}
    </div>
  );
}
