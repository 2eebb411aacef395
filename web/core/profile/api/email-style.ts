import { queryOptions, useMutation, useQueryClient } from '@tanstack/react-query';

import { api } from '../../api/request';
import { profileKeys } from './profile-keys';

export interface EmailStyle {
  /** A few of the user's own e-mails, separated by "---". */
  emails: string;
}

export interface LearnedExamples {
  examples: string[];
  /** The examples as one text, ready to store as the style. */
  text: string;
  /** Whether any sent mail was read at all. */
  scanned: boolean;
}

export const LEARN_EXAMPLES = 5;

const PATH = 'profile/email-style';

export function emailStyleQuery() {
  return queryOptions({
    queryKey: profileKeys.emailStyle(),
    queryFn: ({ signal }) => api.get<EmailStyle>(PATH, undefined, { signal }),
  });
}

export function useSaveEmailStyle() {
  const client = useQueryClient();
  return useMutation({
    mutationFn: (emails: string) => api.patch(PATH, { emails }),
    onSuccess: async () => {
      await client.invalidateQueries({ queryKey: profileKeys.emailStyle() });
    },
  });
}

export function useLearnEmailStyle() {
  return useMutation({
    mutationFn: () =>
      api.post<LearnedExamples>('vlmail/email-style/learn', { limit: LEARN_EXAMPLES }),
  });
}
