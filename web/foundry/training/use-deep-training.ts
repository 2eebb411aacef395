import { useMutation, useQueryClient } from '@tanstack/react-query';

import { errorMessage } from '../../core/ui/boxes';
import { toast } from '../../core/ui/ui-store';
import { foundryKeys } from '../api/keys';
import { startDeepTraining } from '../api/training';

/** Starts a deep rebuild of facts, 360 records, cohorts, cards and suggestions. */
export function useDeepTraining(onStarted?: () => void) {
  const queryClient = useQueryClient();
  return useMutation({
    mutationFn: startDeepTraining,
    onSuccess: () => {
      toast.success('Training started', 'Follow the progress here or on the Job tab.');
      for (const queryKey of [
        foundryKeys.trainingStatus(),
        foundryKeys.jobs(),
        foundryKeys.module(),
      ]) {
        void queryClient.invalidateQueries({ queryKey });
      }
      onStarted?.();
    },
    onError: (error) => {
      toast.error('Training failed', errorMessage(error));
    },
  });
}
