import { FormRow } from '../../../core/ui/form-row';
import { Select, TextArea, TextInput } from '../../../core/ui/inputs';
import { Switch } from '../../../core/ui/switch';
import { ImportZone } from '../../import/components/import-zone';
import type { NameStepErrors } from './validation';
import {
  isEditing,
  withDisplayName,
  withImportedFile,
  type SnapshotFrequency,
  type WorkingCopy,
} from './working-copy';

const ENTITY_TYPES: readonly { value: string; label: string }[] = [
  { value: 'account', label: 'Account' },
  { value: 'contact', label: 'Contact' },
  { value: 'user', label: 'User' },
  { value: 'custom', label: 'Custom' },
];

const FREQUENCIES: readonly { value: SnapshotFrequency; label: string }[] = [
  { value: 'WEEKLY', label: 'Weekly' },
  { value: 'MONTHLY', label: 'Monthly' },
];

/** The label of an entity type; a type this build does not know is shown as it is. */
export function entityTypeLabel(type: string): string {
  return ENTITY_TYPES.find((option) => option.value === type)?.label ?? type;
}

export interface NameStepProps {
  copy: WorkingCopy;
  onChange: (update: (copy: WorkingCopy) => WorkingCopy) => void;
  /** Shown once "Next" was pressed with something missing. */
  errors: NameStepErrors;
}

/** The entity's file, names, type, snapshots and description. */
export function NameStep({ copy, onChange, errors }: NameStepProps) {
  const editing = isEditing(copy);
  const knownType = ENTITY_TYPES.some((option) => option.value === copy.entityType);
  return (
    <div className="entity-wizard__fields">
      {!editing && (
        <FormRow label="Upload File" required error={errors.file}>
          <ImportZone
            use="entity"
            value={
              copy.imported === null
                ? null
                : { ...copy.imported, file: copy.filter?.result.file ?? copy.imported.file }
            }
            onChange={(imported) => {
              onChange((current) => withImportedFile(current, imported));
            }}
          />
        </FormRow>
      )}
      <FormRow label="Entity Display Name" required help="Item name" error={errors.displayName}>
        <TextInput
          value={copy.displayName}
          onChange={(event) => {
            const { value } = event.target;
            onChange((current) => withDisplayName(current, value));
          }}
        />
      </FormRow>
      <FormRow
        label="Entity Object Name"
        help={
          editing
            ? "The object name can't change after creation (it names the data table)."
            : 'Auto Generated based on Display Name'
        }
        error={errors.objectName}
      >
        <TextInput
          className="entity-wizard__mono"
          value={copy.objectName}
          disabled={editing}
          onChange={(event) => {
            const { value } = event.target;
            onChange((current) => ({ ...current, objectName: value, objectNameTyped: true }));
          }}
        />
      </FormRow>
      <FormRow label="Entity Type">
        <Select
          value={copy.entityType}
          onChange={(event) => {
            const { value } = event.target;
            onChange((current) => ({ ...current, entityType: value }));
          }}
        >
          {ENTITY_TYPES.map((option) => (
            <option key={option.value} value={option.value}>
              {option.label}
            </option>
          ))}
          {!knownType && <option value={copy.entityType}>{copy.entityType}</option>}
        </Select>
      </FormRow>
      <FormRow label="Entity Snapshot">
        <Switch
          aria-label="Entity Snapshot"
          checked={copy.snapshotEnabled}
          onChange={(on) => {
            onChange((current) => ({ ...current, snapshotEnabled: on }));
          }}
        />
      </FormRow>
      {copy.snapshotEnabled && (
        <FormRow label="Snapshot Frequency">
          <Select
            value={copy.snapshotFrequency}
            onChange={(event) => {
              const picked = FREQUENCIES.find((option) => option.value === event.target.value);
              if (picked !== undefined) {
                onChange((current) => ({ ...current, snapshotFrequency: picked.value }));
              }
            }}
          >
            {FREQUENCIES.map((option) => (
              <option key={option.value} value={option.value}>
                {option.label}
              </option>
            ))}
          </Select>
        </FormRow>
      )}
      <FormRow label="Description">
        <TextArea
          placeholder="About the entity object"
          value={copy.description}
          onChange={(event) => {
            const { value } = event.target;
            onChange((current) => ({ ...current, description: value }));
          }}
        />
      </FormRow>
    </div>
  );
}
