import { useQuery } from '@tanstack/react-query';
import { FolderOpen, RefreshCw, RotateCcw } from 'lucide-react';
import { useCallback, useEffect, useRef, useState, type ReactNode } from 'react';

import type { UnavailableWorkspace } from '../api/local-api';
import { isDesktop, openDataFolder, readLogTail, restartServices } from '../bridge';
import { useServiceStatusStore } from '../startup/service-status-store';
import { Badge } from '../ui/badge';
import { errorMessage } from '../ui/boxes';
import { Button } from '../ui/button';
import { Card } from '../ui/card';
import { KeyValueList } from '../ui/key-value-list';
import { toast } from '../ui/ui-store';
import { localStatusQuery } from './local-status-query';
import { backgroundTasksLabel, emailDeliveryLabel, shown } from './status-texts';

import './system-page.css';

/** The build setting that holds the API base in browser mode. */
export const API_BASE_SETTING = 'VITE_API_BASE';
export const LOG_TAIL_LINES = 300;

/** A folder or file path: small monospace, selectable; undefined (shown as "—") when missing. */
function path(value: unknown): ReactNode {
  const text = shown(value);
  return text === undefined ? undefined : <code className="system-page__path">{text}</code>;
}

function BackendCard({ desktop }: { desktop: boolean }) {
  const status = useServiceStatusStore((state) => state.status);
  const online = useServiceStatusStore((state) => state.online);
  const api = desktop ? (
    shown(status?.api_base_url)
  ) : (
    <span>
      configured via <code>{API_BASE_SETTING}</code>
    </span>
  );
  return (
    <Card
      title="Backend"
      actions={online ? <Badge tone="success">Online</Badge> : <Badge tone="danger">Offline</Badge>}
    >
      <KeyValueList
        items={[
          { label: 'Phase', value: shown(status?.phase) },
          { label: 'API', value: api },
          { label: 'Database port', value: shown(status?.pg_port) },
          { label: 'Backend folder', value: path(status?.backend_dir) },
          { label: 'Python', value: path(status?.python) },
          { label: 'PostgreSQL', value: path(status?.pg_bin) },
        ]}
      />
    </Card>
  );
}

function AiValue({
  ai,
}: {
  ai: { configured?: boolean; provider_name?: string | null; model?: string | null };
}) {
  if (ai.configured !== true) return <Badge tone="warning">offline summaries</Badge>;
  return (
    <Badge tone="success">
      {ai.provider_name ?? ''}
      {ai.model !== null && ai.model !== undefined && ai.model !== '' && (
        <code className="system-page__model">{ai.model}</code>
      )}
    </Badge>
  );
}

/** Workspaces the server left out at start, and why: they are missing from the sign-in list. */
function UnavailableWorkspaces({ list }: { list: UnavailableWorkspace[] | undefined }) {
  if (list === undefined || list.length === 0) return null;
  return (
    <section className="system-page__unavailable" aria-label="Workspaces not available">
      <h3>Workspaces not available</h3>
      <ul>
        {list.map((entry) => (
          <li key={entry.workspace}>
            <strong>{entry.company}</strong> (<code>{entry.workspace}</code>): {entry.reason}
          </li>
        ))}
      </ul>
    </section>
  );
}

function PlatformCard() {
  const { data } = useQuery(localStatusQuery());
  return (
    <Card title="Platform configuration">
      <KeyValueList
        items={[
          { label: 'Data directory', value: shown(data?.data_dir) },
          { label: 'Database', value: shown(data?.database) },
          { label: 'Background tasks', value: backgroundTasksLabel(data?.celery_eager) },
          { label: 'E-mail', value: emailDeliveryLabel(data?.email_backend) },
          {
            label: 'AI text',
            value: data?.ai === undefined ? undefined : <AiValue ai={data.ai} />,
          },
          { label: 'Backend version', value: shown(data?.version) },
        ]}
      />
      <UnavailableWorkspaces list={data?.unavailable_workspaces} />
      <p className="system-page__note">
        AI text (synopses, e-mail drafting, refine, insights) uses the providers set in Manage →
        Configurations → AI Providers: Corvale Runtime, OpenAI, Anthropic, Gemini, OpenRouter,
        OpenCode Go or any OpenAI-compatible endpoint.
      </p>
    </Card>
  );
}

function LogsCard({ desktop }: { desktop: boolean }) {
  // undefined: not read yet; null: the read failed, so the card shows "—" rather than claiming there
  // is no output.
  const [text, setText] = useState<string | null | undefined>(undefined);
  const [loading, setLoading] = useState(true);
  const latest = useRef(0);

  const read = useCallback(() => {
    latest.current += 1;
    const call = latest.current;
    const settle = (next: string | null) => {
      // A slow earlier read must not overwrite the answer to a later "Refresh".
      if (call !== latest.current) return;
      setText(next);
      setLoading(false);
    };
    readLogTail(LOG_TAIL_LINES).then(settle, () => {
      settle(null);
    });
  }, []);

  useEffect(() => {
    read();
    return () => {
      latest.current += 1;
    };
  }, [read]);

  let body: ReactNode;
  if (text === undefined) body = null;
  else if (text === null) body = <p className="system-page__empty">—</p>;
  else if (text !== '') body = <pre className="system-page__log">{text}</pre>;
  else {
    body = (
      <p className="system-page__empty">
        {desktop ? 'No log output.' : 'Logs are available when running inside the desktop app.'}
      </p>
    );
  }

  return (
    <Card
      title="Recent logs"
      actions={
        <Button
          size="sm"
          icon={<RefreshCw size={14} />}
          loading={loading}
          onClick={() => {
            setLoading(true);
            read();
          }}
        >
          Refresh
        </Button>
      }
    >
      {body}
    </Card>
  );
}

/** "System & diagnostics": how the local services are set up and doing. */
export function SystemPage() {
  const desktop = isDesktop();
  const [restarting, setRestarting] = useState(false);

  const onOpenFolder = () => {
    openDataFolder().then(
      () => {
        toast.success('Data folder opened');
      },
      (error: unknown) => {
        toast.error('Could not open data folder', errorMessage(error));
      },
    );
  };

  const onRestart = () => {
    setRestarting(true);
    restartServices()
      .then(
        () => {
          toast.success('Backend restart requested');
        },
        (error: unknown) => {
          toast.error('Could not restart backend', errorMessage(error));
        },
      )
      .finally(() => {
        setRestarting(false);
      });
  };

  return (
    <div className="system-page">
      <header className="system-page__header">
        <div>
          <h1>System &amp; diagnostics</h1>
          <p className="system-page__subtitle">Local services powering this workspace.</p>
        </div>
        {desktop && (
          <div className="system-page__actions">
            <Button icon={<FolderOpen size={16} />} onClick={onOpenFolder}>
              Open data folder
            </Button>
            <Button icon={<RotateCcw size={16} />} loading={restarting} onClick={onRestart}>
              Restart backend
            </Button>
          </div>
        )}
      </header>
      <div className="system-page__cards">
        <BackendCard desktop={desktop} />
        <PlatformCard />
      </div>
      <LogsCard desktop={desktop} />
    </div>
  );
}
