import { useMutation, useQuery, useQueryClient } from '@tanstack/react-query';
import { useState } from 'react';

import { formatDateTime, formatRelative } from '../../core/format/date';
import { errorMessage, ErrorBox, LoadingBox } from '../../core/ui/boxes';
import { Button } from '../../core/ui/button';
import { Dialog, DialogActions } from '../../core/ui/dialog';
import { SegmentedControl } from '../../core/ui/segmented-control';
import { Switch } from '../../core/ui/switch';
import { toast } from '../../core/ui/ui-store';
import type { FolderMatch } from '../import/api/import-sources';
import {
  DatabaseFields,
  databaseFormReady,
  databaseRequest,
  EMPTY_DATABASE_FORM,
  type DatabaseForm,
} from '../import/components/database-fields';
import {
  DEFAULT_PATTERN,
  FolderFields,
  patternOrDefault,
} from '../import/components/folder-fields';
import { foundryKeys, type PipelineKind } from '../api/keys';
import {
  detachWatch,
  saveWatch,
  scanWatch,
  watchQuery,
  type DatabaseWatch,
  type FolderWatch,
  type WatchConfig,
  type WatchState,
} from '../api/pipeline';

import './pipeline.css';

type WatchType = 'folder' | 'database';

const TYPES: readonly { value: WatchType; label: string }[] = [
  { value: 'folder', label: 'Folder' },
  { value: 'database', label: 'Database' },
];
const MATCHES_SHOWN = 8;

function folderOf(state: WatchState): FolderWatch | null {
  return state.watch?.type === 'folder' ? state.watch : null;
}

function databaseOf(state: WatchState): DatabaseWatch | null {
  return state.watch?.type === 'database' ? state.watch : null;
}

function databaseForm(watch: DatabaseWatch | null): DatabaseForm {
  if (watch === null) return EMPTY_DATABASE_FORM;
  return {
    engine: watch.engine,
    host: watch.host,
    port: String(watch.port),
    database: watch.database,
    user: watch.user,
    password: '',
    every: watch.every,
    query: watch.query,
  };
}

/** "Last checked 5 minutes ago · last loaded usage_06.csv", or "Not checked yet". */
function checkedText(state: WatchState): string {
  const watch = state.watch;
  const lastScan = watch?.last_scan;
  const checked =
    lastScan === null || lastScan === undefined || lastScan === ''
      ? 'Not checked yet'
      : `Last checked ${formatRelative(lastScan)}`;
  const lastFile = watch?.type === 'folder' ? watch.last_file : null;
  return lastFile === null || lastFile === undefined || lastFile === ''
    ? checked
    : `${checked} · last loaded ${lastFile}`;
}

/** The newest files the pattern matches, newest first. */
function MatchList({ matches }: { matches: readonly FolderMatch[] }) {
  if (matches.length === 0) return null;
  const newest = [...matches].sort((a, b) => b.modified - a.modified).slice(0, MATCHES_SHOWN);
  return (
    <ul className="pipeline-matches" aria-label="Matching files">
      {newest.map((match) => (
        <li key={match.name}>
          <span>{match.name}</span>
          <span className="pipeline-matches__when">
            {`${formatDateTime(match.modified * 1000)}${match.loaded ? '' : ' · not loaded yet'}`}
          </span>
        </li>
      ))}
    </ul>
  );
}

const watchTitle = (name: string) => `Watch a source · ${name}`;

export interface WatchDialogProps {
  kind: PipelineKind;
  id: string;
  /** The object's name, for the title. */
  name: string;
  onClose: () => void;
}

interface WatchFormProps extends WatchDialogProps {
  state: WatchState;
  onSaved: () => void;
}

/** The form starts from the watch as it was when the dialog opened; later reads update the rest. */
function WatchForm({ kind, id, name, state, onClose, onSaved }: WatchFormProps) {
  const queryClient = useQueryClient();
  const storedFolder = folderOf(state);
  const storedDatabase = databaseOf(state);
  const [type, setType] = useState<WatchType>(state.watch?.type ?? 'folder');
  const [path, setPath] = useState(storedFolder?.path ?? '');
  const [pattern, setPattern] = useState(storedFolder?.pattern ?? DEFAULT_PATTERN);
  const [loadExisting, setLoadExisting] = useState(false);
  const [database, setDatabase] = useState(() => databaseForm(storedDatabase));

  const invalidate = () => {
    for (const queryKey of [
      foundryKeys.watch(kind, id),
      foundryKeys.jobs(),
      foundryKeys.pipelineStatus(),
    ]) {
      void queryClient.invalidateQueries({ queryKey });
    }
  };

  // Files already in the folder are only a question when the folder or pattern is a new one.
  const newFolder =
    storedFolder?.path !== path.trim() || storedFolder.pattern !== patternOrDefault(pattern);

  const save = useMutation({
    mutationFn: (config: WatchConfig) => saveWatch(kind, id, config),
    onSuccess: (_, config) => {
      toast.success(
        config.type === 'folder'
          ? 'Folder watched; checking it now'
          : 'Database source saved; pulling it now',
      );
      invalidate();
      onSaved();
    },
    onError: (error) => {
      toast.error("Couldn't save the source", errorMessage(error));
    },
  });
  const scan = useMutation({
    mutationFn: () => scanWatch(kind, id),
    onSuccess: () => {
      toast.success('Checking for new data (Foundry → Job)');
      invalidate();
    },
    onError: (error) => {
      toast.error("Couldn't start the check", errorMessage(error));
    },
  });
  const detach = useMutation({
    mutationFn: () => detachWatch(kind, id),
    onSuccess: () => {
      toast.success('Source detached');
      invalidate();
    },
    onError: (error) => {
      toast.error("Couldn't detach", errorMessage(error));
    },
  });

  const ready = type === 'folder' ? path.trim() !== '' : databaseFormReady(database);
  const config = (): WatchConfig =>
    type === 'folder'
      ? {
          type: 'folder',
          path: path.trim(),
          pattern: patternOrDefault(pattern),
          load_existing: newFolder && loadExisting,
        }
      : { type: 'database', ...databaseRequest(database) };

  const error = state.error;
  return (
    <Dialog
      open
      onClose={onClose}
      size="md"
      title={watchTitle(name)}
      footer={
        <DialogActions
          onCancel={onClose}
          action="Save"
          disabled={!ready}
          loading={save.isPending}
          onAction={() => {
            save.mutate(config());
          }}
        />
      }
    >
      <div className="pipeline-dialog">
        {state.watch !== null && (
          <div className="pipeline-dialog__state">
            <span>{checkedText(state)}</span>
            <div className="pipeline-dialog__state-actions">
              <Button
                size="sm"
                loading={detach.isPending}
                onClick={() => {
                  detach.mutate();
                }}
              >
                Detach
              </Button>
              <Button
                size="sm"
                loading={scan.isPending}
                onClick={() => {
                  scan.mutate();
                }}
              >
                Check now
              </Button>
            </div>
          </div>
        )}
        {error !== null && error !== undefined && error !== '' && (
          <p className="pipeline-dialog__error">{error}</p>
        )}
        <SegmentedControl options={TYPES} value={type} onChange={setType} aria-label="Source" />
        {type === 'folder' ? (
          <>
            <FolderFields path={path} pattern={pattern} onPath={setPath} onPattern={setPattern} />
            {newFolder && (
              <Switch
                checked={loadExisting}
                onChange={setLoadExisting}
                label="Also load the files already in the folder (otherwise only new or changed files)"
              />
            )}
            <MatchList matches={state.matches ?? []} />
            <p className="pipeline-dialog__note">
              Checked every 5 minutes; a new or changed file is appended (rows with an existing key
              are updated) and insights refresh.
            </p>
          </>
        ) : (
          <DatabaseFields
            form={database}
            onChange={setDatabase}
            passwordStored={storedDatabase?.has_password === true}
          />
        )}
      </div>
    </Dialog>
  );
}

/** Watch a folder or database for new data for an uploaded object ("Watch a source · <name>"). */
export function WatchDialog(props: WatchDialogProps) {
  const { kind, id, name, onClose } = props;
  const state = useQuery(watchQuery(kind, id));
  if (state.isSuccess) return <WatchForm {...props} state={state.data} onSaved={onClose} />;
  return (
    <Dialog open onClose={onClose} size="md" title={watchTitle(name)}>
      {state.isError ? (
        <ErrorBox
          error={state.error}
          onRetry={() => {
            void state.refetch();
          }}
        />
      ) : (
        <LoadingBox />
      )}
    </Dialog>
  );
}
