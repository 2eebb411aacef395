import { queryOptions, useQuery } from '@tanstack/react-query';

import { api } from '../../core/api/request';
import { homeKeys } from './keys';

interface TeamFlag {
  is_manager?: boolean;
}

const TEAM_FLAG_FRESH_MS = 10 * 60_000;

export function fetchTeamFlag(signal?: AbortSignal): Promise<TeamFlag> {
  return api.get<TeamFlag>('home/team', { flag: 1 }, signal === undefined ? {} : { signal });
}

export const teamFlagQuery = () =>
  queryOptions({
    queryKey: homeKeys.teamFlag(),
    queryFn: ({ signal }) => fetchTeamFlag(signal),
    staleTime: TEAM_FLAG_FRESH_MS,
  });

/** Managers get the Team tab; until the server says so, nobody does. */
export function useIsTeamManager(): boolean {
  const { data } = useQuery(teamFlagQuery());
  return data?.is_manager === true;
}
