/** The Foundry module's query keys; the first element names the family. */
export const foundryKeys = {
  /** Shared with Manage → Integrations, which reads the same status. */
  integrationStatus: () => ['integration-status'] as const,
  uploadedFile: (id: string) => ['uploaded-file', id] as const,
  pipelineStatus: () => ['pipeline-status'] as const,
  /** Every page of the Job list. */
  jobs: () => ['jobs'] as const,
  /** One page of the Job list. */
  jobsPage: (search: string, page: number, ordering: JobOrdering, status: JobStatusFilter) =>
    ['jobs', search, page, ordering, status] as const,
  /** The stored record of one job. */
  job: (taskId: string) => ['job', taskId] as const,
  schedules: () => ['job-schedules'] as const,
  trainingStatus: () => ['training-status'] as const,
  quickTrainingPlan: () => ['quick-training-plan'] as const,
  /** Everything the Foundry keys under its own name; a deep training run rebuilds all of it. */
  module: () => ['foundry'] as const,
  ingestFilter: (kind: PipelineKind, id: string) => ['ingest-filter', kind, id] as const,
  /** The fields an append loads into, and the file column each would take. */
  fieldMapping: (kind: PipelineKind, id: string) => ['field-mapping', kind, id] as const,
  watch: (kind: PipelineKind, id: string) => ['watch', kind, id] as const,
  /** Whether the workspace holds the sample data, and the job loading or removing it. */
  sampleData: () => ['sample-data'] as const,
  /** The load or remove job of the sample data, for its progress. */
  sampleDataJob: (jobId: string) => ['sample-data', 'job', jobId] as const,
};

/** The time series screens' keys; the list's begin with `module()`, so a change reaches every page. */
export const seriesKeys = {
  page: (search: string, page: number) => ['foundry', 'page', search, page] as const,
  detail: (id: string) => ['foundry-detail', id] as const,
  config: (id: string) => ['foundry-config', id] as const,
  preview: (id: string) => ['foundry-preview', id] as const,
  /** What the server suggests for each column role of an uploaded file. */
  autoSuggest: (fileId: string) => ['auto-suggest', fileId] as const,
};

/** How the pipeline paths name an object: "entity", or "foundry" for a time series. */
export type PipelineKind = 'entity' | 'foundry';

/** Newest first, or oldest first. */
export type JobOrdering = '-date_created' | 'date_created';

/** The status choice of the Job list: "" for all, else what the server filters on. */
export type JobStatusFilter = '' | 'PENDING,STARTED' | 'FAILURE' | 'SUCCESS';
