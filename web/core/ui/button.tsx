import { type ButtonHTMLAttributes, type ReactNode } from 'react';

import { Spinner } from './spinner';

import './controls.css';

export type ButtonVariant = 'default' | 'primary' | 'ghost' | 'danger' | 'link';
export type ButtonSize = 'sm' | 'md' | 'lg';

export interface ButtonProps extends ButtonHTMLAttributes<HTMLButtonElement> {
  variant?: ButtonVariant;
  size?: ButtonSize;
  fullWidth?: boolean;
  icon?: ReactNode;
  /** Disables the button and shows a spinner in place of the icon. */
  loading?: boolean;
}

export function Button({
  variant = 'default',
  size = 'md',
  fullWidth = false,
  icon,
  loading = false,
  disabled,
  className,
  children,
  type = 'button',
  ...rest
}: ButtonProps) {
  const classes = ['vl-button', `vl-button--${variant}`, `vl-button--${size}`];
  if (fullWidth) classes.push('vl-button--full');
  if (className !== undefined) classes.push(className);
  const lead = loading ? <Spinner size={size === 'sm' ? 14 : 16} /> : icon;
  return (
    <button
      {...rest}
      type={type}
      className={classes.join(' ')}
      disabled={disabled === true || loading}
      aria-busy={loading || undefined}
    >
      {lead !== undefined && lead !== null && (
        <span className="vl-button__icon" aria-hidden="true">
          {lead}
        </span>
      )}
      {children}
    </button>
  );
}
