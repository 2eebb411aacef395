import { useEffect, useRef, type RefObject } from 'react';

/** Calls `onOutside` on a pointer press outside `container` while `active`. */
export function useOutsidePress(
  container: RefObject<HTMLElement | null>,
  active: boolean,
  onOutside: () => void,
): void {
  const onOutsideRef = useRef(onOutside);
  useEffect(() => {
    onOutsideRef.current = onOutside;
  });

  useEffect(() => {
    if (!active) return;
    const onPress = (event: MouseEvent) => {
      const root = container.current;
      if (root !== null && event.target instanceof Node && !root.contains(event.target)) {
        onOutsideRef.current();
      }
    };
    document.addEventListener('mousedown', onPress);
    return () => {
      document.removeEventListener('mousedown', onPress);
    };
  }, [active, container]);
}
