import { ChevronDown, X } from 'lucide-react';
import { useId, useRef, useState, type KeyboardEvent } from 'react';

import { useFieldControl } from './field-context';
import { PickerMenu } from './picker-menu';
import { type OptionValue, type PickerOption } from './picker-options';
import { useOutsidePress } from './use-outside-press';

import './picker.css';

export interface MultiSelectProps<V extends OptionValue = string> {
  options: readonly PickerOption<V>[];
  value: readonly V[];
  onChange: (value: V[]) => void;
  placeholder?: string;
  searchable?: boolean;
  /** How many selected options show as chips before the rest fold into "+<n>". */
  maxChips?: number;
  disabled?: boolean;
  /** Accessible name of the picker when no form row labels it. */
  label?: string;
}

export function MultiSelect<V extends OptionValue = string>({
  options,
  value,
  onChange,
  placeholder = 'Select…',
  searchable = true,
  maxChips = 3,
  disabled = false,
  label,
}: MultiSelectProps<V>) {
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

  const toggleOpen = () => {
    if (disabled) return;
    if (open) close();
    else setOpen(true);
  };
  const selected = new Set<V>(value);
  const toggleValue = (picked: V) => {
    onChange(selected.has(picked) ? value.filter((v) => v !== picked) : [...value, picked]);
  };
  const labelOf = (v: V) => options.find((option) => option.value === v)?.label ?? String(v);

  const onKeyDown = (event: KeyboardEvent) => {
    if (event.key === 'Escape' && open) {
      // The menu goes first; a dialog around the picker stays open.
      event.stopPropagation();
      close();
    }
  };

  const chips = value.slice(0, Math.max(0, maxChips));
  const rest = value.length - chips.length;

  return (
    <div ref={root} className="vl-picker" onKeyDown={onKeyDown}>
      <div
        className={disabled ? 'vl-picker__control is-disabled' : 'vl-picker__control'}
        onClick={toggleOpen}
      >
        <div className="vl-picker__chips">
          {value.length === 0 && <span className="vl-picker__placeholder">{placeholder}</span>}
          {chips.map((v) => (
            <span key={String(v)} className="vl-chip">
              {labelOf(v)}
              {!disabled && (
                <button
                  type="button"
                  className="vl-chip__remove"
                  aria-label={`Remove ${labelOf(v)}`}
                  onClick={(event) => {
                    event.stopPropagation();
                    toggleValue(v);
                  }}
                >
                  <X size={12} aria-hidden="true" />
                </button>
              )}
            </span>
          ))}
          {rest > 0 && <span className="vl-chip vl-chip--more">+{rest}</span>}
        </div>
        <button
          type="button"
          id={field?.controlId}
          className="vl-picker__toggle"
          aria-haspopup="listbox"
          aria-expanded={open}
          aria-controls={open ? menuId : undefined}
          aria-label={label ?? (field === null ? placeholder : undefined)}
          aria-describedby={field?.describedBy}
          disabled={disabled}
        >
          <ChevronDown size={16} aria-hidden="true" />
        </button>
      </div>
      {open && (
        <PickerMenu
          id={menuId}
          options={options}
          isSelected={(v) => selected.has(v)}
          onPick={(option) => {
            toggleValue(option.value);
          }}
          searchable={searchable}
          query={query}
          onQueryChange={setQuery}
          multiple
          footer={
            value.length > 0 && (
              <div className="vl-picker__footer">
                <button
                  type="button"
                  className="vl-picker__clear"
                  onClick={() => {
                    onChange([]);
                  }}
                >
                  Clear
                </button>
                <span>{value.length} selected</span>
              </div>
            )
          }
        />
      )}
    </div>
  );
}
