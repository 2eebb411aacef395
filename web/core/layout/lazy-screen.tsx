import { lazy, type ComponentType } from 'react';

import { LoadingBox } from '../ui/boxes';

// Screens whose code failed to load, each with the way to give it a fresh start.
const failedLoads = new Set<() => void>();

/**
 * Lets every screen whose code failed to load fetch it again on its next draw. The error boundary
 * calls this on "Try again" and when the address moves; a screen that renewed itself as soon as its
 * load failed would be fetched again by React's own retry of the failed draw, and again, endlessly.
 */
export function forgetFailedLoads(): void {
  for (const renew of failedLoads) renew();
  failedLoads.clear();
}

/** A screen whose code is fetched on its first visit. */
export function lazyScreen(load: () => Promise<ComponentType>): ComponentType {
  const fresh = () =>
    lazy(async () => {
      try {
        return { default: await load() };
      } catch (error) {
        failedLoads.add(renew);
        throw error;
      }
    });
  let Current = fresh();
  function renew() {
    Current = fresh();
  }
  function LazyScreen() {
    return <Current />;
  }
  return LazyScreen;
}

/** Shown in the screen's place while a module's code loads. */
export function ModuleLoading() {
  return <LoadingBox label="Loading module…" />;
}
