import { useMutation, useQuery, useQueryClient } from '@tanstack/react-query';

import { formatCompact } from '../../../core/format/number';
import { Badge } from '../../../core/ui/badge';
import { ErrorBox, errorMessage, LoadingBox } from '../../../core/ui/boxes';
import { ConfirmDialog } from '../../../core/ui/confirm-dialog';
import { Dialog } from '../../../core/ui/dialog';
import { toast } from '../../../core/ui/ui-store';
import { foundryKeys } from '../../api/keys';
import { clearObject } from '../../api/objects';
import { deleteSeries, seriesConfigQuery, type TimeSeries } from '../../api/series';
import { showRefreshNotice } from '../../refresh-notice';
import { invalidateSeries } from '../series-cache';
import { configValueText } from '../series-object';
import { seriesCategory } from '../series-texts';

export interface SeriesDialogProps {
  series: TimeSeries;
  onClose: () => void;
}

/** Removes the series, its rows and the cards generated from it. */
export function DeleteSeriesDialog({ series, onClose }: SeriesDialogProps) {
  const queryClient = useQueryClient();
  const remove = useMutation({
    mutationFn: () => deleteSeries(series.id),
    onSuccess: () => {
      toast.success('Time series deleted');
      void queryClient.invalidateQueries({ queryKey: foundryKeys.module() });
      onClose();
    },
    onError: (error) => {
      toast.error('Delete failed', errorMessage(error));
    },
  });
  return (
    <ConfirmDialog
      open
      title="Delete time series"
      message={`Delete "${series.display_name}", its ${formatCompact(series.records_count)} records and the cards generated from it?`}
      confirmLabel="Delete"
      danger
      loading={remove.isPending}
      onCancel={onClose}
      onConfirm={() => {
        remove.mutate();
      }}
    />
  );
}

/** Removes the rows and keeps the configuration, so data can be appended again. */
export function ClearSeriesDialog({ series, onClose }: SeriesDialogProps) {
  const queryClient = useQueryClient();
  const clear = useMutation({
    mutationFn: () => clearObject('foundry', series.id),
    onSuccess: (answer) => {
      toast.success('Data cleared', 'The configuration was kept.');
      invalidateSeries(queryClient, series.id);
      showRefreshNotice(queryClient, answer.refresh_job);
      onClose();
    },
    onError: (error) => {
      toast.error('Clear failed', errorMessage(error));
    },
  });
  return (
    <ConfirmDialog
      open
      title="Clear data"
      message={`Remove all ${formatCompact(series.records_count)} records from "${series.display_name}"? The configuration is kept.`}
      confirmLabel="Clear"
      danger
      loading={clear.isPending}
      onCancel={onClose}
      onConfirm={() => {
        clear.mutate();
      }}
    />
  );
}

/** The server's summary of the series' settings, as "Fields" and "Value" rows. */
export function ConfigDialog({ series, onClose }: SeriesDialogProps) {
  const config = useQuery(seriesConfigQuery(series.id));
  let body;
  if (config.isPending) body = <LoadingBox />;
  else if (config.isError) {
    body = (
      <ErrorBox
        error={config.error}
        onRetry={() => {
          void config.refetch();
        }}
      />
    );
  } else {
    body = (
      <table className="entity-table">
        <thead>
          <tr>
            <th scope="col">Fields</th>
            <th scope="col">Value</th>
          </tr>
        </thead>
        <tbody>
          {config.data.columns.map((row, index) => (
            // Rows are the server's, in its order; titles may repeat.
            <tr key={index}>
              <td>{row.title}</td>
              <td>{configValueText(row.value)}</td>
            </tr>
          ))}
        </tbody>
      </table>
    );
  }
  return (
    <Dialog open onClose={onClose} size="md" title="Drill Down Table">
      <p className="series-config__name">
        {`${series.display_name} · `}
        <Badge tone="accent">{seriesCategory(series)}</Badge>
      </p>
      {body}
    </Dialog>
  );
}
