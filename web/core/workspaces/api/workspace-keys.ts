/** Cache keys of the workspace data; the first element names the family. */
export const workspaceKeys = {
  localList: () => ['local-workspaces'] as const,
  profile: () => ['workspace-settings'] as const,
  emailMonitoring: () => ['inactive-email'] as const,
};
