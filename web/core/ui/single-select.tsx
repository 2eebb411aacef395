import { ChevronDown, X } from 'lucide-react';
import { useId, useRef, useState, type KeyboardEvent } from 'react';

import { useFieldControl } from './field-context';
import { PickerMenu } from './picker-menu';
import { type OptionValue, type PickerOption } from './picker-options';
import { useOutsidePress } from './use-outside-press';

import './picker.css';

export interface SingleSelectProps<V extends OptionValue = string> {
  options: readonly PickerOption<V>[];
  value: V | null;
  onChange: (value: V | null) => void;
  placeholder?: string;
  searchable?: boolean;
  /** Offers a cross that sets the value to none. */
  clearable?: boolean;
  disabled?: boolean;
  /** Accessible name of the picker when no form row labels it. */
  label?: string;
}

export function SingleSelect<V extends OptionValue = string>({
  options,
  value,
  onChange,
  placeholder = 'Select…',
  searchable = true,
  clearable = false,
  disabled = false,
  label,
}: SingleSelectProps<V>) {
  const [open, setOpen] = useState(false);
  const [query, setQuery] = useState('');
  const root = useRef<HTMLDivElement>(null);
  const menuId = useId();
  const field = useFieldControl();

  const close = () => {
    setOpen(false);
    setQuery('');
  };
  useOutsidePress(root, open, close);

  const chosen = value === null ? undefined : options.find((option) => option.value === value);
  const shownText = value === null ? placeholder : (chosen?.label ?? String(value));

  const onKeyDown = (event: KeyboardEvent) => {
    if (event.key === 'Escape' && open) {
      event.stopPropagation();
      close();
    }
  };

  return (
    <div ref={root} className="vl-picker" onKeyDown={onKeyDown}>
      <div className={disabled ? 'vl-picker__control is-disabled' : 'vl-picker__control'}>
        <button
          type="button"
          id={field?.controlId}
          className="vl-picker__trigger"
          aria-haspopup="listbox"
          aria-expanded={open}
          aria-controls={open ? menuId : undefined}
          aria-label={label === undefined ? undefined : `${label}: ${shownText}`}
          aria-describedby={field?.describedBy}
          disabled={disabled}
          onClick={() => {
            if (open) close();
            else setOpen(true);
          }}
        >
          <span className={value === null ? 'vl-picker__placeholder' : 'vl-picker__value'}>
            {shownText}
          </span>
        </button>
        {clearable && value !== null && !disabled && (
          <button
            type="button"
            className="vl-picker__clear-value"
            aria-label="Clear selection"
            onClick={() => {
              onChange(null);
            }}
          >
            <X size={14} aria-hidden="true" />
          </button>
        )}
        <ChevronDown className="vl-picker__chevron" size={16} aria-hidden="true" />
      </div>
      {open && (
        <PickerMenu
          id={menuId}
          options={options}
          isSelected={(v) => v === value}
          onPick={(option) => {
            onChange(option.value);
            close();
          }}
          searchable={searchable}
          query={query}
          onQueryChange={setQuery}
          multiple={false}
        />
      )}
    </div>
  );
}
