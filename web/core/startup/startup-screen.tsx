import { CircleCheck, Database, Server } from 'lucide-react';
import { useState } from 'react';

import { getApiBase } from '../api/api-base';
import { HEALTH_PATH } from '../api/health';
import { isDesktop, openDataFolder, restartServices } from '../bridge';
import { Button } from '../ui/button';
import { Spinner } from '../ui/spinner';
import { toast } from '../ui/ui-store';
import { useServiceStatusStore } from './service-status-store';
import { logText, useLogEvents, useLogTail } from './startup-logs';
import { STARTUP_STEPS, stepState, type StartupStep, type StepState } from './steps';

import './startup-screen.css';

const STATE_LABELS: Record<StepState, string> = {
  done: 'Done',
  active: 'In progress',
  waiting: 'Waiting',
};

function StepIcon({ step, state }: { step: StartupStep; state: StepState }) {
  let icon;
  if (state === 'done') icon = <CircleCheck size={18} aria-hidden="true" />;
  else if (state === 'active') icon = <Spinner size={18} />;
  else if (step.id === 'db') icon = <Database size={18} aria-hidden="true" />;
  else icon = <Server size={18} aria-hidden="true" />;
  return (
    <span className="vl-startup__step-icon" role="img" aria-label={STATE_LABELS[state]}>
      {icon}
    </span>
  );
}

function Logo() {
  return (
    <svg className="vl-startup__logo" viewBox="0 0 48 48" width="48" height="48" aria-hidden="true">
      <rect width="48" height="48" rx="12" fill="currentColor" />
      <path
        d="M13 15 L24 35 L35 15"
        fill="none"
        stroke="var(--vl-on-accent)"
        strokeWidth="5"
        strokeLinecap="round"
        strokeLinejoin="round"
      />
    </svg>
  );
}

function failureText(reason: unknown): string {
  return reason instanceof Error ? reason.message : String(reason);
}

/** Runs a shell action; a failure becomes an error toast with the shell's own text. */
function runAction(action: () => Promise<void>, failureTitle: string) {
  return () => {
    action().catch((reason: unknown) => {
      toast.error(failureTitle, failureText(reason));
    });
  };
}

function LogArea({ shown }: { shown: boolean }) {
  const lines = useLogEvents();
  const tail = useLogTail(shown);
  if (!shown) return null;
  const text = logText(tail, lines);
  return (
    <div className="vl-startup__logs" role="log" aria-label="Backend log">
      {text === null ? (
        <p className="vl-startup__muted">No log output yet.</p>
      ) : (
        <pre className="vl-startup__log-text">{text}</pre>
      )}
    </div>
  );
}

/** What the user sees while the local services start or while the API server does not answer. */
export function StartupScreen() {
  const status = useServiceStatusStore((state) => state.status);
  const online = useServiceStatusStore((state) => state.online);
  const [logsShown, setLogsShown] = useState(false);
  const desktop = isDesktop();
  const phase = status?.phase;
  const dataDir = status?.data_dir ?? '';

  return (
    <main className="vl-startup">
      <section className="vl-startup__card" aria-labelledby="vl-startup-title">
        <header className="vl-startup__header">
          <Logo />
          <div>
            <h1 id="vl-startup-title">Vantlock</h1>
            <p className="vl-startup__muted">Customer success intelligence, running locally</p>
          </div>
        </header>

        <ol className="vl-startup__steps" aria-label="Start-up steps">
          {STARTUP_STEPS.map((step) => {
            const state = stepState(step, phase, online);
            const message = state === 'active' ? (status?.message ?? '') : '';
            return (
              <li
                key={step.id}
                className={`vl-startup__step vl-startup__step--${state}`}
                aria-current={state === 'active' ? 'step' : undefined}
              >
                <StepIcon step={step} state={state} />
                <span className="vl-startup__step-text">{step.text}</span>
                {message !== '' && <span className="vl-startup__step-message">{message}</span>}
              </li>
            );
          })}
        </ol>

        {desktop && phase === 'ready' && !online && (
          <div className="vl-startup__panel vl-startup__panel--warning" role="alert">
            The backend process is up but its health check at{' '}
            <code>{getApiBase() + HEALTH_PATH}</code> is failing. Open the logs below; a missing or
            unreachable database is the usual cause.
            {/* The shell stops watching the server once it is ready, so a server that died later stays
                "ready" for good: without this button the only way back would be to quit. */}
            <div className="vl-startup__actions">
              <Button
                variant="primary"
                onClick={runAction(restartServices, 'Could not restart the local services')}
              >
                Retry
              </Button>
            </div>
          </div>
        )}

        {!desktop && (
          <div className="vl-startup__panel vl-startup__panel--info" role="note">
            <p>
              Running in a browser: waiting for the backend at <code>{getApiBase()}</code>
            </p>
            <p>
              Start it with <code>python -m zod_uredovi.local_server</code>
            </p>
          </div>
        )}

        {phase === 'failed' && (
          <div className="vl-startup__panel vl-startup__panel--error" role="alert">
            <strong>The local services could not start</strong>
            <p className="vl-startup__error-text">{status?.error ?? ''}</p>
            <div className="vl-startup__actions">
              <Button
                variant="primary"
                onClick={runAction(restartServices, 'Could not restart the local services')}
              >
                Retry
              </Button>
              <Button onClick={runAction(openDataFolder, 'Could not open the data folder')}>
                Open data folder
              </Button>
            </div>
          </div>
        )}

        {(dataDir !== '' || desktop) && (
          <footer className="vl-startup__footer">
            <span className="vl-startup__muted">{dataDir !== '' && `Data: ${dataDir}`}</span>
            {desktop && (
              <Button
                variant="link"
                size="sm"
                aria-expanded={logsShown}
                onClick={() => {
                  setLogsShown((shown) => !shown);
                }}
              >
                {logsShown ? 'Hide logs' : 'Show logs'}
              </Button>
            )}
          </footer>
        )}

        <LogArea shown={logsShown} />
      </section>
    </main>
  );
}
