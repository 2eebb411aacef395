import { useMutation } from '@tanstack/react-query';
import { useState } from 'react';

import { errorMessage } from '../../../core/ui/boxes';
import { Dialog, DialogActions } from '../../../core/ui/dialog';
import { toast } from '../../../core/ui/ui-store';
import { importFromDatabase } from '../api/import-sources';
import { columnNames } from '../api/uploaded-file';
import { USER_SOURCE } from '../imported-file';
import {
  DatabaseFields,
  databaseFormReady,
  databaseRequest,
  EMPTY_DATABASE_FORM,
  type DatabaseForm,
} from './database-fields';
import type { SourceDialogProps } from './paste-dialog';

export interface DatabaseDialogProps extends SourceDialogProps {
  open: boolean;
  /** A password is already saved for this connection. */
  passwordStored?: boolean;
}

/**
 * Stays mounted while closed, so a second query starts from the connection typed for the first one
 * (the password excepted, which is cleared once the server has it).
 */
export function DatabaseDialog({
  open,
  passwordStored = false,
  onClose,
  onImported,
}: DatabaseDialogProps) {
  const [form, setForm] = useState<DatabaseForm>(EMPTY_DATABASE_FORM);
  const [stored, setStored] = useState(passwordStored);
  const database = useMutation({
    mutationFn: importFromDatabase,
    onSuccess: (answer, sent) => {
      const { file, watch } = answer;
      toast.success(
        'Query imported',
        `${file.file_name} · ${columnNames(file).length} columns. It re-runs ${sent.every.toLowerCase()} once you save.`,
      );
      setForm((current) => ({ ...current, password: '' }));
      const saved = watch?.has_password;
      setStored((before) =>
        typeof saved === 'boolean' ? saved : before || sent.password !== undefined,
      );
      onImported({
        file,
        sourceType: USER_SOURCE,
        ...(watch === null || watch === undefined ? {} : { watch }),
      });
    },
    onError: (error) => {
      toast.error('Database import failed', errorMessage(error));
    },
  });

  return (
    <Dialog
      open={open}
      onClose={onClose}
      size="md"
      title="Import from a database"
      footer={
        <DialogActions
          onCancel={onClose}
          action="Run query"
          disabled={!databaseFormReady(form)}
          loading={database.isPending}
          onAction={() => {
            database.mutate(databaseRequest(form));
          }}
        />
      }
    >
      <DatabaseFields form={form} onChange={setForm} passwordStored={stored} />
    </Dialog>
  );
}
