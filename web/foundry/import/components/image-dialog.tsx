import { useEffect, useId, useRef, useState } from 'react';

import { errorMessage } from '../../../core/ui/boxes';
import { Dialog, DialogActions } from '../../../core/ui/dialog';
import { Field } from '../../../core/ui/form-row';
import { Spinner } from '../../../core/ui/spinner';
import { toast } from '../../../core/ui/ui-store';
import { uploadFile } from '../api/uploaded-file';
import { readImageTable, tableNameFor, type ImageStage } from '../image-reading';
import { USER_SOURCE } from '../imported-file';
import type { SourceDialogProps } from './paste-dialog';

export const IMAGE_TYPES = ['image/png', 'image/jpeg', 'image/webp'] as const;

const STAGE_TEXT: Record<ImageStage, string> = {
  uploading: 'Uploading',
  reading: 'Reading the table (this can take a minute)',
};

function isAbort(error: unknown): boolean {
  return error instanceof DOMException && error.name === 'AbortError';
}

export interface ImageDialogProps extends SourceDialogProps {
  /** An image dropped on the upload zone, already chosen. */
  initialImage?: File | null;
}

export function ImageDialog({ initialImage = null, onClose, onImported }: ImageDialogProps) {
  const [image, setImage] = useState<File | null>(initialImage);
  const [stage, setStage] = useState<ImageStage | null>(null);
  const running = useRef<AbortController | null>(null);
  const inputId = useId();

  // Closing the dialog ends the wait: nobody reads the answer any more.
  useEffect(
    () => () => {
      running.current?.abort();
    },
    [],
  );

  const read = async (chosen: File) => {
    const controller = new AbortController();
    running.current = controller;
    try {
      const table = await readImageTable(chosen, setStage, controller.signal);
      const file = await uploadFile(
        new File([table.csv], tableNameFor(chosen), { type: 'text/csv' }),
      );
      if (controller.signal.aborted) return;
      toast.success(
        'Table read from the image',
        `${table.rows ?? file.row_count ?? 0} rows · check the values before creating the object.`,
      );
      onImported({ file, sourceType: USER_SOURCE });
    } catch (error) {
      if (isAbort(error) || controller.signal.aborted) return;
      toast.error('Image import failed', errorMessage(error));
    } finally {
      if (!controller.signal.aborted) setStage(null);
    }
  };

  return (
    <Dialog
      open
      onClose={onClose}
      size="md"
      title="Import a table from an image"
      footer={
        <DialogActions
          onCancel={onClose}
          action="Read table"
          loading={stage !== null}
          onAction={() => {
            if (image === null) {
              toast.warning('Pick an image first.');
              return;
            }
            void read(image);
          }}
        />
      }
    >
      <p>
        A screenshot or photo of a table (PNG, JPEG or WebP, up to 8 MB). Your AI provider&apos;s
        vision model reads it; review the values in the next step.
      </p>
      <Field label="Image" id={inputId} help={image?.name}>
        <input
          id={inputId}
          type="file"
          accept={IMAGE_TYPES.join(',')}
          disabled={stage !== null}
          onChange={(event) => {
            const picked = event.target.files?.[0];
            if (picked !== undefined) setImage(picked);
          }}
        />
      </Field>
      {stage !== null && (
        <p className="import-zone__stage" role="status">
          <Spinner />
          {STAGE_TEXT[stage]}
        </p>
      )}
    </Dialog>
  );
}
