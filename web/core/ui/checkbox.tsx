import { useEffect, useRef, type ReactNode } from 'react';

import './controls.css';

export interface CheckboxProps {
  checked: boolean;
  onChange: (checked: boolean) => void;
  /** Shows the "some but not all" state, as a select-all box over a partly chosen list does. */
  indeterminate?: boolean;
  label?: ReactNode;
  'aria-label'?: string;
  disabled?: boolean;
}

export function Checkbox({
  checked,
  onChange,
  indeterminate = false,
  label,
  disabled,
  'aria-label': ariaLabel,
}: CheckboxProps) {
  const input = useRef<HTMLInputElement>(null);
  // Indeterminate exists only as a DOM property, never as an attribute.
  useEffect(() => {
    if (input.current !== null) input.current.indeterminate = indeterminate;
  }, [indeterminate]);

  return (
    <label className="vl-checkbox">
      <input
        ref={input}
        type="checkbox"
        checked={checked}
        disabled={disabled}
        aria-label={ariaLabel}
        onChange={(event) => {
          onChange(event.target.checked);
        }}
      />
      {label !== undefined && <span>{label}</span>}
    </label>
  );
}
