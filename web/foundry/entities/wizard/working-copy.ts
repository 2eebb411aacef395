import type { Entity, EntityBody, EntitySource } from '../../api/entities';
import type { FilteredRows, RowFilterRequest } from '../../import/api/row-filter';
import type { UploadedFile } from '../../import/api/uploaded-file';
import type { ImportedFile } from '../../import/imported-file';
import { displayNameForFile, objectNameFor } from './object-name';
import type { TagSnapshot } from './smart-tags';
import {
  columnsFromEntity,
  columnsFromFile,
  toEntityColumn,
  type ImportPrefill,
  type WorkingColumn,
} from './working-column';

export type SnapshotFrequency = 'WEEKLY' | 'MONTHLY';

/** A filter applied to the imported file: the rows it kept, and the conditions to keep for appends. */
export interface AppliedFilter {
  result: FilteredRows;
  conditions: Pick<RowFilterRequest, 'filters' | 'logic'>;
}

/**
 * An import as the wizard receives it. A connector import may also say where in the connector the
 * data lives (`config`) and what it knows of the object's names and columns (`prefill`).
 */
export type WizardImport = ImportedFile & {
  config?: Record<string, unknown> | null;
  prefill?: ImportPrefill | null;
};

/** Everything the wizard holds until Submit; nothing is stored before. */
export interface WorkingCopy {
  /** The entity being edited; absent while creating one. */
  entityId?: string;
  displayName: string;
  objectName: string;
  /** Once typed by hand the object name no longer follows the display name. */
  objectNameTyped: boolean;
  entityType: string;
  snapshotEnabled: boolean;
  snapshotFrequency: SnapshotFrequency;
  description: string;
  columns: WorkingColumn[];
  /** The file as imported (create only). */
  imported: WizardImport | null;
  filter: AppliedFilter | null;
  uniqueColumns: string[];
  discardFailedRows: boolean;
  smartTags: boolean;
  /** Tags and keys to restore when Smart Tags goes off. */
  remembered: TagSnapshot | null;
  /** The stored source (edit only). */
  storedSource?: EntitySource;
}

export function newWorkingCopy(): WorkingCopy {
  return {
    displayName: '',
    objectName: '',
    objectNameTyped: false,
    entityType: 'custom',
    snapshotEnabled: false,
    snapshotFrequency: 'WEEKLY',
    description: '',
    columns: [],
    imported: null,
    filter: null,
    uniqueColumns: [],
    discardFailedRows: false,
    smartTags: false,
    remembered: null,
  };
}

export function workingCopyOf(entity: Entity): WorkingCopy {
  return {
    ...newWorkingCopy(),
    entityId: entity.id,
    displayName: entity.display_name,
    objectName: entity.object_name,
    objectNameTyped: true,
    entityType: entity.entity_type,
    snapshotEnabled: entity.is_snapshot_enabled,
    snapshotFrequency: entity.snapshot_frequency ?? 'WEEKLY',
    description: entity.description ?? '',
    columns: columnsFromEntity(entity),
    storedSource: entity.source,
  };
}

export function isEditing(copy: WorkingCopy): boolean {
  return copy.entityId !== undefined;
}

/** The file the object loads from: the filtered rows when a filter was applied. */
export function currentFile(copy: Pick<WorkingCopy, 'imported' | 'filter'>): UploadedFile | null {
  if (copy.imported === null) return null;
  return copy.filter?.result.file ?? copy.imported.file;
}

/** The display name, following the object name while that was never typed by hand. */
export function withDisplayName(copy: WorkingCopy, displayName: string): WorkingCopy {
  return copy.objectNameTyped || isEditing(copy)
    ? { ...copy, displayName }
    : { ...copy, displayName, objectName: objectNameFor(displayName) };
}

/**
 * A new file replaces every column. While the names were never chosen, the file (or the connector)
 * names the entity; Smart Tags goes off and any row filter is forgotten.
 */
export function withImportedFile(copy: WorkingCopy, imported: WizardImport): WorkingCopy {
  const prefill = imported.prefill ?? null;
  const next: WorkingCopy = {
    ...copy,
    imported,
    columns: columnsFromFile(imported.file, prefill),
    uniqueColumns: imported.file.unique_columns ?? [],
    filter: null,
    smartTags: false,
    remembered: null,
  };
  if (copy.displayName !== '' && copy.objectNameTyped) return next;
  const displayName =
    nonEmpty(prefill?.display_name) ?? displayNameForFile(imported.file.file_name);
  return {
    ...next,
    displayName,
    objectName: nonEmpty(prefill?.object_name) ?? objectNameFor(displayName),
    objectNameTyped: false,
  };
}

function nonEmpty(text: string | null | undefined): string | undefined {
  return text === null || text === undefined || text.trim() === '' ? undefined : text;
}

function sourceOf(copy: WorkingCopy): EntitySource {
  if (copy.storedSource !== undefined) {
    return { type: copy.storedSource.type, object_id: copy.storedSource.object_id ?? null };
  }
  const file = currentFile(copy);
  const config = copy.imported?.config;
  return {
    type: copy.imported?.sourceType ?? 'USER',
    object_id: file?.id ?? null,
    ...(config === undefined || config === null ? {} : { config }),
  };
}

/** What create (POST) and update (PUT) send. */
export function entityBody(copy: WorkingCopy): EntityBody {
  return {
    object_name: copy.objectName,
    display_name: copy.displayName.trim(),
    description: copy.description,
    entity_type: copy.entityType,
    source: sourceOf(copy),
    columns: copy.columns.map(toEntityColumn),
    is_snapshot_enabled: copy.snapshotEnabled,
    snapshot_frequency: copy.snapshotEnabled ? copy.snapshotFrequency : null,
    discard_failed_rows: !isEditing(copy) && copy.discardFailedRows,
  };
}
