import { useState } from 'react';

import { toast } from '../../../core/ui/ui-store';
import { fetchColumnTags, fetchSuggestedKeys } from '../../api/entities';
import { applySuggestions, localSuggestions, restoreTags, snapshotTags } from './smart-tags';
import { currentFile, type WorkingCopy } from './working-copy';

type Update = (update: (copy: WorkingCopy) => WorkingCopy) => void;

/**
 * The Smart Tags switch. On: the tagging service's tags and suggested keys (the local rule when the
 * tags do not come); off: the tags and key from before, exactly.
 */
export function useSmartTags(copy: WorkingCopy, onChange: Update) {
  const [busy, setBusy] = useState(false);

  const turnOn = async () => {
    const file = currentFile(copy);
    if (file === null) return;
    setBusy(true);
    const [tags, keys] = await Promise.allSettled([
      fetchColumnTags(file.id),
      fetchSuggestedKeys(file.id),
    ]);
    setBusy(false);
    // A missing key suggestion only means no key is suggested.
    const suggestedKeys = keys.status === 'fulfilled' ? keys.value.suggested_primary_keys : [];
    if (tags.status === 'rejected') {
      toast.info(
        'Smart Tags used local rules',
        "The tagging service didn't answer; tags were guessed from column names.",
      );
    }
    onChange((current) => {
      // Another file came in meanwhile: these suggestions are not for it.
      if (current.imported?.file.id !== copy.imported?.file.id) return current;
      const suggestions =
        tags.status === 'fulfilled'
          ? { tags: tags.value.columns, keys: suggestedKeys }
          : localSuggestions(current.columns, current.uniqueColumns, suggestedKeys);
      return {
        ...current,
        smartTags: true,
        remembered: current.remembered ?? snapshotTags(current.columns),
        columns: applySuggestions(current.columns, suggestions),
      };
    });
  };

  const turnOff = () => {
    onChange((current) => ({
      ...current,
      smartTags: false,
      remembered: null,
      columns:
        current.remembered === null
          ? current.columns
          : restoreTags(current.columns, current.remembered),
    }));
  };

  return {
    busy,
    toggle: (on: boolean) => {
      if (on) void turnOn();
      else turnOff();
    },
  };
}
