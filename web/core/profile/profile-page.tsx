import { useQuery } from '@tanstack/react-query';

import { usePageTitle } from '../layout/page-title';
import { useSessionStore } from '../session/session-store';
import { ErrorBox, LoadingBox } from '../ui/boxes';
import { Card } from '../ui/card';
import { profileQuery } from './api/profile';
import { AppearanceCard } from './components/appearance-card';
import { EmailStyleCard } from './components/email-style-card';
import { PasswordCard } from './components/password-card';
import { ProfileForm } from './components/profile-form';
import { ProfileHeader } from './components/profile-header';

import './profile-page.css';

/** The signed-in user's own details, signature, theme, writing style and password. */
export function ProfilePage() {
  usePageTitle('Profile', ['Settings', 'Profile']);
  const id = useSessionStore((state) => state.user?.id ?? null);
  if (id === null) return null;
  return <ProfileScreen id={id} />;
}

function ProfileScreen({ id }: { id: string | number }) {
  const profile = useQuery(profileQuery(id));

  let form;
  if (profile.isPending) form = <LoadingBox />;
  else if (profile.isError) {
    form = (
      <ErrorBox
        error={profile.error}
        onRetry={() => {
          void profile.refetch();
        }}
      />
    );
  } else {
    // Signing in as someone else starts a fresh form rather than carrying edits across.
    form = <ProfileForm key={String(id)} id={id} profile={profile.data} />;
  }

  return (
    <div className="profile-page">
      <ProfileHeader profile={profile.data} />
      <Card title="Profile">{form}</Card>
      <AppearanceCard />
      <EmailStyleCard />
      <PasswordCard />
    </div>
  );
}
