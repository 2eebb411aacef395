import { useIsViewOnly } from '../permissions/permissions';
import { Badge } from '../ui/badge';
import type { PageHeading } from './page-heading';
import { UserMenu } from './user-menu';

import './layout.css';

const VIEW_ONLY_HINT =
  'You have a view-only licence: you can explore everything but not create, edit, delete or send. Ask an admin for a full licence.';

export function TopBar({ heading }: { heading: PageHeading }) {
  const viewOnly = useIsViewOnly();
  return (
    <header className="top-bar">
      <div className="top-bar__heading">
        <h1 className="top-bar__title">{heading.title}</h1>
        {heading.crumbs.length > 0 && (
          <p className="top-bar__crumbs">{heading.crumbs.join(' / ')}</p>
        )}
      </div>
      {/* The global search box takes the middle of the bar. */}
      <div className="top-bar__middle" />
      <div className="top-bar__actions">
        {viewOnly && (
          <span className="top-bar__seat" title={VIEW_ONLY_HINT}>
            <Badge tone="warning">View-only seat</Badge>
          </span>
        )}
        {/* The assistant button, the notification bell and the help button go here, in that order. */}
        <UserMenu />
      </div>
    </header>
  );
}
