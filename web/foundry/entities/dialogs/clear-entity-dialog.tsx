import { useMutation, useQueryClient } from '@tanstack/react-query';

import { formatCount } from '../../../core/format/number';
import { errorMessage } from '../../../core/ui/boxes';
import { ConfirmDialog } from '../../../core/ui/confirm-dialog';
import { toast } from '../../../core/ui/ui-store';
import type { EntitySummary } from '../../api/entities';
import { clearObject } from '../../api/objects';
import { showRefreshNotice } from '../../refresh-notice';
import { invalidateEntity } from '../entity-actions';

export interface ClearEntityDialogProps {
  entity: EntitySummary;
  /** The list counts the records; the entity page speaks of the field definitions. */
  wording: 'list' | 'detail';
  onClose: () => void;
}

/** Empties the entity's table; its columns, tags and settings stay. */
export function ClearEntityDialog({ entity, wording, onClose }: ClearEntityDialogProps) {
  const queryClient = useQueryClient();
  const clear = useMutation({
    mutationFn: () => clearObject('entity', entity.id),
    onSuccess: (answer) => {
      toast.success('Data cleared', 'Field definitions were kept.');
      invalidateEntity(queryClient, entity.id);
      showRefreshNotice(queryClient, answer.refresh_job);
      onClose();
    },
    onError: (error) => {
      toast.error('Could not clear data', errorMessage(error));
    },
  });
  const name = entity.display_name;
  return (
    <ConfirmDialog
      open
      title={wording === 'list' ? 'Clear data' : 'Clear all records'}
      message={
        wording === 'list'
          ? `Remove all ${formatCount(entity.row_count)} records from "${name}"? The columns and tags are kept, so you can append data again.`
          : `Remove every record from "${name}"? The field definitions are kept.`
      }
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
