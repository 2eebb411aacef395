import { useQuery } from '@tanstack/react-query';
import { Plus, SlidersHorizontal, Trash2 } from 'lucide-react';
import { useState, type ReactNode } from 'react';

import { Button } from '../../../core/ui/button';
import { ConfirmDialog } from '../../../core/ui/confirm-dialog';
import { Select, TextInput } from '../../../core/ui/inputs';
import { MultiSelect } from '../../../core/ui/multi-select';
import type { PickerOption } from '../../../core/ui/picker-options';
import { SingleSelect } from '../../../core/ui/single-select';
import { Switch } from '../../../core/ui/switch';
import { customLinksQuery, tagsQuery, type TagDefinition } from '../../api/entities';
import { AdvancedOptionsDialog } from './advanced-options-dialog';
import {
  allowedTags,
  canRemove,
  changeTags,
  changeType,
  removeColumn,
  setPrimaryKey,
  tagAllows,
  typeChoices,
} from './column-edits';
import { DATE_FORMATS, TYPE_LABELS, type EditorType, type WorkingColumn } from './working-column';

const HEADERS: readonly ColumnHeader[] = [
  { label: 'Display Name' },
  {
    label: 'Data type',
    help: 'Type detected from the file. It is locked once the entity holds data.',
  },
  { label: 'Date Format', help: 'How dates are written in the file. Only used for Date columns.' },
  {
    label: 'Primary Key',
    help: 'Unique id of each record; used to update rows when you append or sync. Exactly one column.',
  },
  {
    label: 'Tags',
    help: 'Carefully assign tags based on nature of column. This will drive your insights',
  },
  {
    label: 'Custom Link',
    help: 'Turn the values into links (Manage → Custom Links), e.g. a LinkedIn search for a name.',
  },
  { label: 'Actions' },
];

const SAMPLES_SHOWN = 3;

const isListedFormat = (format: string) => (DATE_FORMATS as readonly string[]).includes(format);

/** What the display name's tooltip says about where the column comes from. */
function originText(column: WorkingColumn): string {
  const samples = column.samples.filter((sample) => sample.trim() !== '').slice(0, SAMPLES_SHOWN);
  const origin = `Column in file: ${column.name}`;
  return samples.length === 0 ? origin : `${origin} · e.g. ${samples.join(', ')}`;
}

/**
 * The tags a column may be given, and those it carries anyway: a tag its type no longer allows stays
 * on the column with the hint "system".
 */
function tagOptions(catalogue: readonly TagDefinition[], column: WorkingColumn): PickerOption[] {
  const allowed = allowedTags(catalogue, column.type);
  const extra = column.tags
    .filter((tag) => !allowed.includes(tag))
    .map((tag) => {
      const refused = !tagAllows(
        catalogue.find((definition) => definition.name === tag),
        column.type,
      );
      return refused ? { value: tag, label: tag, hint: 'system' } : { value: tag, label: tag };
    });
  return [...allowed.map((tag) => ({ value: tag, label: tag })), ...extra];
}

type Columns = readonly WorkingColumn[];

export interface ColumnHeader {
  label: string;
  /** Shown as a round "?" whose tooltip is this text. */
  help?: string;
}

/** The column table's header row, each header with its help. */
export function ColumnTableHead({ headers }: { headers: readonly ColumnHeader[] }) {
  return (
    <thead>
      <tr>
        {headers.map((header) => (
          <th key={header.label} scope="col">
            <span className="entity-wizard__th">
              {header.label}
              {header.help !== undefined && (
                <span
                  className="vl-hint"
                  role="img"
                  aria-label={header.help}
                  title={header.help}
                  tabIndex={0}
                >
                  ?
                </span>
              )}
            </span>
          </th>
        ))}
      </tr>
    </thead>
  );
}

/** The editor types a column may take, as a select; one choice leaves it disabled. */
export function TypeSelect({
  column,
  choices,
  onPick,
}: {
  column: WorkingColumn;
  choices: readonly EditorType[];
  onPick: (type: EditorType) => void;
}) {
  return (
    <Select
      aria-label="Data type"
      value={column.type}
      disabled={choices.length < 2}
      onChange={(event) => {
        const type = choices.find((choice) => choice === event.target.value);
        if (type !== undefined) onPick(type);
      }}
    >
      {choices.map((choice) => (
        <option key={choice} value={choice}>
          {TYPE_LABELS[choice]}
        </option>
      ))}
    </Select>
  );
}

/** A row's "Advanced options" and remove buttons, and whatever the row shows beside them. */
export function ColumnActions({
  removeLabel,
  removable,
  onAdvanced,
  onRemove,
  children,
}: {
  removeLabel: string;
  removable: boolean;
  onAdvanced: () => void;
  onRemove: () => void;
  children?: ReactNode;
}) {
  return (
    <div className="entity-wizard__actions">
      <Button
        size="sm"
        variant="ghost"
        aria-label="Advanced options"
        title="Advanced options"
        icon={<SlidersHorizontal size={14} />}
        onClick={onAdvanced}
      />
      <Button
        size="sm"
        variant="ghost"
        aria-label={removeLabel}
        title={removeLabel}
        icon={<Trash2 size={14} />}
        disabled={!removable}
        onClick={onRemove}
      />
      {children}
    </div>
  );
}

/**
 * The "Advanced options" dialog of one column at a time: `open` shows it for a column, and a save
 * puts the changed column in its place.
 */
export function useAdvancedOptions(
  columns: Columns,
  onChange: (update: (columns: Columns) => WorkingColumn[]) => void,
  entityId?: string,
) {
  const [advanced, setAdvanced] = useState<WorkingColumn | null>(null);
  const dialog = advanced !== null && (
    <AdvancedOptionsDialog
      column={advanced}
      columns={columns}
      {...(entityId === undefined ? {} : { entityId })}
      onClose={() => {
        setAdvanced(null);
      }}
      onSave={(changed) => {
        onChange((current) =>
          current.map((column) => (column.key === advanced.key ? changed : column)),
        );
        setAdvanced(null);
      }}
    />
  );
  return { open: setAdvanced, dialog };
}

/** "Add Calculated Field" and its dialog; the new column goes to `onAdd`. */
export function AddCalculatedField({
  columns,
  entityId,
  onAdd,
}: {
  columns: Columns;
  /** A saved entity: formulas may read its linked entities. */
  entityId?: string | undefined;
  onAdd: (column: WorkingColumn) => void;
}) {
  const [adding, setAdding] = useState(false);
  return (
    <>
      <Button
        size="sm"
        icon={<Plus size={14} />}
        onClick={() => {
          setAdding(true);
        }}
      >
        Add Calculated Field
      </Button>
      {adding && (
        <AdvancedOptionsDialog
          column={null}
          columns={columns}
          {...(entityId === undefined ? {} : { entityId })}
          onClose={() => {
            setAdding(false);
          }}
          onSave={(column) => {
            setAdding(false);
            onAdd(column);
          }}
        />
      )}
    </>
  );
}

export interface ColumnTableProps {
  columns: Columns;
  onChange: (update: (columns: Columns) => WorkingColumn[]) => void;
  /** The entity being edited; absent while creating one. */
  entityId?: string | undefined;
}

interface ColumnRowProps {
  column: WorkingColumn;
  index: number;
  catalogue: readonly TagDefinition[];
  links: readonly PickerOption[];
  onChange: ColumnTableProps['onChange'];
  onRemove: () => void;
  onAdvanced: () => void;
}

function ColumnRow({
  column,
  index,
  catalogue,
  links,
  onChange,
  onRemove,
  onAdvanced,
}: ColumnRowProps) {
  const edit = (change: Partial<WorkingColumn>) => {
    onChange((columns) =>
      columns.map((other, at) => (at === index ? { ...other, ...change } : other)),
    );
  };
  return (
    <tr aria-label={column.name}>
      <td>
        <TextInput
          small
          aria-label="Display Name"
          title={originText(column)}
          value={column.displayName}
          invalid={column.displayName.trim() === ''}
          onChange={(event) => {
            edit({ displayName: event.target.value });
          }}
        />
      </td>
      <td>
        <TypeSelect
          column={column}
          choices={typeChoices(column)}
          onPick={(type) => {
            onChange((columns) => changeType(columns, index, type, catalogue));
          }}
        />
      </td>
      <td>
        <Select
          aria-label="Date Format"
          value={column.dateFormat ?? ''}
          disabled={column.type !== 'date'}
          onChange={(event) => {
            const { value } = event.target;
            edit({ dateFormat: value === '' ? null : value });
          }}
        >
          <option value="">Date Format</option>
          {DATE_FORMATS.map((format) => (
            <option key={format} value={format}>
              {format}
            </option>
          ))}
          {/* A format the file was read with but this list does not name is still what is sent. */}
          {column.dateFormat !== null && !isListedFormat(column.dateFormat) && (
            <option value={column.dateFormat}>{column.dateFormat}</option>
          )}
        </Select>
      </td>
      <td>
        <Switch
          aria-label="Primary Key"
          checked={column.isPrimaryKey}
          onChange={(on) => {
            onChange((columns) => setPrimaryKey(columns, index, on));
          }}
        />
      </td>
      <td className="entity-wizard__tags">
        <MultiSelect
          label="Tags"
          placeholder="Tags"
          maxChips={4}
          options={tagOptions(catalogue, column)}
          value={column.tags}
          onChange={(tags) => {
            onChange((columns) => changeTags(columns, index, tags));
          }}
        />
      </td>
      <td className="entity-wizard__link">
        <SingleSelect
          label="Custom Link"
          placeholder="Custom Link"
          clearable
          options={links}
          value={column.hyperLink === '' ? null : column.hyperLink}
          onChange={(link) => {
            edit({ hyperLink: link ?? '' });
          }}
        />
      </td>
      <td>
        <ColumnActions
          removeLabel="Remove column"
          removable={canRemove(column)}
          onAdvanced={onAdvanced}
          onRemove={onRemove}
        />
      </td>
    </tr>
  );
}

/** One row per column: its name, type, format, key, tags, link and actions. */
export function ColumnTable({ columns, onChange, entityId }: ColumnTableProps) {
  const tags = useQuery(tagsQuery());
  const links = useQuery(customLinksQuery());
  const [removing, setRemoving] = useState<WorkingColumn | null>(null);
  const advanced = useAdvancedOptions(columns, onChange, entityId);
  const catalogue = tags.data ?? [];
  const linkOptions = (links.data ?? []).map((link) => ({ value: link.id, label: link.name }));

  const removeByKey = (key: string) => {
    onChange((current) =>
      removeColumn(
        current,
        current.findIndex((column) => column.key === key),
      ),
    );
  };

  return (
    <>
      <div className="entity-wizard__scroll">
        <table className="entity-wizard__table">
          <ColumnTableHead headers={HEADERS} />
          <tbody>
            {columns.map((column, index) => (
              <ColumnRow
                key={column.key}
                column={column}
                index={index}
                catalogue={catalogue}
                links={linkOptions}
                onChange={onChange}
                onAdvanced={() => {
                  advanced.open(column);
                }}
                onRemove={() => {
                  // A saved column holds data: ask first. A column the file brought just goes.
                  if (column.columnId === undefined) removeByKey(column.key);
                  else setRemoving(column);
                }}
              />
            ))}
          </tbody>
        </table>
      </div>
      <ConfirmDialog
        open={removing !== null}
        title="Remove column"
        message={`Remove "${removing?.displayName.trim() ?? ''}" from this entity when you save? Its data and any cards built on it will be dropped.`}
        confirmLabel="Remove"
        danger
        onCancel={() => {
          setRemoving(null);
        }}
        onConfirm={() => {
          if (removing !== null) removeByKey(removing.key);
          setRemoving(null);
        }}
      />
      {advanced.dialog}
    </>
  );
}
