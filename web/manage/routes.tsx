import { Navigate, Route, Routes } from 'react-router-dom';

import { ModuleSections, type SectionTab } from '../core/layout/module-sections';
import { SectionPending } from '../core/layout/section-pending';
import { ConfigurationsPage } from './configurations/configurations-page';

const TABS: readonly SectionTab[] = [
  { id: 'users', label: 'Users' },
  { id: 'invites', label: 'Invites' },
  { id: 'integrations', label: 'Integrations' },
  { id: 'configurations', label: 'Configurations' },
];

const USERS = '/manage/users';

export function ManageRoutes() {
  return (
    <ModuleSections area="settings" label="Settings" base="/manage" tabs={TABS}>
      <Routes>
        <Route index element={<Navigate to={USERS} replace />} />
        <Route path="users" element={<SectionPending name="Users" />} />
        <Route path="users/groups" element={<SectionPending name="Groups" />} />
        <Route path="users/audit" element={<SectionPending name="Audit log" />} />
        <Route path="users/usage" element={<SectionPending name="Usage report" />} />
        <Route path="invites" element={<SectionPending name="Invites" />} />
        <Route path="integrations" element={<SectionPending name="Integrations" />} />
        <Route
          path="configurations"
          element={<Navigate to="/manage/configurations/links" replace />}
        />
        <Route path="configurations/:sub" element={<ConfigurationsPage />} />
        <Route path="*" element={<Navigate to={USERS} replace />} />
      </Routes>
    </ModuleSections>
  );
}
