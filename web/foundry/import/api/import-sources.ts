import { download } from '../../../core/api/download';
import { api } from '../../../core/api/request';
import type { UploadedFile } from './uploaded-file';

export interface PastedTable {
  /** The table as CSV text, header first. */
  csv: string;
  rows: number;
  /** The column names, or how many there are. */
  columns: string[] | number;
  /** "ai" when the AI provider read the text. */
  method?: string;
}

export function readPastedTable(text: string): Promise<PastedTable> {
  return api.post<PastedTable>('foundry/import/paste', { text });
}

export interface ImageTaskStarted {
  task_id: string;
}

export interface ImageTask {
  /** "SUCCESS", "FAILURE", or a word for "still running". */
  status: string;
  csv?: string | null;
  rows?: number | null;
  error?: string | null;
}

export function startImageRead(image: File): Promise<ImageTaskStarted> {
  const form = new FormData();
  form.append('file', image);
  return api.post<ImageTaskStarted>('foundry/import/image', form);
}

export function fetchImageTask(taskId: string, signal?: AbortSignal): Promise<ImageTask> {
  return api.get<ImageTask>(
    `foundry/import/image/${encodeURIComponent(taskId)}`,
    undefined,
    signal === undefined ? {} : { signal },
  );
}

/** How a folder or database is watched for new data; attached to the object once it is saved. */
export type SourceWatch = Record<string, unknown>;

export interface FolderMatch {
  name: string;
  /** Epoch seconds. */
  modified: number;
  loaded: boolean;
}

export interface FolderImportRequest {
  path: string;
  pattern: string;
}

export interface FolderImport {
  file: UploadedFile;
  matches: FolderMatch[];
  watch?: SourceWatch | null;
}

export function importFromFolder(request: FolderImportRequest): Promise<FolderImport> {
  return api.post<FolderImport>('foundry/import/folder', request);
}

export type DatabaseEngine = 'postgresql' | 'redshift';
export type RefreshEvery = 'HOURLY' | 'DAILY' | 'WEEKLY';

export interface DatabaseImportRequest {
  engine: DatabaseEngine;
  host: string;
  port: number;
  database: string;
  user: string;
  query: string;
  every: RefreshEvery;
  /** Only when the user typed one; without it the server uses the one it keeps. */
  password?: string;
}

export interface DatabaseImport {
  file: UploadedFile;
  watch?: SourceWatch | null;
}

export function importFromDatabase(request: DatabaseImportRequest): Promise<DatabaseImport> {
  return api.post<DatabaseImport>('foundry/import/database', request);
}

export const ENTITY_SAMPLE_FILE_NAME = 'vantlock_entity_sample.csv';

export function downloadEntitySample(): Promise<void> {
  return download('foundry/import/sample/entity', ENTITY_SAMPLE_FILE_NAME);
}
