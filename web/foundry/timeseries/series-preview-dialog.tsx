import { useQuery } from '@tanstack/react-query';

import { Dialog } from '../../core/ui/dialog';
import { seriesPreviewQuery } from '../api/series';
import { PreviewResult } from '../entities/dialogs/preview-dialog';

/** The first thousand rows a series holds. */
export function SeriesPreviewDialog({
  seriesId,
  title,
  onClose,
}: {
  seriesId: string;
  title: string;
  onClose: () => void;
}) {
  const preview = useQuery(seriesPreviewQuery(seriesId));
  return (
    <Dialog open onClose={onClose} size="xl" title={title}>
      <PreviewResult preview={preview} />
    </Dialog>
  );
}
