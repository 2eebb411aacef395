import { useMutation, useQuery, useQueryClient } from '@tanstack/react-query';
import { useState } from 'react';

import { useIsViewOnly } from '../../core/permissions/permissions';
import { errorMessage } from '../../core/ui/boxes';
import { Button } from '../../core/ui/button';
import { Dialog } from '../../core/ui/dialog';
import { toast } from '../../core/ui/ui-store';
import { foundryKeys } from '../api/keys';
import {
  quickTrainingPlanQuery,
  startQuickRun,
  trainingRunning,
  trainingStatusQuery,
  type QuickRunAnswer,
} from '../api/training';
import { estimateText, quickPlanText } from './training-texts';
import { useDeepTraining } from './use-deep-training';

import './training.css';

const START_HELP =
  'Quick run (changed sources only) or a deep rebuild of cards, cohorts, 360 views and suggestions';

function queuedCount(answer: QuickRunAnswer): number {
  const jobs = answer.jobs;
  if (Array.isArray(jobs)) return jobs.length;
  return typeof jobs === 'number' ? jobs : 0;
}

function QuickRunOption({ onStarted }: { onStarted: () => void }) {
  const queryClient = useQueryClient();
  const plan = useQuery(quickTrainingPlanQuery());
  const run = useMutation({
    mutationFn: startQuickRun,
    onSuccess: (answer) => {
      const message = answer.message ?? undefined;
      if (queuedCount(answer) > 0) toast.success('Quick run started', message);
      else toast.info('Nothing to refresh', message);
      for (const queryKey of [foundryKeys.pipelineStatus(), foundryKeys.jobs()]) {
        void queryClient.invalidateQueries({ queryKey });
      }
      onStarted();
    },
    onError: (error) => {
      toast.error('Quick run failed to start', errorMessage(error));
    },
  });

  let text;
  let estimate: string | null = null;
  let nothingChanged = false;
  if (plan.isPending) text = 'Checking what changed…';
  else if (plan.isError) {
    text = (
      <span className="training-option__error">{`Couldn't check what changed: ${errorMessage(plan.error)}`}</span>
    );
  } else {
    const names = plan.data.objects.map((object) => object.name);
    nothingChanged = names.length === 0;
    text = quickPlanText(names);
    const seconds = plan.data.estimated_seconds;
    if (!nothingChanged) {
      estimate =
        seconds === null || seconds === undefined
          ? 'No estimate yet'
          : `About ${estimateText(seconds)}`;
    }
  }

  return (
    <section className="training-option" aria-label="Quick run">
      <Button
        variant="primary"
        disabled={plan.isPending || nothingChanged}
        loading={run.isPending}
        onClick={() => {
          run.mutate();
        }}
      >
        Quick run
      </Button>
      <p>{text}</p>
      {estimate !== null && <p className="training-option__estimate">{estimate}</p>}
    </section>
  );
}

function DeepOption({ onStarted }: { onStarted: () => void }) {
  const training = useQuery(trainingStatusQuery());
  const deep = useDeepTraining(onStarted);
  const seconds = training.data?.estimated_seconds;
  return (
    <section className="training-option" aria-label="Deep insights">
      <Button
        loading={deep.isPending}
        onClick={() => {
          deep.mutate();
        }}
      >
        Deep insights
      </Button>
      <p>Rebuild everything: facts, 360 records, cohorts, every card family and suggestions.</p>
      <p className="training-option__estimate">
        {seconds === null || seconds === undefined
          ? 'First run: no estimate yet'
          : `About ${estimateText(seconds)}`}
      </p>
    </section>
  );
}

export function StartTrainingDialog({ onClose }: { onClose: () => void }) {
  return (
    <Dialog
      open
      onClose={onClose}
      size="md"
      title="Start training"
      footer={
        <Button variant="ghost" onClick={onClose}>
          Cancel
        </Button>
      }
    >
      <div className="training-options">
        <QuickRunOption onStarted={onClose} />
        <DeepOption onStarted={onClose} />
      </div>
    </Dialog>
  );
}

/** "Start Training" in the entity list's toolbar; not offered to view-only users. */
export function StartTraining({ entityCount }: { entityCount: number }) {
  const viewOnly = useIsViewOnly();
  const training = useQuery(trainingStatusQuery());
  const [open, setOpen] = useState(false);
  if (viewOnly) return null;
  const running = trainingRunning(training.data?.status);
  return (
    <>
      <span title={START_HELP}>
        <Button
          disabled={running || entityCount === 0}
          onClick={() => {
            setOpen(true);
          }}
        >
          {running ? 'Training…' : 'Start Training'}
        </Button>
      </span>
      {open && (
        <StartTrainingDialog
          onClose={() => {
            setOpen(false);
          }}
        />
      )}
    </>
  );
}
