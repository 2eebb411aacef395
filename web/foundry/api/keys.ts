/** The Foundry module's query keys; the first element names the family. */
export const foundryKeys = {
  /** Shared with Manage → Integrations, which reads the same status. */
  integrationStatus: () => ['integration-status'] as const,
  uploadedFile: (id: string) => ['uploaded-file', id] as const,
};
