import {
  readDirection,
  type ColumnDataType,
  type Entity,
  type EntityColumn,
  type ValueDirection,
} from '../../api/entities';
import { columnNames, columnType, type UploadedFile } from '../../import/api/uploaded-file';

/** The four types the editor offers; percent travels as NUMBER with the date format "percent". */
export type EditorType = 'string' | 'number' | 'percent' | 'date';

export const TYPE_LABELS: Record<EditorType, string> = {
  string: 'String',
  number: 'Number',
  percent: 'Percent',
  date: 'Date',
};

export const PERCENT_FORMAT = 'percent';
export const DEFAULT_DATE_FORMAT = 'YYYY-MM-DD';
export const DATE_FORMATS = [
  'YYYY-MM-DD',
  'MM/DD/YYYY',
  'DD/MM/YYYY',
  'YYYY/MM/DD',
  'MM-DD-YYYY',
  'DD-MM-YYYY',
  'YYYY-MM-DD HH:mm:ss',
  'MM/DD/YYYY HH:mm',
  'DD MMM YYYY',
] as const;

/** The record's key; mirrored by `isPrimaryKey`. */
export const KEY_TAG = 'primary_key';
/** The record's display name; exactly one column carries it. */
export const NAME_TAG = 'primary_name';

/** A column as the wizard edits it, before it is sent. */
export interface WorkingColumn {
  /** Stable while the wizard runs, whatever the user renames. */
  key: string;
  /** Present once saved. */
  columnId?: string;
  /** The column's name in the file. */
  name: string;
  displayName: string;
  type: EditorType;
  /** Only for dates. */
  dateFormat: string | null;
  tags: string[];
  isPrimaryKey: boolean;
  isCalculated: boolean;
  isBusinessRelevant: boolean;
  expressionBlocks: unknown[];
  order: ValueDirection;
  hyperLink: string;
  /** Saved columns hold data: their type may only move between number and percent. */
  locked: boolean;
  /** The first values of the file, for the tooltip. */
  samples: string[];
}

/** What a connector import knows about the object it pulled, ahead of the file's own detection. */
export interface ImportPrefill {
  display_name?: string | null;
  object_name?: string | null;
  columns?: PrefillColumn[] | null;
}

export interface PrefillColumn {
  name: string;
  display_name?: string | null;
  /** Type text as the connector names it ("string", "double", "datetime", …). */
  data_type?: string | null;
  tags?: string[] | null;
  is_primary_key?: boolean | null;
}

const SAMPLE_ROWS = 5;
const NUMBER_TYPE = /number|int|float|double|decimal|numeric/;
const PERCENT_VALUE = /^-?\d+(\.\d+)?\s*%$/;

/** The editor type a detected type text stands for. */
export function typeFromText(text: string | null | undefined): EditorType {
  const lower = (text ?? '').toLowerCase();
  if (lower.includes('date') || lower.includes('time')) return 'date';
  if (lower === 'percent') return 'percent';
  if (NUMBER_TYPE.test(lower)) return 'number';
  return 'string';
}

/** Every non-empty sample reads like "12%" or "-3.5 %" (and there is at least one). */
export function looksLikePercent(samples: readonly string[]): boolean {
  const filled = samples.map((sample) => sample.trim()).filter((sample) => sample !== '');
  return filled.length > 0 && filled.every((sample) => PERCENT_VALUE.test(sample));
}

function sampleText(value: unknown): string {
  if (value === null || value === undefined) return '';
  if (typeof value === 'string') return value;
  if (typeof value === 'number' || typeof value === 'boolean') return String(value);
  return JSON.stringify(value);
}

/** The tags without repeats, carrying "primary_key" exactly when the column is the key. */
export function withKeyTag(tags: readonly string[], isKey: boolean): string[] {
  const unique = [...new Set(tags)];
  if (!isKey) return unique.filter((tag) => tag !== KEY_TAG);
  return unique.includes(KEY_TAG) ? unique : [...unique, KEY_TAG];
}

const WIRE_TYPES: Record<EditorType, ColumnDataType> = {
  string: 'STRING',
  number: 'NUMBER',
  percent: 'NUMBER',
  date: 'DATE',
};

function editorType(column: EntityColumn): EditorType {
  if (column.date_format === PERCENT_FORMAT) return 'percent';
  if (column.data_type === 'DATE') return 'date';
  return column.data_type === 'NUMBER' ? 'number' : 'string';
}

/** One column per header of the file, in order, typed from the prefill or the file's detection. */
export function columnsFromFile(
  file: UploadedFile,
  prefill?: ImportPrefill | null,
): WorkingColumn[] {
  const rows = (file.data ?? []).slice(0, SAMPLE_ROWS);
  const byName = new Map((prefill?.columns ?? []).map((column) => [column.name, column]));
  return columnNames(file).map((name, index) => {
    const given = byName.get(name);
    const samples = rows.map((row) => sampleText(row[index]));
    let type = typeFromText(given?.data_type ?? columnType(file, name));
    if (type === 'string' && looksLikePercent(samples)) type = 'percent';
    const isPrimaryKey = given?.is_primary_key === true;
    return {
      key: `${index}:${name}`,
      name,
      displayName: given?.display_name ?? name,
      type,
      dateFormat: type === 'date' ? (file.date_formats?.[name] ?? DEFAULT_DATE_FORMAT) : null,
      tags: withKeyTag(given?.tags ?? [], isPrimaryKey),
      isPrimaryKey,
      isCalculated: false,
      isBusinessRelevant: false,
      expressionBlocks: [],
      order: 'NONE',
      hyperLink: '',
      locked: false,
      samples,
    };
  });
}

/** The editor's view of a stored column; it is locked unless calculated. */
export function columnFromStored(column: EntityColumn, index: number): WorkingColumn {
  const type = editorType(column);
  return {
    key: column.column_id ?? `${index}:${column.name}`,
    ...(column.column_id === undefined ? {} : { columnId: column.column_id }),
    name: column.name,
    displayName: column.display_name,
    type,
    dateFormat: type === 'date' ? (column.date_format ?? DEFAULT_DATE_FORMAT) : null,
    tags: withKeyTag(column.tags, column.is_primary_key),
    isPrimaryKey: column.is_primary_key,
    isCalculated: column.is_calculated_field,
    isBusinessRelevant: column.is_business_relevant,
    expressionBlocks: column.expression_blocks,
    order: readDirection(column.order),
    hyperLink: column.hyper_link,
    locked: !column.is_calculated_field,
    samples: [],
  };
}

export function columnsFromEntity(entity: Entity): WorkingColumn[] {
  return entity.columns.map(columnFromStored);
}

/** The column as create and update send it. */
export function toEntityColumn(column: WorkingColumn): EntityColumn {
  let dateFormat: string | null = null;
  if (column.type === 'date') dateFormat = column.dateFormat;
  else if (column.type === 'percent') dateFormat = PERCENT_FORMAT;
  return {
    ...(column.columnId === undefined ? {} : { column_id: column.columnId }),
    name: column.name,
    display_name: column.displayName.trim(),
    data_type: WIRE_TYPES[column.type],
    date_format: dateFormat,
    tags: withKeyTag(column.tags, column.isPrimaryKey),
    is_primary_key: column.isPrimaryKey,
    expression_blocks: column.expressionBlocks,
    is_calculated_field: column.isCalculated,
    is_business_relevant: column.isBusinessRelevant,
    hyper_link: column.hyperLink,
    order: column.order,
  };
}
