import { LifeBuoy, LogOut, Mail, MonitorCog, UserRound } from 'lucide-react';
import { useEffect, useId, useRef, useState, type KeyboardEvent, type ReactNode } from 'react';
import { useNavigate } from 'react-router-dom';

import { useSignOut } from '../auth/sign-out';
import { openExternal } from '../bridge';
import { useSessionStore } from '../session/session-store';
import type { SessionUser } from '../session/user-record';
import { Avatar } from '../ui/avatar';
import { errorMessage } from '../ui/boxes';
import { toast } from '../ui/ui-store';
import { useOutsidePress } from '../ui/use-outside-press';

import '../ui/overlay.css';
import './layout.css';

export const SUPPORT_ADDRESS = 'https://vantlock.app/support';

/** "ADMIN, ANALYST · Acme": roles, then the company, or the workspace id when there is none. */
export function rolesLine(user: SessionUser, workspace: string | null): string {
  const roles = Array.isArray(user.roles) ? user.roles.join(', ') : '';
  const company =
    typeof user.companyName === 'string' && user.companyName !== ''
      ? user.companyName
      : (workspace ?? '');
  return roles === '' ? company : `${roles} · ${company}`;
}

interface Item {
  label: string;
  icon: ReactNode;
  danger?: boolean;
  run: () => void;
}

function moveFocus(from: HTMLElement, step: 1 | -1): void {
  const menu = from.closest('[role="menu"]');
  if (menu === null) return;
  const items = Array.from(menu.querySelectorAll<HTMLElement>('[role="menuitem"]'));
  const next = items[(items.indexOf(from) + step + items.length) % items.length];
  next?.focus();
}

export function UserMenu() {
  const user = useSessionStore((state) => state.user);
  const workspace = useSessionStore((state) => state.workspace);
  const navigate = useNavigate();
  const signOut = useSignOut();
  const [open, setOpen] = useState(false);
  const root = useRef<HTMLDivElement>(null);
  const trigger = useRef<HTMLButtonElement>(null);
  const menu = useRef<HTMLUListElement>(null);
  const menuId = useId();
  useOutsidePress(root, open, () => {
    setOpen(false);
  });

  useEffect(() => {
    if (open) menu.current?.querySelector<HTMLElement>('[role="menuitem"]')?.focus();
  }, [open]);

  if (user === null) return null;
  const fullName = user.fullName;

  const items: (Item | 'separator')[] = [
    {
      label: 'Profile & preferences',
      icon: <UserRound size={16} />,
      run: () => {
        navigate('/profile');
      },
    },
    {
      label: 'Outbox',
      icon: <Mail size={16} />,
      run: () => {
        navigate('/outbox');
      },
    },
    {
      label: 'System & diagnostics',
      icon: <MonitorCog size={16} />,
      run: () => {
        navigate('/system');
      },
    },
    {
      label: 'Help & support',
      icon: <LifeBuoy size={16} />,
      run: () => {
        openExternal(SUPPORT_ADDRESS).catch((error: unknown) => {
          toast.error('Could not open the support website', errorMessage(error));
        });
      },
    },
    'separator',
    {
      label: 'Sign out',
      icon: <LogOut size={16} />,
      danger: true,
      run: () => {
        void signOut();
      },
    },
  ];

  const close = () => {
    setOpen(false);
    trigger.current?.focus();
  };

  const onMenuKeyDown = (event: KeyboardEvent<HTMLElement>) => {
    if (!open) return;
    if (event.key === 'Escape') {
      event.stopPropagation();
      close();
    } else if (
      (event.key === 'ArrowDown' || event.key === 'ArrowUp') &&
      event.target instanceof HTMLElement
    ) {
      event.preventDefault();
      moveFocus(event.target, event.key === 'ArrowDown' ? 1 : -1);
    }
  };

  return (
    <div ref={root} className="user-menu" onKeyDown={onMenuKeyDown}>
      <button
        ref={trigger}
        type="button"
        className="user-menu__trigger"
        aria-label={fullName}
        title={fullName}
        aria-haspopup="menu"
        aria-expanded={open}
        aria-controls={open ? menuId : undefined}
        onClick={() => {
          setOpen((was) => !was);
        }}
      >
        <Avatar name={fullName} size="sm" />
      </button>
      {open && (
        <div id={menuId} className="vl-menu vl-menu--right user-menu__panel">
          <div className="user-menu__header">
            <strong>{fullName}</strong>
            <span>{user.email}</span>
            <span className="user-menu__roles">{rolesLine(user, workspace)}</span>
          </div>
          <ul ref={menu} role="menu" aria-label={fullName} className="user-menu__items">
            {items.map((item, index) =>
              item === 'separator' ? (
                // Positional: the list is the same on every draw.
                <li key={index} role="separator" className="vl-menu__separator" />
              ) : (
                <li key={item.label} role="none">
                  <button
                    type="button"
                    role="menuitem"
                    className={item.danger === true ? 'vl-menu__item is-danger' : 'vl-menu__item'}
                    onClick={() => {
                      setOpen(false);
                      item.run();
                    }}
                  >
                    <span className="vl-menu__icon" aria-hidden="true">
                      {item.icon}
                    </span>
                    <span className="vl-menu__label">{item.label}</span>
                  </button>
                </li>
              ),
            )}
          </ul>
        </div>
      )}
    </div>
  );
}
