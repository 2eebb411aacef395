import { format } from 'date-fns';
import { useEffect, useRef } from 'react';

import { isDesktop, type BackendStatus } from './bridge';
import { useBackendMonitor, type LogLine } from './use-backend-monitor';

import './start-page.css';

const NONE = '—';

function orNone(text: string): string {
  return text === '' ? NONE : text;
}

function portText(port: number): string {
  return port === 0 ? NONE : String(port);
}

function startedText(seconds: number | null): string {
  return seconds === null ? NONE : format(new Date(seconds * 1000), 'MMM d, yyyy h:mm a');
}

function statusRows(status: BackendStatus): [label: string, value: string][] {
  return [
    ['API address', orNone(status.api_base_url)],
    ['API port', portText(status.api_port)],
    ['Database port', portText(status.pg_port)],
    ['Data folder', orNone(status.data_dir)],
    ['Backend folder', orNone(status.backend_dir)],
    ['Python', orNone(status.python)],
    ['PostgreSQL programs', orNone(status.pg_bin)],
    ['Log file', orNone(status.log_file)],
    ['Ready since', startedText(status.started_at)],
  ];
}

function LogView({ lines }: { lines: LogLine[] }) {
  const listRef = useRef<HTMLOListElement>(null);

  // Keep the newest line in view as lines arrive.
  useEffect(() => {
    const list = listRef.current;
    if (list !== null) list.scrollTop = list.scrollHeight;
  }, [lines]);

  if (lines.length === 0) return <p className="start-page__muted">No log output yet.</p>;
  return (
    <ol ref={listRef} className="start-page__log" aria-label="Backend log lines">
      {lines.map((line) => (
        <li key={line.id}>{line.text}</li>
      ))}
    </ol>
  );
}

/** Shows what the desktop shell reports about the local services while the app itself is not there. */
export function StartPage() {
  const { status, version, logLines, statusError } = useBackendMonitor();
  const desktop = isDesktop();

  return (
    <main className="start-page">
      <header className="start-page__header">
        <h1>Vantlock</h1>
        <p className="start-page__muted">Customer success intelligence, running locally</p>
        <p className="start-page__mode">
          {desktop ? 'Desktop mode' : 'Browser mode: no desktop shell'}
        </p>
        {version !== null && <p className="start-page__muted">Version {version}</p>}
      </header>

      <section className="start-page__card" aria-labelledby="services-heading">
        <h2 id="services-heading">Local services</h2>
        <div role="status" className="start-page__phase">
          {status === null ? (
            <span>No service status reported</span>
          ) : (
            <>
              <code>{status.phase}</code> <span>{status.message}</span>
            </>
          )}
        </div>
        {status?.error != null && (
          <p role="alert" className="start-page__error">
            {status.error}
          </p>
        )}
        {statusError !== null && (
          <p role="alert" className="start-page__error">
            Could not read the service status: {statusError}
          </p>
        )}
        {status !== null && (
          <dl className="start-page__fields" aria-label="Service details">
            {statusRows(status).map(([label, value]) => (
              <div key={label}>
                <dt>{label}</dt>
                <dd>{value}</dd>
              </div>
            ))}
          </dl>
        )}
      </section>

      <section className="start-page__card" aria-labelledby="log-heading">
        <h2 id="log-heading">Backend log</h2>
        <LogView lines={logLines} />
      </section>
    </main>
  );
}
