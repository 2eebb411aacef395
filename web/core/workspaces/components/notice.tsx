import { type ReactNode } from 'react';

import './notice.css';

export type NoticeTone = 'error' | 'info' | 'success';

/** A one-paragraph message above a form; errors are announced at once. */
export function Notice({ tone, children }: { tone: NoticeTone; children: ReactNode }) {
  return (
    <div className={`vl-notice vl-notice--${tone}`} role={tone === 'error' ? 'alert' : 'status'}>
      {children}
    </div>
  );
}
