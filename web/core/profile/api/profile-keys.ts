import type { UserId } from '../../api/viewing-as-store';

/** Cache keys of the profile screen; the first element names the family. */
export const profileKeys = {
  user: (id: UserId) => ['user', id] as const,
  users: () => ['users'] as const,
  roles: () => ['roles'] as const,
  emailStyle: () => ['email-style'] as const,
};
