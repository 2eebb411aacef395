import { KeyValueList } from '../../../core/ui/key-value-list';
import { USER_SOURCE } from '../../import/imported-file';
import type { ValueDirection } from '../../api/entities';
import { EntityDataPreview, FileDataPreview } from './data-preview';
import { StepErrors } from './map-step';
import { entityTypeLabel } from './name-step';
import { NAME_TAG, type WorkingColumn } from './working-column';
import { currentFile, type WorkingCopy } from './working-copy';

const DIRECTION_TEXT: Record<Exclude<ValueDirection, 'NONE'>, string> = {
  HIGHER: 'higher is better',
  LOWER: 'lower is better',
  BELL_CURVE: 'bell curve',
};

const FREQUENCY_TEXT = { WEEKLY: 'Weekly', MONTHLY: 'Monthly' } as const;

/** "<n> (<k> KPIs, <g> groupings, <d> dates, <c> calculated)". */
export function columnCounts(columns: readonly WorkingColumn[]): string {
  const count = (test: (column: WorkingColumn) => boolean) => columns.filter(test).length;
  const kpis = count((column) => column.tags.includes('kpi'));
  const groupings = count((column) => column.tags.includes('grouping'));
  const dates = count((column) => column.type === 'date');
  const calculated = count((column) => column.isCalculated);
  return `${columns.length} (${kpis} KPIs, ${groupings} groupings, ${dates} dates, ${calculated} calculated)`;
}

/** Each column with a value direction, as "<name> (higher is better)"; null when none has one. */
export function directionsText(columns: readonly WorkingColumn[]): string | null {
  const set = columns.flatMap((column) =>
    column.order === 'NONE'
      ? []
      : [`${column.displayName.trim()} (${DIRECTION_TEXT[column.order]})`],
  );
  return set.length === 0 ? null : set.join(', ');
}

function sourceText(copy: WorkingCopy): string {
  if (copy.storedSource !== undefined) return copy.storedSource.type;
  const file = currentFile(copy);
  if (copy.imported === null || file === null) return '';
  const type = copy.imported.sourceType;
  return type === USER_SOURCE ? file.file_name : `${file.file_name} · ${type}`;
}

const displayNameOf = (column: WorkingColumn | undefined) => column?.displayName.trim() ?? null;

export interface PreviewStepProps {
  copy: WorkingCopy;
  errors: readonly string[];
}

/** What Submit will save, and the first rows it will hold. */
export function PreviewStep({ copy, errors }: PreviewStepProps) {
  const { columns } = copy;
  const file = currentFile(copy);
  const creating = copy.entityId === undefined;
  const items = [
    {
      label: 'Entity',
      value: (
        <>
          {copy.displayName.trim()} <span className="entity-wizard__mono">({copy.objectName})</span>
        </>
      ),
    },
    { label: 'Type', value: entityTypeLabel(copy.entityType) },
    { label: 'Source', value: sourceText(copy) },
    { label: 'Columns', value: columnCounts(columns) },
    {
      label: 'Primary key',
      value: displayNameOf(columns.find((column) => column.isPrimaryKey)),
    },
    {
      label: 'Primary name',
      value: displayNameOf(columns.find((column) => column.tags.includes(NAME_TAG))),
    },
    { label: 'Direction set', value: directionsText(columns) },
  ];
  if (copy.snapshotEnabled) {
    items.push({ label: 'Snapshot', value: FREQUENCY_TEXT[copy.snapshotFrequency] });
  }
  if (creating) {
    items.push({
      label: 'Failed rows',
      value: copy.discardFailedRows ? 'Discarded' : 'Abort the load',
    });
  }

  return (
    <div className="entity-wizard__preview">
      <KeyValueList items={items} />
      <StepErrors errors={errors} />
      <h3>Data preview</h3>
      {creating && file !== null && <FileDataPreview file={file} columns={columns} />}
      {copy.entityId !== undefined && <EntityDataPreview entityId={copy.entityId} />}
    </div>
  );
}
