/** The Foundry module's query keys; the first element names the family. */
export const foundryKeys = {
  /** Shared with Manage → Integrations, which reads the same status. */
  integrationStatus: () => ['integration-status'] as const,
  uploadedFile: (id: string) => ['uploaded-file', id] as const,
  pipelineStatus: () => ['pipeline-status'] as const,
  /** Every page of the Job list. */
  jobs: () => ['jobs'] as const,
  ingestFilter: (kind: PipelineKind, id: string) => ['ingest-filter', kind, id] as const,
};

/** How the pipeline paths name an object: "entity", or "foundry" for a time series. */
export type PipelineKind = 'entity' | 'foundry';
