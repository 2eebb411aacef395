import { useSessionStore } from '../session/session-store';
import { useViewingAsStore, type UserId } from './viewing-as-store';

export const USER_HIERARCHY_HEADER = 'User-Hierarchy';

// POST operations whose answer depends on whose accounts are viewed; every other POST, and every PUT,
// PATCH and DELETE, goes without the header. One segment per placeholder, optional trailing "/".
const SCOPED_POST_PATHS: readonly RegExp[] = [
  /^metrics\/[^/]+\/metric-data\/?$/,
  /^metrics\/[^/]+\/metric-card-drilldown\/?$/,
  /^metrics\/[^/]+\/metric-comparison\/[^/]+(?:\/drill-down)?\/?$/,
  /^focus\/charts\/drill-down\/?$/,
  /^events\/?$/,
  /^entity-360\/[^/]+\/events\/?$/,
  /^entity\/entity360\/[^/]+\/events\/summary\/?$/,
];

function bareWorkspacePath(path: string): string {
  const withoutSlash = path.startsWith('/') ? path.slice(1) : path;
  const queryStart = withoutSlash.indexOf('?');
  return queryStart === -1 ? withoutSlash : withoutSlash.slice(0, queryStart);
}

/** Whether a workspace request of this method and path is scoped by the viewing-as selection. */
export function isViewerScoped(method: string, path: string): boolean {
  const verb = method.toUpperCase();
  if (verb === 'GET') return true;
  if (verb !== 'POST') return false;
  const bare = bareWorkspacePath(path);
  return SCOPED_POST_PATHS.some((shape) => shape.test(bare));
}

function base64OfUtf8(text: string): string {
  let binary = '';
  for (const byte of new TextEncoder().encode(text)) binary += String.fromCharCode(byte);
  return btoa(binary);
}

/** Standard Base64 of the compact JSON `{"userIds":[...]}`, each id keeping its JSON type. */
export function encodeUserHierarchy(userIds: readonly UserId[]): string {
  return base64OfUtf8(JSON.stringify({ userIds }));
}

/**
 * The ids whose data a read covers: the signed-in user first, then the viewing-as selection, but
 * only a selection that this user made in this workspace. Null when nobody is signed in.
 */
export function viewerIds(): UserId[] | null {
  const { user, workspace } = useSessionStore.getState();
  if (user === null) return null;
  const ids: UserId[] = [user.id];
  const selection = useViewingAsStore.getState();
  if (selection.owner === user.id && selection.workspace === workspace) {
    for (const chosen of selection.users) {
      if (!ids.includes(chosen.id)) ids.push(chosen.id);
    }
  }
  return ids;
}

export function userHierarchyValue(): string | null {
  const ids = viewerIds();
  return ids === null ? null : encodeUserHierarchy(ids);
}
