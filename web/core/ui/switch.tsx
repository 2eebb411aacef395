import { type ReactNode } from 'react';

import './controls.css';

export interface SwitchProps {
  checked: boolean;
  onChange: (checked: boolean) => void;
  /** Shown beside the switch and naming it. */
  label?: ReactNode;
  /** Name of a switch without a visible label. */
  'aria-label'?: string;
  disabled?: boolean;
}

export function Switch({
  checked,
  onChange,
  label,
  disabled,
  'aria-label': ariaLabel,
}: SwitchProps) {
  return (
    <button
      type="button"
      role="switch"
      aria-checked={checked}
      aria-label={ariaLabel}
      disabled={disabled}
      className={checked ? 'vl-switch is-on' : 'vl-switch'}
      onClick={() => {
        onChange(!checked);
      }}
    >
      <span className="vl-switch__track" aria-hidden="true">
        <span className="vl-switch__thumb" />
      </span>
      {label !== undefined && <span className="vl-switch__label">{label}</span>}
    </button>
  );
}
