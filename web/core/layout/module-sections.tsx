import { type ReactNode } from 'react';
import { Link, useLocation } from 'react-router-dom';

import { NoAccess } from '../permissions/no-access';
import type { Area } from '../permissions/permissions';
import { useAllowedSections, useDeniedSection } from '../permissions/section-access';

import './layout.css';

export interface SectionTab {
  /** The second segment of the section's address, also its key in the section-access table. */
  id: string;
  label: string;
  /** Other second segments on which this tab is the one marked. */
  alsoActiveOn?: readonly string[];
}

export interface ModuleSectionsProps {
  area: Area;
  /** Names the module in the no-access notice, as in "Foundry · timeseries". */
  label: string;
  /** The module's own address, such as "/foundry". */
  base: string;
  tabs: readonly SectionTab[];
  /** The tab marked when the address names none of them. */
  defaultTab?: string;
  /** Second segments on which the row of tabs is not shown. */
  hideTabsOn?: readonly string[];
  /** The module's routes. */
  children: ReactNode;
}

function secondSegment(path: string): string | undefined {
  return path.split('/').filter((part) => part !== '')[1];
}

export function activeTabId(
  tabs: readonly SectionTab[],
  path: string,
  defaultTab?: string,
): string | undefined {
  const segment = secondSegment(path);
  const match =
    segment === undefined
      ? undefined
      : tabs.find((tab) => tab.id === segment || (tab.alsoActiveOn?.includes(segment) ?? false));
  return match?.id ?? defaultTab;
}

/**
 * The frame of a module with sections: the row of tabs this user may open, and the module's routes,
 * or the no-access notice when the address names a section the user may not open.
 */
export function ModuleSections({
  area,
  label,
  base,
  tabs,
  defaultTab,
  hideTabsOn = [],
  children,
}: ModuleSectionsProps) {
  const { pathname } = useLocation();
  const allowed = useAllowedSections(area, tabs);
  const denied = useDeniedSection(area, pathname);
  const active = activeTabId(tabs, pathname, defaultTab);
  const segment = secondSegment(pathname);
  const showTabs = segment === undefined || !hideTabsOn.includes(segment);

  return (
    <div className="module-frame">
      {showTabs && allowed.length > 0 && (
        <nav className="module-tabs" aria-label={`${label} sections`}>
          {allowed.map((tab) => (
            <Link
              key={tab.id}
              to={`${base}/${tab.id}`}
              className={tab.id === active ? 'module-tabs__tab is-active' : 'module-tabs__tab'}
              aria-current={tab.id === active ? 'page' : undefined}
            >
              {tab.label}
            </Link>
          ))}
        </nav>
      )}
      <div className="module-frame__body">
        {denied === null ? (
          children
        ) : (
          <NoAccess
            what={`${label} · ${denied}`}
            alternatives={allowed.map((tab) => ({ label: tab.label, to: `${base}/${tab.id}` }))}
          />
        )}
      </div>
    </div>
  );
}
