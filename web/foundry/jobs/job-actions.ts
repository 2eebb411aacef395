// What the Job page does to a job: run it again, resume it at its failed step, or forget it.
import { useMutation, useQueryClient } from '@tanstack/react-query';

import { errorMessage } from '../../core/ui/boxes';
import { toast } from '../../core/ui/ui-store';
import { deleteJob, resumeJob, retryJob, type Job } from '../api/jobs';
import { foundryKeys } from '../api/keys';

/** The jobs list shows the newest first, from page 1, where the new run appears. */
export type BackToTop = () => void;

function useInvalidateJobs() {
  const queryClient = useQueryClient();
  return () => {
    void queryClient.invalidateQueries({ queryKey: foundryKeys.jobs() });
  };
}

export function useRetryJob(backToTop: BackToTop, onDone?: () => void) {
  const invalidate = useInvalidateJobs();
  return useMutation({
    mutationFn: (job: Job) => retryJob(job.task_id),
    onSuccess: () => {
      toast.success('Job queued again', 'The new run appears at the top of the list.');
      backToTop();
      invalidate();
      onDone?.();
    },
    onError: (error) => {
      toast.error('Could not retry the job', errorMessage(error));
    },
  });
}

export function useResumeJob(backToTop: BackToTop, onDone?: () => void) {
  const invalidate = useInvalidateJobs();
  return useMutation({
    mutationFn: ({ job }: { job: Job; stage: string }) => resumeJob(job.task_id),
    onSuccess: (answer, { stage }) => {
      const label = answer.label ?? '';
      toast.success(
        'Job resumed',
        `Starting again at "${label === '' ? stage : label}"; earlier steps are skipped.`,
      );
      backToTop();
      invalidate();
      onDone?.();
    },
    onError: (error) => {
      toast.error('Could not resume the job', errorMessage(error));
    },
  });
}

export function useDeleteJob(onDone: () => void) {
  const invalidate = useInvalidateJobs();
  return useMutation({
    mutationFn: (job: Job) => deleteJob(job.task_id),
    onSuccess: () => {
      toast.success('Job deleted');
      invalidate();
      onDone();
    },
    onError: (error) => {
      toast.error('Could not delete job', errorMessage(error));
    },
  });
}

/** The name a job goes by: its label, else the server's task name. */
export function jobLabel(job: Job): string {
  const label = job.label ?? '';
  return label.trim() === '' ? job.task_name : label;
}
