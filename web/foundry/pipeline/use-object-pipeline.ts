import { useQuery } from '@tanstack/react-query';

import { objectBusy, pipelineStatusQuery, type ObjectPipeline } from '../api/pipeline';

export interface ObjectPipelineView {
  pipeline: ObjectPipeline | null;
  /** A sync or refresh of the object runs. */
  busy: boolean;
  /** The status has not been read yet. */
  loading: boolean;
  /** When the status was last read; each poll draws the chips again, so time-bound texts age. */
  readAt: number;
}

/** One object's slice of the pipeline status; every caller shares one poll. */
export function useObjectPipeline(id: string): ObjectPipelineView {
  const status = useQuery(pipelineStatusQuery());
  const pipeline = status.data?.objects[id] ?? null;
  return {
    pipeline,
    busy: objectBusy(pipeline),
    loading: status.isPending,
    readAt: status.dataUpdatedAt,
  };
}
