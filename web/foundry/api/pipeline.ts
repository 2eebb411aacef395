import { queryOptions } from '@tanstack/react-query';

import { ApiError } from '../../core/api/api-error';
import { api } from '../../core/api/request';
import type { FilterLogic, RowCondition } from '../import/api/row-filter';
import { foundryKeys, type PipelineKind } from './keys';

/** The row filter an object applies to every file appended to it. */
export interface IngestFilter {
  filters: RowCondition[];
  logic: FilterLogic;
}

const path = (kind: PipelineKind, id: string, rest: string) =>
  `foundry/pipeline/${kind}/${encodeURIComponent(id)}/${rest}`;

/** Starts the facts, cards, 360 and cohorts refresh of one object; answers the job's id. */
export const refreshInsights = (kind: PipelineKind, id: string) =>
  api.post<{ task_id: string }>(path(kind, id, 'refresh'), {});

/** The saved filter, or null when the object has none (no conditions, or nothing stored). */
export const ingestFilterQuery = (kind: PipelineKind, id: string) =>
  queryOptions({
    queryKey: foundryKeys.ingestFilter(kind, id),
    queryFn: async ({ signal }): Promise<IngestFilter | null> => {
      try {
        const saved = await api.get<Partial<IngestFilter> | null>(
          path(kind, id, 'ingest-filter'),
          undefined,
          { signal },
        );
        const filters = saved?.filters ?? [];
        return filters.length === 0 ? null : { filters, logic: saved?.logic ?? 'AND' };
      } catch (error) {
        if (error instanceof ApiError && error.status === 404) return null;
        throw error;
      }
    },
  });
