import { useEffect } from 'react';
import { create } from 'zustand';

import { headingFromPath, type PageHeading } from './page-heading';

interface PageTitleState {
  title: string | null;
  crumbs: string[] | null;
  set: (title: string | null, crumbs: string[] | null) => void;
}

// In memory only: the screen on show owns the title and clears it when it goes away.
export const usePageTitleStore = create<PageTitleState>((set) => ({
  title: null,
  crumbs: null,
  set: (title, crumbs) => {
    set({ title, crumbs });
  },
}));

/** Sets the top bar's title and crumbs while the calling screen is shown. */
export function usePageTitle(
  title: string,
  crumbs: readonly (string | null | undefined)[] = [],
): void {
  const kept = crumbs.filter((crumb): crumb is string => typeof crumb === 'string' && crumb !== '');
  // Re-applied when the content changes, not when a caller builds a new array with the same texts.
  const key = JSON.stringify([title, kept]);
  useEffect(() => {
    const [currentTitle, currentCrumbs] = JSON.parse(key) as [string, string[]];
    usePageTitleStore.getState().set(currentTitle, currentCrumbs);
    return () => {
      usePageTitleStore.getState().set(null, null);
    };
  }, [key]);
}

/** What the top bar shows: the screen's own title when it set one, else one read off the address. */
export function useShownHeading(path: string): PageHeading {
  const title = usePageTitleStore((state) => state.title);
  const crumbs = usePageTitleStore((state) => state.crumbs);
  if (title !== null) return { title, crumbs: crumbs ?? [] };
  return headingFromPath(path);
}
