import { useEffect, useState } from 'react';

import { readLogTail, watchLog } from '../bridge';

/** Log events kept for the screen: the newest line and the 80 before it. */
export const KEPT_LOG_LINES = 81;
export const LOG_TAIL_LINES = 150;
export const LOG_TAIL_EVERY_MS = 3_000;

export function keepLine(lines: readonly string[], line: string): string[] {
  const kept = lines.slice(Math.max(0, lines.length - (KEPT_LOG_LINES - 1)));
  kept.push(line);
  return kept;
}

/** What the log area shows: the tail when the shell returned one, else the kept event lines. */
export function logText(tail: string, lines: readonly string[]): string | null {
  if (tail !== '') return tail;
  if (lines.length > 0) return lines.join('\n');
  return null;
}

/** The API server's output lines as they arrive, from the moment the caller mounts. */
export function useLogEvents(): string[] {
  const [lines, setLines] = useState<string[]>([]);
  useEffect(
    () =>
      watchLog((line) => {
        setLines((kept) => keepLine(kept, line));
      }),
    [],
  );
  return lines;
}

/** The shell's log tail, read at once and every 3 s while `shown`; '' while hidden or unknown. */
export function useLogTail(shown: boolean): string {
  const [tail, setTail] = useState('');
  useEffect(() => {
    if (!shown) return undefined;
    let live = true;
    const read = () => {
      readLogTail(LOG_TAIL_LINES).then(
        (text) => {
          if (live) setTail(text);
        },
        () => {
          // Nothing to show this time; the kept event lines stand in.
          if (live) setTail('');
        },
      );
    };
    read();
    const timer = window.setInterval(read, LOG_TAIL_EVERY_MS);
    return () => {
      live = false;
      window.clearInterval(timer);
    };
  }, [shown]);
  return shown ? tail : '';
}
