import { queryOptions, useMutation, useQueryClient } from '@tanstack/react-query';

import { api } from '../../api/request';
import type { UserId } from '../../api/viewing-as-store';
import { profileKeys } from './profile-keys';

export interface ProfileGroup {
  id: number | string;
  name: string;
  manager: boolean;
}

export interface ProfileRecord {
  id?: UserId;
  first_name: string;
  last_name: string;
  title: string;
  department: string;
  mobile: string;
  /** An IANA zone, or null for the workspace default. */
  timezone: string | null;
  email: string;
  /** HTML or plain text. */
  email_signature: string;
  roles: string[];
  groups: ProfileGroup[];
  license: string | null;
  last_login: string | null;
}

/** The fields a user changes on their own profile. */
export type ProfileFields = Pick<
  ProfileRecord,
  'first_name' | 'last_name' | 'title' | 'department' | 'mobile' | 'timezone' | 'email_signature'
>;

export interface RoleName {
  id: string;
  text: string;
}

const ROLES_FRESH_MS = 300_000;

function userPath(id: UserId): string {
  return `users/${encodeURIComponent(String(id))}/`;
}

export function profileQuery(id: UserId) {
  return queryOptions({
    queryKey: profileKeys.user(id),
    queryFn: ({ signal }) => api.get<ProfileRecord>(userPath(id), undefined, { signal }),
  });
}

export function rolesQuery() {
  return queryOptions({
    queryKey: profileKeys.roles(),
    queryFn: ({ signal }) => api.get<RoleName[]>('users/roles', undefined, { signal }),
    staleTime: ROLES_FRESH_MS,
  });
}

/** Sends only the changed fields, with the id the server checks against the path. */
export function useSaveProfile(id: UserId) {
  const client = useQueryClient();
  return useMutation({
    mutationFn: (changes: Partial<ProfileFields>) => api.patch(userPath(id), { ...changes, id }),
    onSuccess: async () => {
      await Promise.all([
        client.invalidateQueries({ queryKey: profileKeys.user(id) }),
        client.invalidateQueries({ queryKey: profileKeys.users() }),
      ]);
    },
  });
}
