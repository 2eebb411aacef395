import { useEffect, useRef } from 'react';

// One token per open dialog or drawer, in the order they opened. Only the last one answers Escape, so
// a confirm dialog opened from a drawer closes alone.
const openTokens: number[] = [];
let lastToken = 0;
// An Escape already spent on one dialog must not reach another whose turn comes during the same event
// (the first one's close can re-render before the next listener runs).
const spentEvents = new WeakSet<Event>();

function takeToken(): number {
  lastToken += 1;
  openTokens.push(lastToken);
  return lastToken;
}

function releaseToken(token: number): void {
  const index = openTokens.indexOf(token);
  if (index !== -1) openTokens.splice(index, 1);
}

/** Holds a place in the dialog stack while `open`, and calls `onClose` on Escape when on top. */
export function useDialogStack(open: boolean, onClose: () => void): void {
  const onCloseRef = useRef(onClose);
  useEffect(() => {
    onCloseRef.current = onClose;
  });

  useEffect(() => {
    if (!open) return;
    const token = takeToken();
    const onKeyDown = (event: KeyboardEvent) => {
      if (event.key !== 'Escape' || spentEvents.has(event)) return;
      if (openTokens.at(-1) !== token) return;
      spentEvents.add(event);
      onCloseRef.current();
    };
    document.addEventListener('keydown', onKeyDown);
    return () => {
      document.removeEventListener('keydown', onKeyDown);
      releaseToken(token);
    };
  }, [open]);
}
