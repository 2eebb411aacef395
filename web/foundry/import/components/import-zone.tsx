import { useQuery } from '@tanstack/react-query';
import {
  ClipboardPaste,
  Database,
  FileDown,
  FolderOpen,
  Image as ImageIcon,
  CloudUpload,
} from 'lucide-react';
import { useState, type DragEvent } from 'react';

import { errorMessage } from '../../../core/ui/boxes';
import { Button } from '../../../core/ui/button';
import { useFieldControl } from '../../../core/ui/field-context';
import { ProgressBar } from '../../../core/ui/progress-bar';
import { toast } from '../../../core/ui/ui-store';
import { downloadEntitySample } from '../api/import-sources';
import { integrationStatusQuery, type IntegrationStatus } from '../api/integration-status';
import { uploadFile } from '../api/uploaded-file';
import { CONNECTORS, type Connector } from '../connectors';
import { USER_SOURCE, type ImportedFile, type ImportUse } from '../imported-file';
import { ConnectorDialog } from './connector-dialog';
import { DatabaseDialog } from './database-dialog';
import { FilePreviewDialog } from './file-preview-dialog';
import { FolderDialog } from './folder-dialog';
import { IMAGE_TYPES, ImageDialog } from './image-dialog';
import { PasteDialog } from './paste-dialog';

import './import-zone.css';

const TABLE_EXTENSION = /\.(csv|xlsx|xlsm)$/i;
const ACCEPTED = ['.csv', '.xlsx', '.xlsm', ...IMAGE_TYPES].join(',');

type PickedKind = 'image' | 'table' | 'refused';

function kindOfPick(file: File): PickedKind {
  if ((IMAGE_TYPES as readonly string[]).includes(file.type)) return 'image';
  return TABLE_EXTENSION.test(file.name) ? 'table' : 'refused';
}

type OpenDialog =
  | { kind: 'paste' }
  | { kind: 'image'; image: File | null }
  | { kind: 'folder' }
  | { kind: 'preview' }
  | { kind: 'connector'; connector: Connector };

export interface ImportZoneProps {
  /** The entity wizard, the time series wizard or the append dialog. */
  use: ImportUse;
  /** The current file, or null before the first import. */
  value: ImportedFile | null;
  onChange: (imported: ImportedFile) => void;
}

function ConnectorButtons({
  status,
  onOpen,
}: {
  status: IntegrationStatus | undefined;
  onOpen: (connector: Connector) => void;
}) {
  return (
    <div className="import-zone__connectors">
      {CONNECTORS.map((connector) => {
        const connected = status?.[connector.id]?.isConnected === true;
        return (
          <Button
            key={connector.id}
            size="sm"
            title={
              connected ? `Import from ${connector.label}` : `${connector.label} is not connected`
            }
            icon={
              <span
                className={connected ? 'import-zone__dot import-zone__dot--on' : 'import-zone__dot'}
              />
            }
            onClick={() => {
              onOpen(connector);
            }}
          >
            {connector.label}
          </Button>
        );
      })}
    </div>
  );
}

/**
 * Where a file comes into the Foundry: a drop area, the connectors and the other sources. Whatever the
 * source, the result is a stored file handed to `onChange`.
 */
export function ImportZone({ use, value, onChange }: ImportZoneProps) {
  const [reopened, setReopened] = useState(false);
  const [progress, setProgress] = useState<number | null>(null);
  const [dragging, setDragging] = useState(false);
  const [dialog, setDialog] = useState<OpenDialog | null>(null);
  const [databaseOpen, setDatabaseOpen] = useState(false);
  const [sampleLoading, setSampleLoading] = useState(false);
  const field = useFieldControl();
  const withConnectors = use !== 'append';
  const status = useQuery({ ...integrationStatusQuery(), enabled: withConnectors });

  const uploading = progress !== null;
  const close = () => {
    setDialog(null);
  };
  const take = (imported: ImportedFile) => {
    setDialog(null);
    setDatabaseOpen(false);
    setReopened(false);
    onChange(imported);
  };

  const upload = async (file: File) => {
    setProgress(0);
    try {
      const stored = await uploadFile(file, setProgress);
      take({ file: stored, sourceType: USER_SOURCE });
    } catch (error) {
      toast.error('Upload failed', errorMessage(error));
    } finally {
      setProgress(null);
    }
  };

  const pick = (file: File | undefined) => {
    if (file === undefined || uploading) return;
    switch (kindOfPick(file)) {
      case 'image':
        setDialog({ kind: 'image', image: file });
        return;
      case 'refused':
        toast.warning(
          'CSV or Excel expected',
          'Drop a .csv or .xlsx file, an image of a table, or use Paste / Folder / Database below.',
        );
        return;
      case 'table':
        void upload(file);
    }
  };

  const onDrop = (event: DragEvent) => {
    event.preventDefault();
    setDragging(false);
    pick(event.dataTransfer.files[0]);
  };

  const sample = async () => {
    setSampleLoading(true);
    try {
      await downloadEntitySample();
    } catch (error) {
      toast.error('Download failed', errorMessage(error));
    } finally {
      setSampleLoading(false);
    }
  };

  const current = value?.file;
  const showDropArea = current === undefined || reopened;
  const dropClasses = ['import-zone__drop'];
  if (dragging) dropClasses.push('is-dragging');
  if (uploading) dropClasses.push('is-busy');

  return (
    <div className="import-zone">
      {value !== null && !reopened && (
        <div className="import-zone__current">
          <span className="import-zone__file">
            {`Uploaded ${value.file.file_name}`}
            {value.sourceType !== USER_SOURCE && ` (from ${value.sourceType})`}
          </span>
          <Button
            size="sm"
            onClick={() => {
              setDialog({ kind: 'preview' });
            }}
          >
            View File
          </Button>
          <Button
            size="sm"
            onClick={() => {
              setReopened(true);
            }}
          >
            Reupload File
          </Button>
        </div>
      )}
      {showDropArea && (
        <>
          <div className="import-zone__sources">
            <label
              className={dropClasses.join(' ')}
              onDragOver={(event) => {
                event.preventDefault();
                setDragging(true);
              }}
              onDragLeave={() => {
                setDragging(false);
              }}
              onDrop={onDrop}
            >
              <input
                id={field?.controlId}
                type="file"
                className="vl-visually-hidden"
                accept={ACCEPTED}
                disabled={uploading}
                onChange={(event) => {
                  const file = event.target.files?.[0];
                  // Cleared so that picking the same file again is a change again.
                  event.target.value = '';
                  pick(file);
                }}
              />
              <CloudUpload size={28} aria-hidden="true" />
              <span className="import-zone__drop-title">
                {uploading ? 'Uploading…' : 'Drop your file'}
              </span>
              <span className="import-zone__drop-hint">CSV, Excel or an image of a table</span>
              {uploading && <ProgressBar value={progress * 100} aria-label="Uploading…" />}
            </label>
            {withConnectors && (
              <ConnectorButtons
                status={status.data}
                onOpen={(connector) => {
                  setDialog({ kind: 'connector', connector });
                }}
              />
            )}
          </div>
          <div className="import-zone__or">
            <span>Or</span>
            <Button
              size="sm"
              variant="ghost"
              icon={<ClipboardPaste size={14} />}
              onClick={() => {
                setDialog({ kind: 'paste' });
              }}
            >
              Paste a table
            </Button>
            <Button
              size="sm"
              variant="ghost"
              icon={<ImageIcon size={14} />}
              onClick={() => {
                setDialog({ kind: 'image', image: null });
              }}
            >
              Image
            </Button>
            <Button
              size="sm"
              variant="ghost"
              icon={<FolderOpen size={14} />}
              onClick={() => {
                setDialog({ kind: 'folder' });
              }}
            >
              Folder
            </Button>
            <Button
              size="sm"
              variant="ghost"
              icon={<Database size={14} />}
              onClick={() => {
                setDatabaseOpen(true);
              }}
            >
              Database
            </Button>
            {use === 'entity' && (
              <Button
                size="sm"
                variant="ghost"
                icon={<FileDown size={14} />}
                loading={sampleLoading}
                onClick={() => {
                  void sample();
                }}
              >
                Sample file
              </Button>
            )}
          </div>
          {current !== undefined && (
            <Button
              variant="link"
              size="sm"
              onClick={() => {
                setReopened(false);
              }}
            >
              {`Keep ${current.file_name}`}
            </Button>
          )}
        </>
      )}

      {dialog?.kind === 'paste' && <PasteDialog onClose={close} onImported={take} />}
      {dialog?.kind === 'image' && (
        <ImageDialog initialImage={dialog.image} onClose={close} onImported={take} />
      )}
      {dialog?.kind === 'folder' && <FolderDialog onClose={close} onImported={take} />}
      {dialog?.kind === 'preview' && current !== undefined && (
        <FilePreviewDialog fileId={current.id} fileName={current.file_name} onClose={close} />
      )}
      {dialog?.kind === 'connector' && (
        <ConnectorDialog
          connector={dialog.connector}
          status={status.data?.[dialog.connector.id]}
          onClose={close}
        />
      )}
      <DatabaseDialog
        open={databaseOpen}
        onClose={() => {
          setDatabaseOpen(false);
        }}
        onImported={take}
      />
    </div>
  );
}
