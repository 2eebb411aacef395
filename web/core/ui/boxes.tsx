import { Inbox, TriangleAlert } from 'lucide-react';
import { type ReactNode } from 'react';

import { Button } from './button';
import { Spinner } from './spinner';

import './boxes.css';

export interface EmptyStateProps {
  title?: ReactNode;
  message?: ReactNode;
  action?: ReactNode;
  icon?: ReactNode;
}

export function EmptyState({
  title = 'No data found',
  message = 'Try adjusting your filters or create something new.',
  action,
  icon,
}: EmptyStateProps) {
  return (
    <div className="vl-box vl-box--empty">
      <span className="vl-box__icon" aria-hidden="true">
        {icon ?? <Inbox size={28} />}
      </span>
      <p className="vl-box__title">{title}</p>
      <p className="vl-box__message">{message}</p>
      {action !== undefined && <div className="vl-box__action">{action}</div>}
    </div>
  );
}

/** What an error box says about `error`: its message, or the text itself, or "Unknown error". */
export function errorMessage(error: unknown): string {
  if (typeof error === 'string' && error !== '') return error;
  if (typeof error === 'object' && error !== null && 'message' in error) {
    const { message } = error;
    if (typeof message === 'string' && message !== '') return message;
  }
  return 'Unknown error';
}

export interface ErrorBoxProps {
  error?: unknown;
  title?: ReactNode;
  /** Offers "Try again" (or `retryLabel`) when given. */
  onRetry?: () => void;
  retryLabel?: string;
}

export function ErrorBox({
  error,
  title = 'Something went wrong',
  onRetry,
  retryLabel = 'Try again',
}: ErrorBoxProps) {
  return (
    <div className="vl-box vl-box--error" role="alert">
      <span className="vl-box__icon" aria-hidden="true">
        <TriangleAlert size={28} />
      </span>
      <p className="vl-box__title">{title}</p>
      <p className="vl-box__message">{errorMessage(error)}</p>
      {onRetry !== undefined && (
        <div className="vl-box__action">
          <Button onClick={onRetry}>{retryLabel}</Button>
        </div>
      )}
    </div>
  );
}

export function LoadingBox({ label = 'Loading…' }: { label?: ReactNode }) {
  return (
    <div className="vl-box vl-box--loading" role="status">
      <Spinner size={22} />
      <span>{label}</span>
    </div>
  );
}

export interface SkeletonProps {
  height?: number | string;
  width?: number | string;
}

/** A placeholder bar where content is about to appear. */
export function Skeleton({ height = 16, width = '100%' }: SkeletonProps) {
  return <div className="vl-skeleton" style={{ height, width }} aria-hidden="true" />;
}
