import { create } from 'zustand';
import { persist, type PersistStorage } from 'zustand/middleware';

/** User ids are numbers or text, as the server sends them; they are kept with their JSON type. */
export type UserId = string | number;

export interface ViewingAsUser {
  id: UserId;
  name?: string;
  email?: string;
}

export interface ViewingAsSelection {
  users: ViewingAsUser[];
  /** The workspace in which the users were chosen. */
  workspace: string | null;
  /** The id of the signed-in user who chose them. */
  owner: UserId | null;
  chosen: boolean;
}

export interface ViewingAsState extends ViewingAsSelection {
  setUsers: (users: ViewingAsUser[], workspace: string, owner: UserId) => void;
  reset: () => void;
}

export const VIEWING_AS_STORAGE_KEY = 'vantlock.viewingAs';
export const VIEWING_AS_FORMAT_VERSION = 1;

const EMPTY_SELECTION: ViewingAsSelection = {
  users: [],
  workspace: null,
  owner: null,
  chosen: false,
};

function isUserId(value: unknown): value is UserId {
  return typeof value === 'string' || typeof value === 'number';
}

// The stored selection ends up in a request header on every read, so only well-formed entries are
// let back in from storage.
function storedSelection(value: unknown): ViewingAsSelection {
  if (typeof value !== 'object' || value === null) return EMPTY_SELECTION;
  const stored = value as Partial<Record<keyof ViewingAsSelection, unknown>>;
  const users = Array.isArray(stored.users)
    ? stored.users.filter(
        (user): user is ViewingAsUser =>
          typeof user === 'object' && user !== null && isUserId((user as { id?: unknown }).id),
      )
    : [];
  return {
    users,
    workspace: typeof stored.workspace === 'string' ? stored.workspace : null,
    owner: isUserId(stored.owner) ? stored.owner : null,
    chosen: stored.chosen === true,
  };
}

// Like the stock JSON storage, except that an entry without a format version counts as another
// version (and is dropped) instead of slipping through unchecked.
const selectionStorage: PersistStorage<ViewingAsSelection> = {
  getItem: (name) => {
    const raw = localStorage.getItem(name);
    if (raw === null) return null;
    try {
      const entry = JSON.parse(raw) as { state?: unknown; version?: unknown } | null;
      if (typeof entry !== 'object' || entry === null) return null;
      const version = typeof entry.version === 'number' ? entry.version : -1;
      return { state: entry.state as ViewingAsSelection, version };
    } catch {
      return null;
    }
  },
  setItem: (name, value) => {
    localStorage.setItem(name, JSON.stringify(value));
  },
  removeItem: (name) => {
    localStorage.removeItem(name);
  },
};

export const useViewingAsStore = create<ViewingAsState>()(
  persist(
    (set) => ({
      ...EMPTY_SELECTION,
      setUsers: (users, workspace, owner) => {
        set({ users, workspace, owner, chosen: true });
      },
      reset: () => {
        set(EMPTY_SELECTION);
      },
    }),
    {
      name: VIEWING_AS_STORAGE_KEY,
      version: VIEWING_AS_FORMAT_VERSION,
      storage: selectionStorage,
      partialize: ({ users, workspace, owner, chosen }) => ({ users, workspace, owner, chosen }),
      // A selection stored in any other format version is dropped, never reinterpreted.
      migrate: () => EMPTY_SELECTION,
      merge: (persisted, current) => ({ ...current, ...storedSelection(persisted) }),
    },
  ),
);

/**
 * `<owner>@<workspace>:<sorted ids>`. Modules put it into the cache keys of data that depends on whose
 * accounts are viewed, so a new selection reads that data afresh.
 */
export function viewingScopeKey(selection: ViewingAsSelection): string {
  const ids = selection.users.map((user) => String(user.id)).sort();
  return `${selection.owner ?? ''}@${selection.workspace ?? ''}:${ids.join(',')}`;
}

export function useViewingScopeKey(): string {
  return useViewingAsStore(viewingScopeKey);
}
