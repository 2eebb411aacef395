import { useMutation, useQuery, useQueryClient } from '@tanstack/react-query';

import { ErrorBox, errorMessage, LoadingBox } from '../../core/ui/boxes';
import { Field } from '../../core/ui/form-row';
import { Select } from '../../core/ui/inputs';
import { Switch } from '../../core/ui/switch';
import { toast } from '../../core/ui/ui-store';
import {
  directionLabel,
  fieldConfigKeys,
  fieldConfigQuery,
  saveFieldConfig,
  type FieldConfig,
  type FieldConfigChange,
  type ValueDirection,
} from './field-config-api';

import './field-config-editor.css';

/** What kind of field is being configured; only measures have a direction. */
export type ConfigFieldType = 'KPI' | 'MEASURE' | 'GROUPING' | 'DATE';

export interface FieldConfigEditorProps {
  fieldId: string;
  /** Null or left out: the kind is unknown, so every setting is offered. */
  fieldType?: ConfigFieldType | null;
  /** One wrapping row, for dialogs; otherwise a three-column grid. */
  compact?: boolean;
  /** false: the surrounding form edits the direction and saves it with its own fields. */
  showDirection?: boolean;
  onSaved?: (config: FieldConfig) => void;
}

const DIRECTION_OPTIONS: readonly { value: ValueDirection; label: string }[] = [
  { value: 'NONE', label: 'Not set (let Vantlock infer)' },
  { value: 'HIGHER', label: 'Higher is better' },
  { value: 'LOWER', label: 'Lower is better' },
  { value: 'BELL_CURVE', label: 'Bell curve (closer to typical is better)' },
];

function isDirection(value: string): value is ValueDirection {
  return DIRECTION_OPTIONS.some((option) => option.value === value);
}

function directionHelp(config: FieldConfig): string {
  switch (config.direction_source) {
    case 'inferred':
      return `Inferred: ${directionLabel(config.inferred_direction)}`;
    case 'inherited':
      return `Inherited from the parent field: ${directionLabel(config.order)}. Pick one to override.`;
    case 'user':
      return 'Set by a user; never overwritten';
    default:
      return 'Not set';
  }
}

const NOT_RATED = '';
const IMPORTANCE_OPTIONS: readonly { value: string; label: string }[] = [
  { value: NOT_RATED, label: 'Not rated' },
  ...[10, 9, 8, 7, 6, 5, 4, 3, 2, 1].map((score) => {
    let label = String(score);
    if (score === 10) label += ' (critical)';
    if (score === 1) label += ' (minor)';
    return { value: String(score), label };
  }),
];

function scoreText(score: number): string {
  return Number.isFinite(score) ? `${Math.round(score * 100)}%` : '—';
}

function Editor({
  fieldId,
  config,
  fieldType,
  compact,
  showDirection,
  onSaved,
}: Omit<FieldConfigEditorProps, 'fieldType' | 'compact' | 'showDirection'> & {
  config: FieldConfig;
  fieldType: ConfigFieldType | null;
  compact: boolean;
  showDirection: boolean;
}) {
  const queryClient = useQueryClient();
  const save = useMutation({
    mutationFn: (change: FieldConfigChange) => saveFieldConfig(fieldId, change),
    onSuccess: (answer) => {
      queryClient.setQueryData(fieldConfigKeys.one(fieldId), answer);
      void queryClient.invalidateQueries({ queryKey: fieldConfigKeys.fields() });
      void queryClient.invalidateQueries({ queryKey: fieldConfigKeys.summary() });
      onSaved?.(answer);
      const title = `${answer.field_name} updated`;
      if (answer.relevancy_score === null) toast.success(title);
      else toast.success(title, `Relevancy now ${scoreText(answer.relevancy_score)}`);
    },
    onError: (error) => {
      toast.error('Could not save', errorMessage(error));
    },
  });

  const withDirection =
    showDirection && (fieldType === null || fieldType === 'KPI' || fieldType === 'MEASURE');
  // An inferred or inherited direction is the engine's, not a choice: the select offers to make one.
  const shownDirection =
    config.direction_source === 'inferred' || config.direction_source === 'inherited'
      ? 'NONE'
      : config.order;

  return (
    <div className={compact ? 'field-config field-config--compact' : 'field-config'}>
      {withDirection && (
        <Field label="Value direction" help={directionHelp(config)}>
          <Select
            value={shownDirection}
            disabled={save.isPending}
            onChange={(event) => {
              const { value } = event.target;
              if (isDirection(value)) save.mutate({ order: value });
            }}
          >
            {DIRECTION_OPTIONS.map((option) => (
              <option key={option.value} value={option.value}>
                {option.label}
              </option>
            ))}
          </Select>
        </Field>
      )}
      <Field label="Importance (1-10)" help="How much this field matters to the business">
        <Select
          value={config.importance_score === null ? NOT_RATED : String(config.importance_score)}
          disabled={save.isPending}
          onChange={(event) => {
            const { value } = event.target;
            save.mutate({ importance_score: value === NOT_RATED ? null : Number(value) });
          }}
        >
          {IMPORTANCE_OPTIONS.map((option) => (
            <option key={option.value} value={option.value}>
              {option.label}
            </option>
          ))}
        </Select>
      </Field>
      <div className="vl-field">
        <span className="vl-field__label">Driver</span>
        <Switch
          checked={config.is_driver}
          label={config.is_driver ? 'Driver' : 'Not a driver'}
          onChange={(checked) => {
            save.mutate({ is_driver: checked });
          }}
        />
        <p className="vl-field__help">A KPI you consider important (drives outcomes)</p>
      </div>
    </div>
  );
}

/**
 * Direction, importance and driver of one field. Each change is saved on its own at once; the record
 * shown is always the server's last answer.
 */
export function FieldConfigEditor({
  fieldId,
  fieldType = null,
  compact = false,
  showDirection = true,
  onSaved,
}: FieldConfigEditorProps) {
  const config = useQuery(fieldConfigQuery(fieldId));
  if (config.isPending) return <LoadingBox />;
  if (config.isError) {
    return (
      <ErrorBox
        error={config.error}
        onRetry={() => {
          void config.refetch();
        }}
      />
    );
  }
  return (
    <Editor
      fieldId={fieldId}
      config={config.data}
      fieldType={fieldType}
      compact={compact}
      showDirection={showDirection}
      onSaved={onSaved}
    />
  );
}
