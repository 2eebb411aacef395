import { useEffect, useRef, useState } from 'react';

import { errorMessage } from '../../../core/ui/boxes';
import { toast } from '../../../core/ui/ui-store';
import { mapWithAi } from './map-with-ai';
import { applyAiMapping, snapshotTags } from './smart-tags';
import { currentFile, type WorkingCopy } from './working-copy';

type Update = (update: (copy: WorkingCopy) => WorkingCopy) => void;

function isAbort(error: unknown): boolean {
  return error instanceof DOMException && error.name === 'AbortError';
}

/** "Map with AI": runs the server's mapping task and takes its tags and key as Smart Tags. */
export function useMapWithAi(copy: WorkingCopy, onChange: Update) {
  const [running, setRunning] = useState(false);
  const controller = useRef<AbortController | null>(null);

  // Nobody waits for the answer once the wizard is gone.
  useEffect(
    () => () => {
      controller.current?.abort();
    },
    [],
  );

  const run = async () => {
    const file = currentFile(copy);
    if (file === null || running) return;
    const importedId = copy.imported?.file.id;
    const abort = new AbortController();
    controller.current = abort;
    setRunning(true);
    try {
      const result = await mapWithAi(file.id, abort.signal);
      onChange((current) => {
        if (current.imported?.file.id !== importedId) return current;
        return {
          ...current,
          smartTags: true,
          remembered: current.remembered ?? snapshotTags(current.columns),
          columns: applyAiMapping(current.columns, result),
        };
      });
      if (result.byAi) {
        toast.success(
          'Columns mapped with AI',
          'Check the tags, primary key and primary name before continuing.',
        );
      } else {
        toast.info('Mapped with Smart Tag rules', result.note ?? undefined);
      }
    } catch (error) {
      if (!isAbort(error)) toast.error('Map with AI failed', errorMessage(error));
    } finally {
      if (!abort.signal.aborted) setRunning(false);
    }
  };

  return {
    running,
    run: () => {
      void run();
    },
  };
}
