import { ChevronRight } from 'lucide-react';
import { useId, useRef, useState, type KeyboardEvent, type ReactNode } from 'react';

import { useOutsidePress } from './use-outside-press';

import './overlay.css';

export interface MenuItem {
  label: string;
  icon?: ReactNode;
  danger?: boolean;
  disabled?: boolean;
  onSelect?: () => void;
  /** Turns the item into a sub-menu, opened on hover or click. */
  items?: readonly MenuEntry[];
}

export interface MenuSeparator {
  separator: true;
}

export type MenuEntry = MenuItem | MenuSeparator;

function isSeparator(entry: MenuEntry): entry is MenuSeparator {
  return 'separator' in entry;
}

function focusSibling(current: HTMLElement, step: 1 | -1): void {
  const menu = current.closest('[role="menu"]');
  if (menu === null) return;
  const items = Array.from(menu.children).flatMap((child) => {
    const item = child.querySelector<HTMLElement>(':scope > [role="menuitem"]');
    return item === null ? [] : [item];
  });
  items[items.indexOf(current) + step]?.focus();
}

interface MenuListProps {
  entries: readonly MenuEntry[];
  label: string;
  onDone: () => void;
  className: string;
}

function MenuList({ entries, label, onDone, className }: MenuListProps) {
  const [openSub, setOpenSub] = useState<number | null>(null);

  const onItemKeyDown = (event: KeyboardEvent<HTMLButtonElement>, index: number) => {
    if (event.key === 'ArrowDown' || event.key === 'ArrowUp') {
      event.preventDefault();
      focusSibling(event.currentTarget, event.key === 'ArrowDown' ? 1 : -1);
    } else if (event.key === 'ArrowRight') {
      const entry = entries[index];
      if (entry !== undefined && !isSeparator(entry) && entry.items !== undefined)
        setOpenSub(index);
    } else if (event.key === 'ArrowLeft') {
      setOpenSub(null);
    }
  };

  return (
    <ul role="menu" aria-label={label} className={className}>
      {entries.map((entry, index) => {
        if (isSeparator(entry)) {
          // Entries are positional: a menu is drawn from the same list every time.
          return <li key={index} role="separator" className="vl-menu__separator" />;
        }
        const sub = entry.items;
        const subOpen = sub !== undefined && openSub === index;
        const classes = ['vl-menu__item'];
        if (entry.danger === true) classes.push('is-danger');
        return (
          <li
            key={index}
            role="none"
            className="vl-menu__entry"
            onMouseEnter={() => {
              setOpenSub(sub !== undefined && entry.disabled !== true ? index : null);
            }}
          >
            <button
              type="button"
              role="menuitem"
              className={classes.join(' ')}
              aria-disabled={entry.disabled === true || undefined}
              aria-haspopup={sub !== undefined ? 'menu' : undefined}
              aria-expanded={sub !== undefined ? subOpen : undefined}
              onKeyDown={(event) => {
                onItemKeyDown(event, index);
              }}
              onClick={() => {
                if (entry.disabled === true) return;
                if (sub !== undefined) {
                  // A click opens, never toggles: the pointer's hover has usually opened it already.
                  setOpenSub(index);
                  return;
                }
                onDone();
                entry.onSelect?.();
              }}
            >
              {entry.icon !== undefined && (
                <span className="vl-menu__icon" aria-hidden="true">
                  {entry.icon}
                </span>
              )}
              <span className="vl-menu__label">{entry.label}</span>
              {sub !== undefined && <ChevronRight size={14} aria-hidden="true" />}
            </button>
            {subOpen && (
              <MenuList
                entries={sub}
                label={entry.label}
                onDone={onDone}
                className="vl-menu vl-menu--sub"
              />
            )}
          </li>
        );
      })}
    </ul>
  );
}

export interface DropdownMenuProps {
  /** What the trigger button shows. */
  trigger: ReactNode;
  /** Name of the trigger, needed when it shows only an icon. */
  label: string;
  items: readonly MenuEntry[];
  align?: 'left' | 'right';
  disabled?: boolean;
}

/** A menu of actions behind a button; closes on an outside press or once an item is chosen. */
export function DropdownMenu({
  trigger,
  label,
  items,
  align = 'right',
  disabled,
}: DropdownMenuProps) {
  const [open, setOpen] = useState(false);
  const root = useRef<HTMLDivElement>(null);
  const triggerRef = useRef<HTMLButtonElement>(null);
  const menuId = useId();
  useOutsidePress(root, open, () => {
    setOpen(false);
  });

  const onKeyDown = (event: KeyboardEvent) => {
    if (event.key === 'Escape' && open) {
      // The menu goes first; a dialog around it stays open.
      event.stopPropagation();
      setOpen(false);
      triggerRef.current?.focus();
    }
  };

  return (
    <div ref={root} className="vl-dropdown" onKeyDown={onKeyDown}>
      <button
        ref={triggerRef}
        type="button"
        className="vl-dropdown__trigger"
        aria-haspopup="menu"
        aria-expanded={open}
        aria-controls={open ? menuId : undefined}
        aria-label={label}
        disabled={disabled}
        onClick={() => {
          setOpen((was) => !was);
        }}
      >
        {trigger}
      </button>
      {open && (
        <div id={menuId}>
          <MenuList
            entries={items}
            label={label}
            onDone={() => {
              setOpen(false);
            }}
            className={`vl-menu vl-menu--${align}`}
          />
        </div>
      )}
    </div>
  );
}
