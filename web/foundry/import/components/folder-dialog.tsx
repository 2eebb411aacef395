import { useMutation } from '@tanstack/react-query';
import { useState } from 'react';

import { errorMessage } from '../../../core/ui/boxes';
import { Dialog, DialogActions } from '../../../core/ui/dialog';
import { Field } from '../../../core/ui/form-row';
import { TextInput } from '../../../core/ui/inputs';
import { toast } from '../../../core/ui/ui-store';
import { importFromFolder } from '../api/import-sources';
import { USER_SOURCE } from '../imported-file';
import type { SourceDialogProps } from './paste-dialog';

export const DEFAULT_PATTERN = '*.csv';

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

  const trimmedPattern = pattern.trim();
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
            folder.mutate({
              path: path.trim(),
              pattern: trimmedPattern === '' ? DEFAULT_PATTERN : trimmedPattern,
            });
          }}
        />
      }
    >
      <Field
        label="Folder on this computer"
        help="For example D:\Exports\usage, or a shared folder such as \\fileserver\exports\usage."
      >
        <TextInput
          value={path}
          onChange={(event) => {
            setPath(event.target.value);
          }}
        />
      </Field>
      <Field
        label="File name pattern"
        help="* matches any text, ? one character; a sub-folder is allowed (daily/usage_*.csv). CSV and Excel files."
      >
        <TextInput
          value={pattern}
          placeholder={DEFAULT_PATTERN}
          onChange={(event) => {
            setPattern(event.target.value);
          }}
        />
      </Field>
    </Dialog>
  );
}
