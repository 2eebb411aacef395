import { useMutation } from '@tanstack/react-query';
import { useState } from 'react';

import { errorMessage } from '../../../core/ui/boxes';
import { Dialog, DialogActions } from '../../../core/ui/dialog';
import { toast } from '../../../core/ui/ui-store';
import { importFromFolder } from '../api/import-sources';
import { USER_SOURCE } from '../imported-file';
import { DEFAULT_PATTERN, FolderFields, patternOrDefault } from './folder-fields';
import type { SourceDialogProps } from './paste-dialog';

export function FolderDialog({ onClose, onImported }: SourceDialogProps) {
  const [path, setPath] = useState('');
  const [pattern, setPattern] = useState(DEFAULT_PATTERN);
  const folder = useMutation({
    mutationFn: importFromFolder,
    onSuccess: (answer) => {
      toast.success(
        'File imported',
        `${answer.file.file_name} (newest of ${answer.matches.length} matching file(s)). New files are loaded automatically once you save.`,
      );
      onImported({
        file: answer.file,
        sourceType: USER_SOURCE,
        ...(answer.watch === null || answer.watch === undefined ? {} : { watch: answer.watch }),
      });
    },
    onError: (error) => {
      toast.error('Folder import failed', errorMessage(error));
    },
  });

  return (
    <Dialog
      open
      onClose={onClose}
      size="md"
      title="Import from a folder"
      footer={
        <DialogActions
          onCancel={onClose}
          action="Import newest file"
          disabled={path.trim() === ''}
          loading={folder.isPending}
          onAction={() => {
            folder.mutate({ path: path.trim(), pattern: patternOrDefault(pattern) });
          }}
        />
      }
    >
      <FolderFields path={path} pattern={pattern} onPath={setPath} onPattern={setPattern} />
    </Dialog>
  );
}
