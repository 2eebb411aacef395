import { type ReactNode } from 'react';

import './controls.css';

export interface ToggleChipProps {
  pressed: boolean;
  onChange: (pressed: boolean) => void;
  children: ReactNode;
  disabled?: boolean;
}

/** A chip that stays pressed, for filters that are on or off. */
export function ToggleChip({ pressed, onChange, children, disabled }: ToggleChipProps) {
  return (
    <button
      type="button"
      aria-pressed={pressed}
      disabled={disabled}
      className={pressed ? 'vl-toggle-chip is-pressed' : 'vl-toggle-chip'}
      onClick={() => {
        onChange(!pressed);
      }}
    >
      {children}
    </button>
  );
}
