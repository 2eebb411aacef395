import { localTags } from './local-tags';
import { KEY_TAG, withKeyTag, type WorkingColumn } from './working-column';
import { setPrimaryKeyByName } from './column-edits';

type TagMap = Readonly<Record<string, readonly string[]>>;

/** The tags a map holds for a column name; names such as "constructor" are data here, too. */
function tagsFor(map: TagMap, name: string): readonly string[] | undefined {
  return Object.hasOwn(map, name) ? map[name] : undefined;
}

/** The tags and key of each column before suggestions replaced them, by column key. */
export type TagSnapshot = ReadonlyMap<string, { tags: string[]; isPrimaryKey: boolean }>;

export function snapshotTags(columns: readonly WorkingColumn[]): TagSnapshot {
  return new Map(
    columns.map((column) => [
      column.key,
      { tags: [...column.tags], isPrimaryKey: column.isPrimaryKey },
    ]),
  );
}

/** Puts back what the snapshot holds; columns added since keep what they have. */
export function restoreTags(
  columns: readonly WorkingColumn[],
  snapshot: TagSnapshot,
): WorkingColumn[] {
  return columns.map((column) => {
    const kept = snapshot.get(column.key);
    return kept === undefined
      ? column
      : { ...column, tags: [...kept.tags], isPrimaryKey: kept.isPrimaryKey };
  });
}

/** What the tagging service (or the local rule in its place) suggests for a file. */
export interface TagSuggestions {
  /** File column name → tags. */
  tags: TagMap;
  /** Suggested keys, best first. */
  keys: readonly string[];
}

/** Suggestions from column names alone, for when the tagging service does not answer. */
export function localSuggestions(
  columns: readonly WorkingColumn[],
  uniqueColumns: readonly string[],
  keys: readonly string[] = [],
): TagSuggestions {
  const tags: Record<string, string[]> = {};
  for (const column of columns) {
    if (!column.isCalculated)
      tags[column.name] = localTags(column.name, column.type, uniqueColumns);
  }
  return { tags, keys };
}

/**
 * Every file column keeps its key tag and takes the suggested tags; the key becomes the first
 * suggested one, or, with none suggested and no key chosen yet, the first column tagged "id".
 */
export function applySuggestions(
  columns: readonly WorkingColumn[],
  suggestions: TagSuggestions,
): WorkingColumn[] {
  let next = columns.map((column) => {
    if (column.isCalculated) return column;
    const suggested = (tagsFor(suggestions.tags, column.name) ?? []).filter(
      (tag) => tag !== KEY_TAG,
    );
    return { ...column, tags: withKeyTag(suggested, column.isPrimaryKey) };
  });
  const [firstKey] = suggestions.keys;
  if (firstKey !== undefined) return setPrimaryKeyByName(next, firstKey);
  if (!next.some((column) => column.isPrimaryKey)) {
    const idColumn = next.find((column) => !column.isCalculated && column.tags.includes('id'));
    if (idColumn !== undefined) next = setPrimaryKeyByName(next, idColumn.name);
  }
  return next;
}

/** The answer of a finished AI mapping. */
export interface AiMapping {
  columns: TagMap;
  primaryKey: string | null;
}

/**
 * Columns the answer names take its tags; the key moves to the answer's key when it names one and
 * stays where it is otherwise.
 */
export function applyAiMapping(
  columns: readonly WorkingColumn[],
  mapping: AiMapping,
): WorkingColumn[] {
  const next = columns.map((column) => {
    const tags = tagsFor(mapping.columns, column.name);
    if (column.isCalculated || tags === undefined) return column;
    return {
      ...column,
      tags: withKeyTag(
        tags.filter((tag) => tag !== KEY_TAG),
        column.isPrimaryKey,
      ),
    };
  });
  return mapping.primaryKey === null ? next : setPrimaryKeyByName(next, mapping.primaryKey);
}
