import { type ReactNode } from 'react';

import './display.css';

export interface KeyValueItem {
  label: ReactNode;
  /** A missing value shows as "—". */
  value: ReactNode;
}

export function KeyValueList({ items }: { items: readonly KeyValueItem[] }) {
  return (
    <dl className="vl-kv">
      {items.map((item, index) => (
        // Rows are positional: the same list is always drawn in the same order.
        <div key={index} className="vl-kv__row">
          <dt>{item.label}</dt>
          <dd>
            {item.value === null || item.value === undefined || item.value === ''
              ? '—'
              : item.value}
          </dd>
        </div>
      ))}
    </dl>
  );
}
