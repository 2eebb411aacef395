import { useEffect, useRef, useState } from 'react';

import { appVersion, readStatus, watchLog, watchStatus, type BackendStatus } from './bridge';

export const STATUS_POLL_MS = 4_000;
export const LOG_LINES_KEPT = 200;

export interface LogLine {
  id: number;
  text: string;
}

export interface BackendMonitor {
  status: BackendStatus | null;
  version: string | null;
  logLines: LogLine[];
  /** The text of the last failed status read, cleared by the next good one. */
  statusError: string | null;
}

export function appendLogLine(lines: LogLine[], line: LogLine, limit = LOG_LINES_KEPT): LogLine[] {
  const next = lines.length >= limit ? lines.slice(lines.length - limit + 1) : lines.slice();
  next.push(line);
  return next;
}

function errorText(reason: unknown): string {
  return reason instanceof Error ? reason.message : String(reason);
}

/**
 * Follows the local services through the bridge: the status as pushed by the shell and as read every
 * few seconds (the shell's events can be missed while the page loads), the version, and the
 * forwarded log lines.
 */
export function useBackendMonitor(): BackendMonitor {
  const [status, setStatus] = useState<BackendStatus | null>(null);
  const [version, setVersion] = useState<string | null>(null);
  const [logLines, setLogLines] = useState<LogLine[]>([]);
  const [statusError, setStatusError] = useState<string | null>(null);
  const nextLineId = useRef(0);

  useEffect(() => {
    let live = true;

    const refresh = () => {
      readStatus().then(
        (record) => {
          if (!live) return;
          setStatus(record);
          setStatusError(null);
        },
        (reason: unknown) => {
          if (live) setStatusError(errorText(reason));
        },
      );
    };

    appVersion().then(
      (text) => {
        if (live) setVersion(text);
      },
      () => {
        // The version is decoration here; a failed read leaves it unknown.
      },
    );

    const stopStatus = watchStatus((record) => {
      setStatus(record);
      setStatusError(null);
    });
    const stopLog = watchLog((text) => {
      const id = nextLineId.current++;
      setLogLines((lines) => appendLogLine(lines, { id, text }));
    });

    refresh();
    const timer = window.setInterval(() => {
      if (!document.hidden) refresh();
    }, STATUS_POLL_MS);

    return () => {
      live = false;
      window.clearInterval(timer);
      stopStatus();
      stopLog();
    };
  }, []);

  return { status, version, logLines, statusError };
}
