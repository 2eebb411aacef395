import { Link, useParams } from 'react-router-dom';

import { usePageTitle } from '../../core/layout/page-title';
import { SectionPending } from '../../core/layout/section-pending';
import { EmailMonitoringForm } from '../../core/workspaces/components/email-monitoring-form';
import { WorkspaceProfileForm } from '../../core/workspaces/components/workspace-profile-form';

interface ConfigurationTab {
  id: string;
  label: string;
  /** The tab's crumb after "Settings" and "Configurations". */
  crumb: string;
}

const FIRST_TAB: ConfigurationTab = { id: 'links', label: 'Custom Links', crumb: 'Custom links' };

export const CONFIGURATION_TABS: readonly ConfigurationTab[] = [
  FIRST_TAB,
  { id: 'prompts', label: 'Prompts', crumb: 'Prompts' },
  { id: 'daterange', label: 'Date Range', crumb: 'Date range' },
  { id: 'ai', label: 'AI Providers', crumb: 'AI providers' },
  { id: 'workspace', label: 'Workspace', crumb: 'Workspace' },
  { id: 'email-monitoring', label: 'E-mail monitoring', crumb: 'E-mail monitoring' },
];

function TabContent({ tab }: { tab: ConfigurationTab }) {
  switch (tab.id) {
    case 'workspace':
      return <WorkspaceProfileForm />;
    case 'email-monitoring':
      return <EmailMonitoringForm />;
    default:
      return <SectionPending name={tab.label} />;
  }
}

/** Manage → Configurations: a tab per group of settings, chosen by the last segment of the address. */
export function ConfigurationsPage() {
  const { sub } = useParams();
  // An unknown tab shows the first one.
  const tab = CONFIGURATION_TABS.find((candidate) => candidate.id === sub) ?? FIRST_TAB;
  usePageTitle('Configurations', ['Settings', 'Configurations', tab.crumb]);

  return (
    <div className="configurations">
      <nav className="module-tabs" aria-label="Configuration tabs">
        {CONFIGURATION_TABS.map((candidate) => (
          <Link
            key={candidate.id}
            to={`/manage/configurations/${candidate.id}`}
            className={candidate === tab ? 'module-tabs__tab is-active' : 'module-tabs__tab'}
            aria-current={candidate === tab ? 'page' : undefined}
          >
            {candidate.label}
          </Link>
        ))}
      </nav>
      <TabContent tab={tab} />
    </div>
  );
}
