// The operations an entity and a time series share, with the same requests and answers: they differ
// only in where the object lives ("entity/<id>/…" or "foundry/<id>/…").
import { queryOptions } from '@tanstack/react-query';

import { download } from '../../core/api/download';
import { api } from '../../core/api/request';
import { foundryKeys, type PipelineKind } from './keys';

/** What a change answers: the refresh it started (a job id) and a sentence for the user. */
export interface ObjectChange {
  id?: string;
  message?: string;
  refresh_job?: string | null;
}

export interface AppendField {
  /** The column id. */
  id: string;
  name: string;
  /** The file column the server would pick, or "". */
  selected: string;
}

export interface AppendRequest {
  file_id: string;
  data: { id: string; selected: string }[];
  discardFailedRows: boolean;
}

const ROOTS: Record<PipelineKind, string> = { entity: 'entity', foundry: 'foundry' };

/** The address of one of the object's own operations. */
export const objectPath = (kind: PipelineKind, id: string, rest = '') =>
  `${ROOTS[kind]}/${encodeURIComponent(id)}/${rest}`;

export const appendMappingQuery = (kind: PipelineKind, id: string) =>
  queryOptions({
    queryKey: foundryKeys.fieldMapping(kind, id),
    queryFn: ({ signal }) =>
      api.get<AppendField[]>(objectPath(kind, id, 'load-data/'), undefined, { signal }),
  });

export const appendToObject = (kind: PipelineKind, id: string, body: AppendRequest) =>
  api.post<ObjectChange>(objectPath(kind, id, 'load-data/'), body);
/** Removes every record and keeps the definition. */
export const clearObject = (kind: PipelineKind, id: string) =>
  api.delete<ObjectChange>(objectPath(kind, id, 'table-data/'));
export const syncObject = (kind: PipelineKind, id: string) =>
  api.post<{ message: string }>(objectPath(kind, id, 'sync/'), {});
/** Saves the object's records as "<object name>.csv". */
export const exportObject = (kind: PipelineKind, id: string, objectName: string) =>
  download(objectPath(kind, id, 'export/'), `${objectName}.csv`);
