import { type KeyboardEvent, type ReactNode } from 'react';

import './controls.css';

export interface TabItem<V extends string = string> {
  value: V;
  label: ReactNode;
  count?: number;
}

export interface TabsProps<V extends string = string> {
  items: readonly TabItem<V>[];
  value: V;
  onChange: (value: V) => void;
  'aria-label'?: string;
}

export function Tabs<V extends string = string>({
  items,
  value,
  onChange,
  'aria-label': ariaLabel,
}: TabsProps<V>) {
  // Arrow keys move between tabs, as in every tab strip.
  const onKeyDown = (event: KeyboardEvent<HTMLDivElement>) => {
    if (event.key !== 'ArrowRight' && event.key !== 'ArrowLeft') return;
    const index = items.findIndex((item) => item.value === value);
    const step = event.key === 'ArrowRight' ? 1 : -1;
    const next = items[(index + step + items.length) % items.length];
    if (next === undefined) return;
    event.preventDefault();
    onChange(next.value);
    const tabs = event.currentTarget.querySelectorAll<HTMLElement>('[role="tab"]');
    tabs[items.indexOf(next)]?.focus();
  };

  return (
    <div className="vl-tabs" role="tablist" aria-label={ariaLabel} onKeyDown={onKeyDown}>
      {items.map((item) => {
        const selected = item.value === value;
        return (
          <button
            key={item.value}
            type="button"
            role="tab"
            aria-selected={selected}
            tabIndex={selected ? 0 : -1}
            className={selected ? 'vl-tab is-selected' : 'vl-tab'}
            onClick={() => {
              onChange(item.value);
            }}
          >
            {item.label}
            {item.count !== undefined && <span className="vl-tab__count">{item.count}</span>}
          </button>
        );
      })}
    </div>
  );
}
