import { useMutation, useQueryClient } from '@tanstack/react-query';
import { useState } from 'react';

import { errorMessage } from '../../core/ui/boxes';
import { Dialog } from '../../core/ui/dialog';
import { Field } from '../../core/ui/form-row';
import { Select } from '../../core/ui/inputs';
import { toast } from '../../core/ui/ui-store';
import { foundryKeys, type PipelineKind } from '../api/keys';
import { saveSyncFrequency, type PipelineStatus, type SyncFrequency } from '../api/pipeline';
import { useObjectPipeline } from './use-object-pipeline';

import './pipeline.css';

const FREQUENCIES: readonly { value: SyncFrequency; label: string }[] = [
  { value: 'OFF', label: 'Off' },
  { value: 'HOURLY', label: 'Hourly' },
  { value: 'DAILY', label: 'Daily' },
  { value: 'WEEKLY', label: 'Weekly' },
];

function isFrequency(value: string): value is SyncFrequency {
  return FREQUENCIES.some((frequency) => frequency.value === value);
}

export interface SyncScheduleProps {
  kind: PipelineKind;
  id: string;
}

/** How often a connector object pulls fresh records; a change is saved at once. */
export function SyncScheduleSelect({ kind, id }: SyncScheduleProps) {
  const queryClient = useQueryClient();
  const { pipeline, loading } = useObjectPipeline(id);
  // The choice being saved shows until the server has answered; a refusal shows the stored one again.
  const [saving, setSaving] = useState<SyncFrequency | null>(null);
  const save = useMutation({
    mutationFn: (frequency: SyncFrequency) => saveSyncFrequency(kind, id, frequency),
    onMutate: (frequency) => {
      setSaving(frequency);
    },
    onSuccess: (answer, frequency) => {
      const saved = isFrequency(answer.sync_frequency) ? answer.sync_frequency : frequency;
      toast.success(saved === 'OFF' ? 'Scheduled sync turned off' : `Syncs ${saved.toLowerCase()}`);
      queryClient.setQueryData<PipelineStatus>(foundryKeys.pipelineStatus(), (status) => {
        if (status === undefined) return status;
        const current = status.objects[id] ?? {};
        return {
          ...status,
          objects: { ...status.objects, [id]: { ...current, sync_frequency: saved } },
        };
      });
      void queryClient.invalidateQueries({ queryKey: foundryKeys.pipelineStatus() });
    },
    onError: (error) => {
      toast.error('Could not save the schedule', errorMessage(error));
    },
    onSettled: () => {
      setSaving(null);
    },
  });

  return (
    <Field label="Sync schedule">
      <Select
        value={saving ?? pipeline?.sync_frequency ?? 'OFF'}
        // The stored schedule is not known before the status has been read.
        disabled={save.isPending || loading}
        onChange={(event) => {
          if (isFrequency(event.target.value)) save.mutate(event.target.value);
        }}
      >
        {FREQUENCIES.map((frequency) => (
          <option key={frequency.value} value={frequency.value}>
            {frequency.label}
          </option>
        ))}
      </Select>
    </Field>
  );
}

/** What a scheduled sync does to the object. */
function scheduleNote(kind: PipelineKind, sourceType: string): string {
  return kind === 'entity'
    ? `Pull fresh records from ${sourceType} automatically. Each sync refreshes this entity's 360 records, cohorts and cards.`
    : "Pull fresh rows automatically. Each sync regenerates this series' facts and cards and notifies scorecards and alerts.";
}

export interface SyncScheduleDialogProps extends SyncScheduleProps {
  name: string;
  /** The connector the records come from, as the object's source names it. */
  sourceType: string;
  onClose: () => void;
}

export function SyncScheduleDialog({
  kind,
  id,
  name,
  sourceType,
  onClose,
}: SyncScheduleDialogProps) {
  return (
    <Dialog open onClose={onClose} title={`Sync schedule · ${name}`}>
      <div className="pipeline-dialog">
        <p className="pipeline-dialog__note">{scheduleNote(kind, sourceType)}</p>
        <SyncScheduleSelect kind={kind} id={id} />
      </div>
    </Dialog>
  );
}
