/** Why the session ended when its workspace is no longer on this machine. */
export function workspaceUnavailableMessage(workspace: string): string {
  return `Workspace "${workspace}" is not available on this machine. Sign in to another workspace or create one.`;
}
