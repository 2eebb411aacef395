import { useMemo } from 'react';

import { useSessionStore } from '../session/session-store';
import type { SessionUser } from '../session/user-record';
import { userCan, type Area } from './permissions';

/**
 * Per area, the second path segment of a module's address and the section key that guards it; null
 * means the area check alone decides.
 */
export const SECTION_ACCESS: Readonly<Record<Area, Readonly<Record<string, string | null>>>> = {
  home: {
    seedlist: 'focus',
    dashboard: 'dashboard',
    calendar: 'calendar',
    'email-schedule': 'calendar',
    focus: 'focus',
    portfolio: 'dashboard',
  },
  insights: {
    cards: 'all_cards',
    favorites: 'all_cards',
    boards: 'all_boards',
    'priority-matrix': 'all_boards',
    cohorts: 'cohorts',
    archived: 'archived_cards',
  },
  modeller: {
    'root-analysis': 'optmly',
    scorecard: 'scoreCard',
    relevancy: null,
  },
  foundry: {
    entities: 'entity',
    timeseries: 'files',
    maturity: 'maturity',
    jobs: 'job',
  },
  settings: {
    users: 'users',
    invites: 'invites',
    integrations: 'integrations',
    configurations: 'configurations',
  },
};

function tableEntry(area: Area, segment: string): string | null | undefined {
  const table = SECTION_ACCESS[area];
  return Object.hasOwn(table, segment) ? table[segment] : undefined;
}

export function userSectionAllowed(user: SessionUser | null, area: Area, segment: string): boolean {
  const key = tableEntry(area, segment);
  return typeof key === 'string' ? userCan(user, area, key) : userCan(user, area);
}

/** The section check: looks the path segment up and asks for its section, or for the area. */
export function sectionAllowed(area: Area, segment: string): boolean {
  return userSectionAllowed(useSessionStore.getState().user, area, segment);
}

function secondSegment(path: string): string | undefined {
  return path.split('/').filter((part) => part !== '')[1];
}

/**
 * The segment of an address that this user may not open, or null: nothing past the module, a
 * segment the table does not know, and an allowed section all answer null.
 */
export function userDeniedSection(
  user: SessionUser | null,
  area: Area,
  path: string,
): string | null {
  const segment = secondSegment(path);
  if (segment === undefined || tableEntry(area, segment) === undefined) return null;
  return userSectionAllowed(user, area, segment) ? null : segment;
}

export function deniedSection(area: Area, path: string): string | null {
  return userDeniedSection(useSessionStore.getState().user, area, path);
}

export function useDeniedSection(area: Area, path: string): string | null {
  return useSessionStore((state) => userDeniedSection(state.user, area, path));
}

export interface SectionItem {
  id: string;
}

export function allowedSections<T extends SectionItem>(area: Area, items: readonly T[]): T[] {
  const user = useSessionStore.getState().user;
  return items.filter((item) => userSectionAllowed(user, area, item.id));
}

/** The sub-navigation items this user may open, worked out again when the user changes. */
export function useAllowedSections<T extends SectionItem>(area: Area, items: readonly T[]): T[] {
  const user = useSessionStore((state) => state.user);
  return useMemo(
    () => items.filter((item) => userSectionAllowed(user, area, item.id)),
    [user, area, items],
  );
}
