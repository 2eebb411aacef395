// Every "may this user ..." question of the front-end, answered from the user record of the session
// alone. This only decides what to show: the server checks every request again.
import { useSessionStore } from '../session/session-store';
import type { SessionUser } from '../session/user-record';

export type Area = 'home' | 'insights' | 'modeller' | 'foundry' | 'settings';

const ADMIN_ROLE = 'ADMIN';
const VIEW_ONLY_LICENSE = 'VIEW_ONLY';
// A view-only seat may still see everything: rights to look stay, every other right goes.
const READ_RIGHT_SUFFIX = '_VIEW';

function listOf(value: unknown): readonly unknown[] | null {
  return Array.isArray(value) ? value : null;
}

export function isAdminUser(user: SessionUser | null): boolean {
  return listOf(user?.roles)?.includes(ADMIN_ROLE) ?? false;
}

export function isViewOnlyUser(user: SessionUser | null): boolean {
  return user !== null && user.license === VIEW_ONLY_LICENSE;
}

/** A user who may write: signed in, on any seat but a view-only one. */
export function mayWriteUser(user: SessionUser | null): boolean {
  return user !== null && user.license !== VIEW_ONLY_LICENSE;
}

/** The code is in the user's list; administrators get no exception here. */
export function userHasPermission(user: SessionUser | null, code: string): boolean {
  return listOf(user?.permissions)?.includes(code) ?? false;
}

export function userCanDo(user: SessionUser | null, code: string): boolean {
  if (user === null) return false;
  if (isViewOnlyUser(user) && !code.endsWith(READ_RIGHT_SUFFIX)) return false;
  if (isAdminUser(user)) return true;
  const permissions = listOf(user.permissions);
  // A record without a list (damaged storage) grants nothing; only a real empty list means "all".
  if (permissions === null) return false;
  if (permissions.length === 0) return true;
  return permissions.includes(code);
}

export function userCan(user: SessionUser | null, area: string, section?: string): boolean {
  if (user === null) return false;
  const map: unknown = user.accessMap;
  if (typeof map !== 'object' || map === null) return false;
  const entries = map as Record<string, unknown>;
  if (!Object.hasOwn(entries, area)) return Object.keys(entries).length === 0;
  const entry = entries[area];
  if (typeof entry !== 'object' || entry === null) return false;
  const sections = entry as Record<string, unknown>;
  if (section !== undefined) return Object.hasOwn(sections, section) && sections[section] === true;
  return Object.values(sections).some((allowed) => allowed === true);
}

function currentUser(): SessionUser | null {
  return useSessionStore.getState().user;
}

export function hasPermission(code: string): boolean {
  return userHasPermission(currentUser(), code);
}

/** The action check: may the user take the action that this permission code guards. */
export function canDo(code: string): boolean {
  return userCanDo(currentUser(), code);
}

/** The area check: may the user open this area, or this section of it. */
export function can(area: string, section?: string): boolean {
  return userCan(currentUser(), area, section);
}

export function isAdmin(): boolean {
  return isAdminUser(currentUser());
}

export function isViewOnly(): boolean {
  return isViewOnlyUser(currentUser());
}

export function mayWrite(): boolean {
  return mayWriteUser(currentUser());
}

/** The action check for screens: re-renders when the user changes. */
export function useCanDo(code: string): boolean {
  return useSessionStore((state) => userCanDo(state.user, code));
}

export function useMayWrite(): boolean {
  return useSessionStore((state) => mayWriteUser(state.user));
}

export function useIsViewOnly(): boolean {
  return useSessionStore((state) => isViewOnlyUser(state.user));
}

export function useIsAdmin(): boolean {
  return useSessionStore((state) => isAdminUser(state.user));
}
