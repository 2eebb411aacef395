import { create } from 'zustand';
import { persist, type PersistStorage, type StorageValue } from 'zustand/middleware';

import { useViewingAsStore } from '../api/viewing-as-store';
import { userFromLoginAnswer, type LoginAnswer, type SessionUser } from './user-record';

export interface SessionData {
  /** The workspace of the session; kept after sign-out. */
  workspace: string | null;
  access: string | null;
  refresh: string | null;
  user: SessionUser | null;
  /** Prefills the sign-in form. */
  lastWorkspace: string | null;
  /** Prefills the sign-in form. */
  lastEmail: string | null;
  /** Shown on the sign-in screen after a forced sign-out. */
  logoutMessage: string | null;
}

export interface SessionState extends SessionData {
  login: (workspace: string, answer: LoginAnswer) => void;
  setTokens: (access: string | null, refresh: string | null) => void;
  setWorkspace: (workspace: string) => void;
  logout: (message?: string | null) => void;
  clearLogoutMessage: () => void;
  patchUser: (fields: Partial<SessionUser>) => void;
}

export const SESSION_STORAGE_KEY = 'vantlock.auth';

const SIGNED_OUT: SessionData = {
  workspace: null,
  access: null,
  refresh: null,
  user: null,
  lastWorkspace: null,
  lastEmail: null,
  logoutMessage: null,
};

// The session is stored as its bare JSON, with no version wrapper around it.
const sessionStorageAdapter: PersistStorage<SessionData> = {
  getItem: (name) => {
    const raw = localStorage.getItem(name);
    if (raw === null) return null;
    try {
      return { state: JSON.parse(raw) as SessionData, version: 0 };
    } catch {
      // An entry that is not JSON cannot hold a usable session: start signed out.
      return null;
    }
  },
  setItem: (name, value: StorageValue<SessionData>) => {
    localStorage.setItem(name, JSON.stringify(value.state));
  },
  removeItem: (name) => {
    localStorage.removeItem(name);
  },
};

function storedSession(value: unknown): Partial<SessionData> {
  if (typeof value !== 'object' || value === null) return {};
  const stored = value as Record<string, unknown>;
  const textOrNull = (field: keyof SessionData) => {
    const item = stored[field];
    return typeof item === 'string' ? item : null;
  };
  const user = stored.user;
  return {
    workspace: textOrNull('workspace'),
    access: textOrNull('access'),
    refresh: textOrNull('refresh'),
    user: typeof user === 'object' && user !== null ? (user as SessionUser) : null,
    lastWorkspace: textOrNull('lastWorkspace'),
    lastEmail: textOrNull('lastEmail'),
    logoutMessage: textOrNull('logoutMessage'),
  };
}

export const useSessionStore = create<SessionState>()(
  persist(
    (set) => ({
      ...SIGNED_OUT,

      login: (workspace, answer) => {
        useViewingAsStore.getState().reset();
        set({
          workspace,
          lastWorkspace: workspace,
          lastEmail: answer.email,
          access: answer.access ?? null,
          refresh: answer.refresh ?? null,
          logoutMessage: null,
          user: userFromLoginAnswer(answer),
        });
      },
      setTokens: (access, refresh) => {
        set({ access, refresh });
      },
      setWorkspace: (workspace) => {
        set({ workspace });
      },
      logout: (message) => {
        useViewingAsStore.getState().reset();
        set({ access: null, refresh: null, user: null, logoutMessage: message ?? null });
      },
      clearLogoutMessage: () => {
        set({ logoutMessage: null });
      },
      patchUser: (fields) => {
        set((state) => (state.user === null ? {} : { user: { ...state.user, ...fields } }));
      },
    }),
    {
      name: SESSION_STORAGE_KEY,
      storage: sessionStorageAdapter,
      partialize: (state): SessionData => ({
        workspace: state.workspace,
        access: state.access,
        refresh: state.refresh,
        user: state.user,
        lastWorkspace: state.lastWorkspace,
        lastEmail: state.lastEmail,
        logoutMessage: state.logoutMessage,
      }),
      merge: (persisted, current) => ({ ...current, ...storedSession(persisted) }),
    },
  ),
);
