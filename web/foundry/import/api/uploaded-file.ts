import { queryOptions } from '@tanstack/react-query';

import { api } from '../../../core/api/request';
import { foundryKeys } from '../../api/keys';

/** A line of the file whose number of fields differs from the header's (line 1 is the header). */
export interface RaggedRow {
  line: number;
  fields: number;
}

/** A table the server stored from an import; everything in the Foundry loads from one of these. */
export interface UploadedFile {
  id: string;
  file_name: string;
  /** Column names in file order. */
  headers?: string[];
  /** Column name → detected type text ("integer", "number", "percent", "date", "datetime", "text"). */
  columns?: Record<string, string> | string[];
  /** The first rows, each in header order. */
  data?: unknown[][];
  date_formats?: Record<string, string>;
  unique_columns?: string[];
  row_count?: number;
  /** What the server changed while reading the file (renamed headers and the like). */
  notes?: string[];
  ragged_rows?: RaggedRow[];
  ragged_count?: number;
  size?: number;
  created_at?: string;
}

/** The column names in file order: the headers, else the names the column map holds. */
export function columnNames(file: UploadedFile): string[] {
  if (Array.isArray(file.headers) && file.headers.length > 0) return file.headers;
  const { columns } = file;
  if (Array.isArray(columns)) return columns;
  return columns === undefined ? [] : Object.keys(columns);
}

/** The detected type of a column, when the server sent one. */
export function columnType(file: UploadedFile, name: string): string | undefined {
  const { columns } = file;
  if (columns === undefined || Array.isArray(columns) || !Object.hasOwn(columns, name)) {
    return undefined;
  }
  return columns[name];
}

const STORE = 'foundry/filestore/';

/** Uploads a file as the one multipart field "file"; `onProgress` gets the share sent, 0 to 1. */
export function uploadFile(
  file: File,
  onProgress?: (share: number) => void,
): Promise<UploadedFile> {
  const form = new FormData();
  form.append('file', file);
  return api.post<UploadedFile>(STORE, form, {
    ...(onProgress === undefined
      ? {}
      : {
          onUploadProgress: (loaded: number, total: number) => {
            onProgress(total > 0 ? loaded / total : 0);
          },
        }),
  });
}

export function fetchUploadedFile(id: string, signal?: AbortSignal): Promise<UploadedFile> {
  return api.get<UploadedFile>(
    `${STORE}${encodeURIComponent(id)}`,
    undefined,
    signal === undefined ? {} : { signal },
  );
}

export const uploadedFileQuery = (id: string) =>
  queryOptions({
    queryKey: foundryKeys.uploadedFile(id),
    queryFn: ({ signal }) => fetchUploadedFile(id, signal),
  });
