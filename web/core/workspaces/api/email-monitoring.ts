import { queryOptions, useMutation, useQueryClient } from '@tanstack/react-query';

import { api } from '../../api/request';
import { workspaceKeys } from './workspace-keys';

export interface EmailMonitoring {
  scan_frequency_hours: number | null;
  scan_history_weeks: number | null;
  domains: string[] | null;
  configured: boolean;
  can_edit: boolean;
}

export interface EmailMonitoringChange {
  scan_frequency_hours: number;
  scan_history_weeks: number;
  /** The text as typed, one domain per line; the server splits it. */
  domains: string;
}

const PATH = 'configuration/inactive-email';

export function fetchEmailMonitoring(signal?: AbortSignal): Promise<EmailMonitoring> {
  return api.get<EmailMonitoring>(PATH, undefined, signal === undefined ? {} : { signal });
}

export function saveEmailMonitoring(change: EmailMonitoringChange): Promise<EmailMonitoring> {
  return api.put<EmailMonitoring>(PATH, change);
}

export function emailMonitoringQuery() {
  return queryOptions({
    queryKey: workspaceKeys.emailMonitoring(),
    queryFn: ({ signal }) => fetchEmailMonitoring(signal),
  });
}

export function useSaveEmailMonitoring() {
  const client = useQueryClient();
  return useMutation({
    mutationFn: saveEmailMonitoring,
    onSuccess: (saved) => {
      client.setQueryData(workspaceKeys.emailMonitoring(), saved);
    },
  });
}
