import { useEffect, type RefObject } from 'react';

/** Moves focus into a modal panel when it opens and gives it back to where it was when it closes. */
export function useModalFocus(panel: RefObject<HTMLElement | null>, open: boolean): void {
  useEffect(() => {
    if (!open) return;
    const previous = document.activeElement;
    panel.current?.focus();
    return () => {
      if (previous instanceof HTMLElement && previous.isConnected) previous.focus();
    };
  }, [open, panel]);
}
