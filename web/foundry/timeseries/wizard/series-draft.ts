// The wizard's working copy of a time series, from an empty form or a stored record to the bodies
// create and update send.
import type { EntitySource } from '../../api/entities';
import type {
  Aggregation,
  SeriesColumn,
  SeriesCreateBody,
  SeriesUpdateBody,
  SourceFileType,
  StoredMetadata,
  TimeSeries,
} from '../../api/series';
import { displayNameForFile, objectNameFor } from '../../entities/wizard/object-name';
import {
  currentFile,
  type AppliedFilter,
  type WizardImport,
} from '../../entities/wizard/working-copy';
import {
  columnFromStored,
  columnsFromFile,
  toEntityColumn,
  type WorkingColumn,
} from '../../entities/wizard/working-column';
import { USER_SOURCE } from '../../import/imported-file';
import {
  DEFAULT_SOURCE_TYPE,
  isSourceFileType,
  readAggregation,
  seriesCategory,
} from '../series-texts';
import { mappingBody, newPair, readMapping, type PairDraft } from './mapping';
import { emptyRoles, metadataBody, readRoles, withoutColumn, type SeriesRoles } from './roles';

/** Everything the wizard holds until Submit; nothing is stored before. */
export interface SeriesDraft {
  /** The series being edited; absent while creating one. */
  seriesId?: string;
  displayName: string;
  objectName: string;
  /** Once typed by hand the object name no longer follows the display name. */
  objectNameTyped: boolean;
  sourceFileType: SourceFileType | null;
  aggregation: Aggregation | null;
  sourceType: string | null;
  columns: WorkingColumn[];
  /** The file as imported (create only). */
  imported: WizardImport | null;
  filter: AppliedFilter | null;
  discardFailedRows: boolean;
  roles: SeriesRoles;
  /** What the record stored, kept under the roles on update. */
  storedMetadata: StoredMetadata;
  entity: string | null;
  pairs: PairDraft[];
}

export function newDraft(): SeriesDraft {
  return {
    displayName: '',
    objectName: '',
    objectNameTyped: false,
    sourceFileType: null,
    aggregation: null,
    sourceType: null,
    columns: [],
    imported: null,
    filter: null,
    discardFailedRows: false,
    roles: emptyRoles(),
    storedMetadata: {},
    entity: null,
    pairs: [newPair()],
  };
}

export function isEditing(draft: SeriesDraft): boolean {
  return draft.seriesId !== undefined;
}

/**
 * The columns the roles and the mapping may name: a new series' calculated columns are computed
 * after its rows are loaded, so they are offered only once the series exists.
 */
export function offeredColumns(draft: SeriesDraft): WorkingColumn[] {
  return isEditing(draft) ? draft.columns : draft.columns.filter((column) => !column.isCalculated);
}

function nonEmpty(text: unknown): string | undefined {
  return typeof text === 'string' && text.trim() !== '' ? text : undefined;
}

/** The series' own columns: no tags, no key and no link. */
function storedColumn(column: SeriesColumn, index: number): WorkingColumn {
  return columnFromStored({ ...column, tags: [], is_primary_key: false, hyper_link: '' }, index);
}

/** The working copy of a stored series. */
export function draftOf(series: TimeSeries): SeriesDraft {
  const metadata = series.metadata ?? {};
  const type = isSourceFileType(series.source_file_type)
    ? series.source_file_type
    : seriesCategory(series);
  const mapping = readMapping(series.entity_mapping);
  return {
    ...newDraft(),
    seriesId: series.id,
    displayName: series.display_name,
    objectName: series.object_name,
    objectNameTyped: true,
    sourceFileType: isSourceFileType(type) ? type : null,
    aggregation: readAggregation(series.aggregation_type),
    sourceType:
      nonEmpty(metadata.source_type) ?? nonEmpty(series.source_type) ?? DEFAULT_SOURCE_TYPE,
    columns: series.columns.map(storedColumn),
    roles: readRoles(metadata),
    storedMetadata: metadata,
    entity: mapping.entity,
    pairs: mapping.pairs,
  };
}

/** The display name, followed by the object name while that was never typed by hand. */
export function withDisplayName(draft: SeriesDraft, displayName: string): SeriesDraft {
  return draft.objectNameTyped || isEditing(draft)
    ? { ...draft, displayName }
    : { ...draft, displayName, objectName: objectNameFor(displayName) };
}

/**
 * A new file replaces the columns, the roles and the mapping. While the names were never chosen,
 * the file (or the connector) names the series; a display name already typed stays.
 */
export function withImportedFile(draft: SeriesDraft, imported: WizardImport): SeriesDraft {
  const prefill = imported.prefill ?? null;
  const next: SeriesDraft = {
    ...draft,
    imported,
    filter: null,
    columns: columnsFromFile(imported.file),
    roles: emptyRoles(),
    pairs: [newPair()],
  };
  if (draft.displayName !== '' && draft.objectNameTyped) return next;
  const displayName =
    draft.displayName !== ''
      ? draft.displayName
      : (nonEmpty(prefill?.display_name) ?? displayNameForFile(imported.file.file_name));
  return {
    ...next,
    displayName,
    objectName: nonEmpty(prefill?.object_name) ?? objectNameFor(displayName),
    objectNameTyped: false,
  };
}

/** The columns without one, and the roles without it. */
export function withoutField(draft: SeriesDraft, key: string): SeriesDraft {
  const removed = draft.columns.find((column) => column.key === key);
  if (removed === undefined) return draft;
  return {
    ...draft,
    columns: draft.columns.filter((column) => column.key !== key),
    roles: withoutColumn(draft.roles, removed.name),
  };
}

/** A column as a save sends it; a measure always counts as business relevant. */
function columnBody(column: WorkingColumn, measures: readonly string[]): SeriesColumn {
  const wire = toEntityColumn(column);
  return {
    column_id: column.columnId ?? '',
    name: wire.name,
    display_name: wire.display_name,
    data_type: wire.data_type,
    date_format: wire.date_format,
    expression_blocks: wire.expression_blocks,
    is_business_relevant: wire.is_business_relevant || measures.includes(column.name),
    is_calculated_field: wire.is_calculated_field,
    order: wire.order,
  };
}

function columnsBody(draft: SeriesDraft): SeriesColumn[] {
  return draft.columns.map((column) => columnBody(column, draft.roles.measure_column));
}

function sourceOf(draft: SeriesDraft): EntitySource {
  const config = draft.imported?.config;
  return {
    type: draft.imported?.sourceType ?? USER_SOURCE,
    object_id: currentFile(draft)?.id ?? null,
    ...(config === undefined || config === null ? {} : { config }),
  };
}

/** A draft that passed every step: its choices are made. */
export interface CompleteChoices {
  sourceFileType: SourceFileType;
  aggregation: Aggregation;
  sourceType: string;
}

export function createBody(draft: SeriesDraft, choices: CompleteChoices): SeriesCreateBody {
  return {
    object_name: draft.objectName,
    display_name: draft.displayName.trim(),
    description: '',
    source: sourceOf(draft),
    source_file_type: choices.sourceFileType,
    source_type: choices.sourceType,
    aggregation_type: choices.aggregation,
    discard_failed_rows: draft.discardFailedRows,
    columns: columnsBody(draft),
    metadata: metadataBody(draft.roles, {}, choices.sourceType),
    entity_mapping: mappingBody(draft.entity, draft.pairs),
  };
}

export function updateBody(draft: SeriesDraft, choices: CompleteChoices): SeriesUpdateBody {
  return {
    display_name: draft.displayName.trim(),
    category: choices.sourceFileType,
    aggregation_type: choices.aggregation,
    columns: columnsBody(draft),
    metadata: metadataBody(draft.roles, draft.storedMetadata, choices.sourceType),
    entity_mapping: mappingBody(draft.entity, draft.pairs),
  };
}

/** The choices, once every one is made. */
export function completeChoices(draft: SeriesDraft): CompleteChoices | null {
  const { sourceFileType, aggregation, sourceType } = draft;
  if (sourceFileType === null || aggregation === null || sourceType === null) return null;
  return { sourceFileType, aggregation, sourceType };
}
