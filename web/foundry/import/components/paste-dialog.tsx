import { useMutation } from '@tanstack/react-query';
import { useState } from 'react';

import { errorMessage } from '../../../core/ui/boxes';
import { Dialog, DialogActions } from '../../../core/ui/dialog';
import { Field } from '../../../core/ui/form-row';
import { TextArea } from '../../../core/ui/inputs';
import { toast } from '../../../core/ui/ui-store';
import { readPastedTable, type PastedTable } from '../api/import-sources';
import { uploadFile } from '../api/uploaded-file';
import { USER_SOURCE, type ImportedFile } from '../imported-file';

export const PASTED_FILE_NAME = 'pasted_table.csv';

const PLACEHOLDER = 'account_id\tname\tarr\nA-1001\tAcme Corp\t120000';

export interface SourceDialogProps {
  onClose: () => void;
  onImported: (imported: ImportedFile) => void;
}

function columnCount(columns: PastedTable['columns']): number {
  return Array.isArray(columns) ? columns.length : columns;
}

async function importPaste(text: string) {
  const table = await readPastedTable(text);
  const csv = new File([table.csv], PASTED_FILE_NAME, { type: 'text/csv' });
  const file = await uploadFile(csv);
  return { table, file };
}

export function PasteDialog({ onClose, onImported }: SourceDialogProps) {
  const [text, setText] = useState('');
  const paste = useMutation({
    mutationFn: importPaste,
    onSuccess: ({ table, file }) => {
      const byAi = table.method === 'ai' ? ' (read by AI: check the values)' : '';
      toast.success(
        'Table ready',
        `${table.rows} row(s) · ${columnCount(table.columns)} columns${byAi}`,
      );
      onImported({ file, sourceType: USER_SOURCE });
    },
    onError: (error) => {
      toast.error("Couldn't read the paste", errorMessage(error));
    },
  });

  return (
    <Dialog
      open
      onClose={onClose}
      size="md"
      title="Paste a table"
      footer={
        <DialogActions
          onCancel={onClose}
          action="Use this table"
          disabled={text.trim() === ''}
          loading={paste.isPending}
          onAction={() => {
            paste.mutate(text);
          }}
        />
      }
    >
      <Field
        label="Rows copied from a spreadsheet, a web page or an e-mail"
        help="The first row is the header. Tabs, commas, semicolons or pipes separate columns; other text is turned into a table by your AI provider."
      >
        <TextArea
          rows={10}
          className="import-zone__code"
          value={text}
          placeholder={PLACEHOLDER}
          onChange={(event) => {
            setText(event.target.value);
          }}
        />
      </Field>
    </Dialog>
  );
}
