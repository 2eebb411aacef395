// The layout's keyboard shortcuts. The palette is opened through the UI store's flag; the search box
// and the assistant panel register what their key does while they are on screen, so the layout
// never needs to know how either of them works.
import { useEffect, useRef } from 'react';

import { useUiStore } from '../ui/ui-store';

export type ShortcutTarget = 'search' | 'assistant';

const targets = new Map<ShortcutTarget, () => void>();

/**
 * Makes `action` what the target's shortcut does while the calling component is mounted: the global
 * search box registers 'search' ("/" focuses it), the assistant panel 'assistant' (Ctrl+J toggles it).
 */
export function useShortcutTarget(target: ShortcutTarget, action: () => void): void {
  const latest = useRef(action);
  useEffect(() => {
    latest.current = action;
  });
  useEffect(() => {
    const run = () => {
      latest.current();
    };
    targets.set(target, run);
    return () => {
      if (targets.get(target) === run) targets.delete(target);
    };
  }, [target]);
}

function runTarget(target: ShortcutTarget): boolean {
  const action = targets.get(target);
  if (action === undefined) return false;
  action();
  return true;
}

const TEXT_INPUT_TYPES: ReadonlySet<string> = new Set([
  'text',
  'search',
  'email',
  'password',
  'url',
  'tel',
  'number',
  'date',
  'datetime-local',
  'month',
  'time',
  'week',
]);

/** Where a typed "/" belongs to the field and must not be taken as a shortcut. */
export function isTextField(target: EventTarget | null): boolean {
  if (!(target instanceof HTMLElement)) return false;
  if (target.isContentEditable) return true;
  if (target instanceof HTMLTextAreaElement || target instanceof HTMLSelectElement) return true;
  if (target instanceof HTMLInputElement) return TEXT_INPUT_TYPES.has(target.type);
  return false;
}

export function handleShortcutKey(event: KeyboardEvent): void {
  const withCommand = (event.ctrlKey || event.metaKey) && !event.altKey;
  const key = event.key.toLowerCase();
  if (withCommand && key === 'k') {
    // Also from inside a text field, and ahead of the browser's own use of the keys.
    event.preventDefault();
    useUiStore.getState().setPaletteOpen(true);
    return;
  }
  if (withCommand && key === 'j') {
    if (runTarget('assistant')) event.preventDefault();
    return;
  }
  if (event.key === '/' && !event.ctrlKey && !event.metaKey && !event.altKey) {
    // A field, or a widget that already took the key for itself, keeps the "/" as typed.
    if (event.defaultPrevented || event.isComposing || isTextField(event.target)) return;
    if (runTarget('search')) event.preventDefault();
  }
}

/** Listens for the shortcuts while the layout is on screen. */
export function useLayoutShortcuts(): void {
  useEffect(() => {
    window.addEventListener('keydown', handleShortcutKey);
    return () => {
      window.removeEventListener('keydown', handleShortcutKey);
    };
  }, []);
}
