import { useQuery } from '@tanstack/react-query';

import { formatRelative, parseDate } from '../../format/date';
import { useSessionStore } from '../../session/session-store';
import { Avatar } from '../../ui/avatar';
import { Badge } from '../../ui/badge';
import { rolesQuery, type ProfileRecord } from '../api/profile';

function fullName(profile: ProfileRecord | undefined, sessionName: string): string {
  const loaded = `${profile?.first_name ?? ''} ${profile?.last_name ?? ''}`.trim();
  return loaded !== '' ? loaded : sessionName;
}

export function ProfileHeader({ profile }: { profile: ProfileRecord | undefined }) {
  const user = useSessionStore((state) => state.user);
  const roles = useQuery(rolesQuery());
  const name = fullName(profile, user?.fullName ?? '');

  const details = [profile?.email ?? user?.email ?? '', user?.companyName ?? ''].filter(
    (part) => part !== '',
  );
  let line = details.join(' · ');
  if (profile !== undefined && profile.title !== '') line += ` · ${profile.title}`;
  if (profile?.last_login != null && parseDate(profile.last_login) !== null) {
    line += ` · last sign-in ${formatRelative(profile.last_login)}`;
  }

  const roleName = (id: string) =>
    roles.data === undefined ? '…' : (roles.data.find((role) => role.id === id)?.text ?? id);
  const license = profile?.license;

  return (
    <header className="profile-page__header">
      <Avatar name={name} size="lg" />
      <div className="profile-page__identity">
        <h1>{name}</h1>
        <p className="profile-page__line">{line}</p>
        <ul className="profile-page__badges" aria-label="Roles, groups and license">
          {(profile?.roles ?? []).map((id) => (
            <li key={`role-${id}`}>
              <Badge tone="accent">{roleName(id)}</Badge>
            </li>
          ))}
          {(profile?.groups ?? []).map((group) => (
            <li key={`group-${group.id}`}>
              <Badge tone="info">{group.manager ? `${group.name} · manager` : group.name}</Badge>
            </li>
          ))}
          {license !== null && license !== undefined && license !== '' && (
            <li>
              <Badge tone={license === 'FULL' ? 'success' : 'warning'}>
                {license === 'FULL' ? 'Full license' : 'View-only license'}
              </Badge>
            </li>
          )}
        </ul>
      </div>
    </header>
  );
}
