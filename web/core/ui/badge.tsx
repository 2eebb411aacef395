import { type ReactNode } from 'react';

import './display.css';

export type BadgeTone = 'neutral' | 'accent' | 'success' | 'warning' | 'danger' | 'info';

export function Badge({ tone = 'neutral', children }: { tone?: BadgeTone; children: ReactNode }) {
  return <span className={`vl-badge vl-badge--${tone}`}>{children}</span>;
}
