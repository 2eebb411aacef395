import { useId, type ReactNode } from 'react';

import './display.css';

export interface CardProps {
  title?: ReactNode;
  subtitle?: ReactNode;
  actions?: ReactNode;
  children?: ReactNode;
  className?: string;
}

export function Card({ title, subtitle, actions, children, className }: CardProps) {
  const titleId = useId();
  const hasHeader = title !== undefined || subtitle !== undefined || actions !== undefined;
  return (
    <section
      className={className === undefined ? 'vl-card' : `vl-card ${className}`}
      aria-labelledby={title === undefined ? undefined : titleId}
    >
      {hasHeader && (
        <header className="vl-card__header">
          <div>
            {title !== undefined && (
              <h3 id={titleId} className="vl-card__title">
                {title}
              </h3>
            )}
            {subtitle !== undefined && <p className="vl-card__subtitle">{subtitle}</p>}
          </div>
          {actions !== undefined && <div className="vl-card__actions">{actions}</div>}
        </header>
      )}
      <div className="vl-card__body">{children}</div>
    </section>
  );
}
