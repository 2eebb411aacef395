import type { TagDefinition } from '../../api/entities';
import {
  DEFAULT_DATE_FORMAT,
  KEY_TAG,
  NAME_TAG,
  withKeyTag,
  type EditorType,
  type WorkingColumn,
} from './working-column';

/** The catalogue's name for a type; percent columns count as numbers. */
function catalogueType(type: EditorType): string {
  return type === 'percent' ? 'NUMBER' : type.toUpperCase();
}

/**
 * Whether a tag may go on a column of this type. A tag the catalogue does not list (or a catalogue
 * not loaded yet) is not judged here: the mapping step's own checks cover the tags that matter.
 */
export function tagAllows(definition: TagDefinition | undefined, type: EditorType): boolean {
  if (definition === undefined) return true;
  const types = definition.datatype;
  if (types.length === 0 || types.includes('*')) return true;
  if (types.includes(catalogueType(type))) return true;
  return types.includes('NUMERIC') && (type === 'number' || type === 'percent');
}

export function allowedTags(catalogue: readonly TagDefinition[], type: EditorType): string[] {
  return catalogue.filter((tag) => tagAllows(tag, type)).map((tag) => tag.name);
}

/** The tags of the catalogue that the type does not allow; unlisted tags are never refused. */
function refusedTags(catalogue: readonly TagDefinition[], type: EditorType): Set<string> {
  return new Set(catalogue.filter((tag) => !tagAllows(tag, type)).map((tag) => tag.name));
}

type Columns = readonly WorkingColumn[];

function replaceAt(columns: Columns, index: number, column: WorkingColumn): WorkingColumn[] {
  return columns.map((other, at) => (at === index ? column : other));
}

/** Makes the column at `index` the key (moving the key tag to it), or no column the key. */
export function setPrimaryKey(columns: Columns, index: number, on: boolean): WorkingColumn[] {
  return columns.map((column, at) => {
    let isKey = column.isPrimaryKey;
    if (at === index) isKey = on;
    else if (on) isKey = false;
    return { ...column, isPrimaryKey: isKey, tags: withKeyTag(column.tags, isKey) };
  });
}

/** The key is the column with this file name; unknown names leave the key where it is. */
export function setPrimaryKeyByName(columns: Columns, name: string): WorkingColumn[] {
  const index = columns.findIndex((column) => !column.isCalculated && column.name === name);
  return index < 0 ? [...columns] : setPrimaryKey(columns, index, true);
}

/**
 * New type for a column: a date keeps its format (or takes the default), other types have none, and
 * tags the new type does not allow are dropped.
 */
export function changeType(
  columns: Columns,
  index: number,
  type: EditorType,
  catalogue: readonly TagDefinition[],
): WorkingColumn[] {
  const column = columns[index];
  if (column === undefined) return [...columns];
  const refused = refusedTags(catalogue, type);
  return replaceAt(columns, index, {
    ...column,
    type,
    dateFormat: type === 'date' ? (column.dateFormat ?? DEFAULT_DATE_FORMAT) : null,
    tags: column.tags.filter((tag) => !refused.has(tag)),
  });
}

/**
 * New tags for a column. The record's name has one column, so taking "primary_name" takes it from
 * the others; adding or removing "primary_key" moves the key as the switch does.
 */
export function changeTags(
  columns: Columns,
  index: number,
  tags: readonly string[],
): WorkingColumn[] {
  const column = columns[index];
  if (column === undefined) return [...columns];
  const wantsKey = tags.includes(KEY_TAG);
  const takesName = tags.includes(NAME_TAG) && !column.tags.includes(NAME_TAG);
  let next = replaceAt(columns, index, { ...column, tags: [...new Set(tags)] });
  if (takesName) {
    next = next.map((other, at) =>
      at === index ? other : { ...other, tags: other.tags.filter((tag) => tag !== NAME_TAG) },
    );
  }
  if (wantsKey !== column.isPrimaryKey) next = setPrimaryKey(next, index, wantsKey);
  return next;
}

/** The key column stays: an entity always has one. */
export function canRemove(column: WorkingColumn): boolean {
  return !column.isPrimaryKey;
}

export function removeColumn(columns: Columns, index: number): WorkingColumn[] {
  const column = columns[index];
  if (column === undefined || !canRemove(column)) return [...columns];
  return columns.filter((_, at) => at !== index);
}

/** The types a column may take: a locked column only moves between number and percent. */
export function typeChoices(column: WorkingColumn): EditorType[] {
  if (!column.locked) return ['string', 'number', 'percent', 'date'];
  return column.type === 'number' || column.type === 'percent'
    ? ['number', 'percent']
    : [column.type];
}
