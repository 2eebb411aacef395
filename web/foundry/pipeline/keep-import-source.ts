import { errorMessage } from '../../core/ui/boxes';
import { toast } from '../../core/ui/ui-store';
import type { PipelineKind } from '../api/keys';
import { saveIngestFilter, watchImportedSource, type IngestFilter } from '../api/pipeline';
import type { SourceWatch } from '../import/api/import-sources';

/**
 * What a new entity or time series keeps from its import: the watched folder or database (carrying
 * the row filter, when one was applied), else the row filter for later appends. The object is saved
 * either way, so a failure here is only a warning.
 */
export async function keepImportSource(
  kind: PipelineKind,
  id: string,
  watch: SourceWatch | undefined,
  filter: IngestFilter | undefined,
): Promise<void> {
  if (watch !== undefined) {
    try {
      await watchImportedSource(kind, id, watch, filter);
    } catch (error) {
      toast.warning(
        "Saved, but the source isn't watched",
        `${errorMessage(error)} Attach it from the row menu (Watch a source).`,
      );
    }
    return;
  }
  if (filter === undefined) return;
  try {
    await saveIngestFilter(kind, id, filter);
  } catch (error) {
    toast.warning("Saved, but the row filter wasn't kept for appends", errorMessage(error));
  }
}
