import type { EntityColumn } from '../../api/entities';
import type { ConfigFieldType } from '../../../modeler/field-config/field-config-editor';

/** The kind of field the relevancy settings treat a column as; the first rule that fits wins. */
export function fieldTypeOf(column: EntityColumn): ConfigFieldType {
  if (column.tags.includes('kpi') || column.data_type === 'NUMBER') return 'KPI';
  if (column.tags.includes('grouping')) return 'GROUPING';
  if (column.data_type === 'DATE') return 'DATE';
  return 'MEASURE';
}

/** "String", "Number", "Percent" or "Date": percent columns are numbers written as percentages. */
export function columnTypeLabel(column: EntityColumn): string {
  if (column.data_type === 'NUMBER') return column.date_format === 'percent' ? 'Percent' : 'Number';
  return column.data_type === 'DATE' ? 'Date' : 'String';
}
