// Small column fixtures for the wizard's rule tests.
import type { TagDefinition } from '../../api/entities';
import type { EditorType, WorkingColumn } from './working-column';

export function column(
  name: string,
  type: EditorType = 'string',
  fields: Partial<WorkingColumn> = {},
): WorkingColumn {
  return {
    key: name,
    name,
    displayName: name,
    type,
    dateFormat: type === 'date' ? 'YYYY-MM-DD' : null,
    tags: [],
    isPrimaryKey: false,
    isCalculated: false,
    isBusinessRelevant: false,
    expressionBlocks: [],
    order: 'NONE',
    hyperLink: '',
    locked: false,
    samples: [],
    ...fields,
  };
}

/** The key column, tagged as such. */
export function keyColumn(name: string, fields: Partial<WorkingColumn> = {}): WorkingColumn {
  return column(name, 'string', { isPrimaryKey: true, tags: ['primary_key'], ...fields });
}

export const CATALOGUE: TagDefinition[] = [
  { name: 'primary_key', datatype: [] },
  { name: 'primary_name', datatype: ['STRING'] },
  { name: 'id', datatype: ['*'] },
  { name: 'kpi', datatype: ['NUMERIC'] },
  { name: 'currency', datatype: ['NUMBER'] },
  { name: 'grouping', datatype: ['STRING'] },
  { name: 'date', datatype: ['DATE'] },
];

/** Each column as "<name>:<tags>", with "*" after the key, to compare whole tables at a glance. */
export function tagTable(columns: readonly WorkingColumn[]): string[] {
  return columns.map(
    (entry) => `${entry.name}${entry.isPrimaryKey ? '*' : ''}:${entry.tags.join(',')}`,
  );
}
