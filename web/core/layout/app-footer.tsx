import { useEffect, useState } from 'react';

import { appVersion } from '../bridge';
import { useSessionStore } from '../session/session-store';
import { useServiceStatusStore } from '../startup/service-status-store';

import './layout.css';

/** The application version, asked of the shell once when the layout first appears. */
function useAppVersion(): string | null {
  const [version, setVersion] = useState<string | null>(null);
  useEffect(() => {
    let current = true;
    appVersion().then(
      (value) => {
        if (current) setVersion(value);
      },
      (error: unknown) => {
        // The footer then shows the product name alone; nothing else depends on the version.
        console.warn('Could not read the application version:', error);
      },
    );
    return () => {
      current = false;
    };
  }, []);
  return version;
}

export function AppFooter() {
  const online = useServiceStatusStore((state) => state.online);
  const workspace = useSessionStore((state) => state.workspace);
  const version = useAppVersion();

  return (
    <footer className="app-footer">
      <span className="app-footer__status">
        <span
          className={online ? 'app-footer__dot is-online' : 'app-footer__dot'}
          aria-hidden="true"
        />
        {online ? 'Connected to local backend' : 'Backend unreachable'}
      </span>
      <span>
        Workspace: <strong>{workspace ?? ''}</strong>
      </span>
      <span className="app-footer__end">
        <span>Ctrl K for commands · / to search</span>
        <span>{version === null ? 'Vantlock Desktop' : `Vantlock Desktop ${version}`}</span>
      </span>
    </footer>
  );
}
