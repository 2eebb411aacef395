import { Navigate, Route, Routes } from 'react-router-dom';

import { ModuleSections, type SectionTab } from '../core/layout/module-sections';
import { SectionPending } from '../core/layout/section-pending';
import { useIsTeamManager } from './api/team-flag';

const TABS: readonly SectionTab[] = [
  { id: 'seedlist', label: 'Seed List' },
  { id: 'dashboard', label: 'Dashboard' },
  { id: 'calendar', label: 'Calendar' },
  { id: 'focus', label: 'Focus' },
  { id: 'portfolio', label: 'Portfolio' },
];
const TEAM_TAB: SectionTab = { id: 'team', label: 'Team' };
const WITH_TEAM: readonly SectionTab[] = [...TABS, TEAM_TAB];

const HOME = '/home/focus';

export function HomeRoutes() {
  const manager = useIsTeamManager();
  return (
    <ModuleSections
      area="home"
      label="Home"
      base="/home"
      tabs={manager ? WITH_TEAM : TABS}
      defaultTab="focus"
      hideTabsOn={['email-schedule']}
    >
      <Routes>
        <Route index element={<Navigate to={HOME} replace />} />
        <Route path="focus/*" element={<SectionPending name="Focus" />} />
        <Route path="dashboard/*" element={<SectionPending name="Dashboard" />} />
        <Route path="calendar/*" element={<SectionPending name="Calendar" />} />
        <Route path="seedlist/*" element={<SectionPending name="Seed List" />} />
        <Route path="portfolio/*" element={<SectionPending name="Portfolio" />} />
        <Route path="team/*" element={<SectionPending name="Team" />} />
        <Route path="email-schedule/*" element={<SectionPending name="E-mail schedule" />} />
        <Route path="*" element={<Navigate to={HOME} replace />} />
      </Routes>
    </ModuleSections>
  );
}
