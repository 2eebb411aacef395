import { useEffect, useRef, useState } from 'react';

/**
 * A search box's text, and the search it stands for: the trimmed text once typing has paused for
 * `pauseMs`. `onSettle` runs each time the search changes, so a paged list can go back to page 1.
 */
export function useSettledSearch(pauseMs: number, onSettle: () => void) {
  const [typed, setTyped] = useState('');
  const [search, setSearch] = useState('');
  // The latest callback, without restarting the pause each time the caller renders.
  const settle = useRef(onSettle);
  useEffect(() => {
    settle.current = onSettle;
  });

  useEffect(() => {
    const next = typed.trim();
    if (next === search) return undefined;
    const timer = setTimeout(() => {
      setSearch(next);
      settle.current();
    }, pauseMs);
    return () => {
      clearTimeout(timer);
    };
  }, [typed, search, pauseMs]);

  return { typed, setTyped, search };
}
