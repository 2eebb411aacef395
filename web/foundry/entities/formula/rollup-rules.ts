import type { RollupColumn, RollupSource } from '../../api/hierarchy';
import type { RollupItem } from './blocks';

const NUMERIC_TYPES = ['NUMBER', 'NUMERIC', 'INTEGER', 'FLOAT', 'PERCENT'];
const NEEDS_NUMBER = ['SUM', 'AVG'];
const NEEDS_DATE = 'LATEST';

export const AGGREGATION_HELP: Readonly<Record<string, string>> = {
  SUM: 'Sum of the column over the linked records',
  AVG: 'Average over the linked records',
  COUNT: 'Number of linked records with a value',
  MIN: 'Smallest value',
  MAX: 'Largest value',
  LATEST: 'Value of the newest linked record (by its date column)',
};

export function isNumeric(column: RollupColumn | undefined): boolean {
  return column !== undefined && NUMERIC_TYPES.includes(column.data_type.toUpperCase());
}

/** "<label> (entity)" or "<label> (time series)". */
export function sourceLabel(source: RollupSource): string {
  return `${source.label} (${source.object.kind === 'entity' ? 'entity' : 'time series'})`;
}

/** The column a source starts with: its first numeric column, else its first. */
export function defaultColumn(source: RollupSource | undefined): RollupColumn | undefined {
  return source?.columns.find(isNumeric) ?? source?.columns[0];
}

/** The offered aggregations this column of this source can take. */
export function allowedAggregations(
  offered: readonly string[],
  source: RollupSource | undefined,
  column: RollupColumn | undefined,
): string[] {
  return offered.filter((agg) => {
    const name = agg.toUpperCase();
    if (NEEDS_NUMBER.includes(name)) return isNumeric(column);
    if (name === NEEDS_DATE) {
      const date = source?.date_column;
      return date !== null && date !== undefined && date !== '';
    }
    return true;
  });
}

/** The ROLLUP block's value: "<AGG>(<source label> › <column label>)" names it. */
export function rollupItem(agg: string, source: RollupSource, column: RollupColumn): RollupItem {
  return {
    agg,
    column: column.name,
    path: source.path,
    label: `${agg}(${source.label} › ${column.label})`,
  };
}
