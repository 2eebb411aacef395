import { api } from '../../../core/api/request';
import type { UploadedFile } from './uploaded-file';

export type FilterOperator =
  | 'equals'
  | 'not_equals'
  | 'contains'
  | 'not_contains'
  | 'gt'
  | 'gte'
  | 'lt'
  | 'lte'
  | 'in'
  | 'is_empty'
  | 'is_not_empty';

export type FilterLogic = 'AND' | 'OR';

export interface RowCondition {
  column: string;
  operator: FilterOperator;
  value: string;
}

export interface RowFilterRequest {
  file_id: string;
  filters: RowCondition[];
  logic: FilterLogic;
}

export interface FilteredRows {
  /** A new stored file holding the kept rows. */
  file: UploadedFile;
  rows: number;
  total: number;
}

export function filterRows(request: RowFilterRequest): Promise<FilteredRows> {
  return api.post<FilteredRows>('foundry/import/filter', request);
}
