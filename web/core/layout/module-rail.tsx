import {
  Database,
  FlaskConical,
  House,
  Lightbulb,
  Moon,
  ScanEye,
  Send,
  Settings,
  Sun,
  type LucideIcon,
} from 'lucide-react';
import { Link, useLocation } from 'react-router-dom';

import { userCan, type Area } from '../permissions/permissions';
import { useSessionStore } from '../session/session-store';
import { useUiStore } from '../ui/ui-store';

import './layout.css';

export interface RailItem {
  to: string;
  label: string;
  area: Area;
  icon: LucideIcon;
}

export const RAIL_ITEMS: readonly RailItem[] = [
  { to: '/home', label: 'Home', area: 'home', icon: House },
  { to: '/campaigns', label: 'Campaigns', area: 'home', icon: Send },
  { to: '/insights', label: 'Insights', area: 'insights', icon: Lightbulb },
  { to: '/view360', label: '360 View', area: 'home', icon: ScanEye },
  { to: '/modeler', label: 'Modeller', area: 'modeller', icon: FlaskConical },
  { to: '/foundry', label: 'Foundry', area: 'foundry', icon: Database },
  { to: '/manage', label: 'MANAGE', area: 'settings', icon: Settings },
];

/** An item is active on its own address and everything below it. */
export function isUnder(path: string, address: string): boolean {
  return path === address || path.startsWith(`${address}/`);
}

// Hiding an item only tidies the rail: a typed address still reaches the module, which checks its
// sections itself.
export function ModuleRail() {
  const { pathname } = useLocation();
  const user = useSessionStore((state) => state.user);
  const theme = useUiStore((state) => state.theme);
  const toggleTheme = useUiStore((state) => state.toggleTheme);
  const items = RAIL_ITEMS.filter((item) => userCan(user, item.area));
  const themeLabel = theme === 'light' ? 'Dark theme' : 'Light theme';

  return (
    <nav className="module-rail" aria-label="Modules">
      <Link to="/home" className="module-rail__logo" aria-label="Vantlock home" title="Vantlock">
        <span aria-hidden="true">V</span>
      </Link>
      <ul className="module-rail__items">
        {items.map(({ to, label, icon: Icon }) => {
          const active = isUnder(pathname, to);
          return (
            <li key={to}>
              <Link
                to={to}
                className={active ? 'module-rail__item is-active' : 'module-rail__item'}
                aria-current={active ? 'page' : undefined}
                title={label}
              >
                <Icon size={20} aria-hidden="true" />
                <span className="module-rail__label">{label}</span>
              </Link>
            </li>
          );
        })}
      </ul>
      <button
        type="button"
        className="module-rail__theme"
        aria-label={themeLabel}
        title={themeLabel}
        onClick={toggleTheme}
      >
        {theme === 'light' ? (
          <Moon size={18} aria-hidden="true" />
        ) : (
          <Sun size={18} aria-hidden="true" />
        )}
      </button>
    </nav>
  );
}
