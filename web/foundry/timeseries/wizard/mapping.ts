// The entity mapping: pairs of an entity field and the series column that holds the same value.
import type { EntityColumn } from '../../api/entities';
import type { MappingPair, StoredMappingPair } from '../../api/series';

/** One row of the mapping as edited; "" where a side is not chosen yet. */
export interface PairDraft {
  /** Stable while the rows are edited. */
  key: string;
  /** The entity column's `column_id`. */
  entityColumn: string;
  /** The series column's `name`. */
  sourceColumn: string;
}

let made = 0;

export function newPair(sourceColumn = '', entityColumn = ''): PairDraft {
  made += 1;
  return { key: `pair-${made}`, entityColumn, sourceColumn };
}

/** Another entity starts the mapping again: one row, matching on the ID column. */
export function pairsForEntity(idColumn: string): PairDraft[] {
  return [newPair(idColumn)];
}

function isComplete(pair: PairDraft): boolean {
  return pair.entityColumn !== '' && pair.sourceColumn !== '';
}

/** The stored mapping (one pair or a list) as its entity and rows. */
export function readMapping(stored: StoredMappingPair | StoredMappingPair[] | null | undefined): {
  entity: string | null;
  pairs: PairDraft[];
} {
  let list: StoredMappingPair[] = [];
  if (Array.isArray(stored)) list = stored;
  else if (stored !== null && stored !== undefined) list = [stored];
  const entity = list.find((pair) => (pair.entity ?? '') !== '')?.entity ?? null;
  const pairs = list.map((pair) =>
    newPair(pair.source_column ?? pair.source_field ?? '', pair.entity_column ?? ''),
  );
  return { entity, pairs: pairs.length === 0 ? [newPair()] : pairs };
}

/** What a save sends: the complete rows only. */
export function mappingBody(entity: string | null, pairs: readonly PairDraft[]): MappingPair[] {
  if (entity === null) return [];
  return pairs.filter(isComplete).map((pair) => ({
    entity,
    entity_column: pair.entityColumn,
    source_column: pair.sourceColumn,
  }));
}

/** Why the mapping cannot be saved yet, or null. */
export function mappingError(entity: string | null, pairs: readonly PairDraft[]): string | null {
  if (entity === null) return 'Choose an entity.';
  return pairs.some(isComplete) ? null : 'Min. 1 Mapping is required';
}

const folded = (text: string) => text.trim().toLowerCase();

/**
 * A new series' first row, once the entity's columns are known and no row names an entity field:
 * the entity field named like the ID column (in any case), else the entity's key, else its first
 * field; its series column stays, else the ID column, else the column named like that field. Null
 * when there is nothing to fill in.
 */
export function preselectFirstPair(
  pairs: readonly PairDraft[],
  entityColumns: readonly EntityColumn[],
  idColumn: string,
  seriesColumns: readonly string[],
): PairDraft[] | null {
  const [first, ...rest] = pairs;
  if (first === undefined || pairs.some((pair) => pair.entityColumn !== '')) return null;
  const id = folded(idColumn);
  const field =
    (id === ''
      ? undefined
      : entityColumns.find(
          (column) => folded(column.name) === id || folded(column.display_name) === id,
        )) ??
    entityColumns.find((column) => column.is_primary_key) ??
    entityColumns[0];
  if (field?.column_id === undefined) return null;
  let sourceColumn = first.sourceColumn;
  if (sourceColumn === '') sourceColumn = idColumn;
  if (sourceColumn === '') sourceColumn = seriesColumns.find((name) => name === field.name) ?? '';
  return [{ ...first, entityColumn: field.column_id, sourceColumn }, ...rest];
}
