import { queryOptions, useMutation, useQueryClient } from '@tanstack/react-query';

import { api } from '../../api/request';
import { workspaceKeys } from './workspace-keys';

export interface WorkspaceProfile {
  workspace: string;
  name: string;
  website: string;
  company_size: string;
  timezone: string;
  sizes: string[];
  can_edit: boolean;
}

export type WorkspaceProfileChange = Pick<
  WorkspaceProfile,
  'name' | 'website' | 'company_size' | 'timezone'
>;

const PATH = 'configuration/workspace';

export function fetchWorkspaceProfile(signal?: AbortSignal): Promise<WorkspaceProfile> {
  return api.get<WorkspaceProfile>(PATH, undefined, signal === undefined ? {} : { signal });
}

export function saveWorkspaceProfile(change: WorkspaceProfileChange): Promise<WorkspaceProfile> {
  return api.patch<WorkspaceProfile>(PATH, change);
}

export function workspaceProfileQuery() {
  return queryOptions({
    queryKey: workspaceKeys.profile(),
    queryFn: ({ signal }) => fetchWorkspaceProfile(signal),
  });
}

export function useSaveWorkspaceProfile() {
  const client = useQueryClient();
  return useMutation({
    mutationFn: saveWorkspaceProfile,
    onSuccess: (saved) => {
      client.setQueryData(workspaceKeys.profile(), saved);
    },
  });
}
