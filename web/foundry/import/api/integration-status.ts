import { queryOptions } from '@tanstack/react-query';

import { api } from '../../../core/api/request';
import { foundryKeys } from '../../api/keys';

export interface ConnectorStatus {
  isConnected?: boolean;
  /** false when this build lacks the app credentials the connector's sign-in needs. */
  configured?: boolean;
  /** Names of the missing settings. */
  env?: string[];
}

/** Connector id → its status. */
export type IntegrationStatus = Record<string, ConnectorStatus | undefined>;

const STATUS_FRESH_MS = 30_000;

export function fetchIntegrationStatus(signal?: AbortSignal): Promise<IntegrationStatus> {
  return api.get<IntegrationStatus>(
    'thirdparty/status',
    undefined,
    signal === undefined ? {} : { signal },
  );
}

export const integrationStatusQuery = () =>
  queryOptions({
    queryKey: foundryKeys.integrationStatus(),
    queryFn: ({ signal }) => fetchIntegrationStatus(signal),
    staleTime: STATUS_FRESH_MS,
    // Until it answers every connector shows as not connected, which is what a failure would show too.
    retry: false,
  });
