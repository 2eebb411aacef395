import { Eye } from 'lucide-react';
import { useState } from 'react';

import { Button } from '../../../core/ui/button';
import { currentFile } from '../../entities/wizard/working-copy';
import { FilePreviewDialog } from '../../import/components/file-preview-dialog';
import { SeriesPreviewDialog } from '../series-preview-dialog';
import type { SeriesDraft } from './series-draft';

/** "Preview File": the imported file, or when editing the rows the series holds. */
export function PreviewFileButton({ draft }: { draft: SeriesDraft }) {
  const [open, setOpen] = useState(false);
  const file = currentFile(draft);
  const { seriesId } = draft;
  const close = () => {
    setOpen(false);
  };
  return (
    <>
      <Button
        size="sm"
        icon={<Eye size={14} />}
        disabled={seriesId === undefined && file === null}
        onClick={() => {
          setOpen(true);
        }}
      >
        Preview File
      </Button>
      {open && seriesId !== undefined && (
        <SeriesPreviewDialog
          seriesId={seriesId}
          title={draft.displayName.trim() === '' ? 'Preview' : draft.displayName}
          onClose={close}
        />
      )}
      {open && seriesId === undefined && file !== null && (
        <FilePreviewDialog fileId={file.id} fileName={file.file_name} onClose={close} />
      )}
    </>
  );
}
