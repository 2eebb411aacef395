import { Search, X } from 'lucide-react';

import './controls.css';

export interface SearchBoxProps {
  value: string;
  onChange: (value: string) => void;
  placeholder?: string;
  width?: number | string;
  /** Accessible name; the placeholder when not given. */
  label?: string;
}

export function SearchBox({
  value,
  onChange,
  placeholder = 'Search',
  width = 320,
  label,
}: SearchBoxProps) {
  return (
    <div className="vl-search-box" style={{ width }}>
      <input
        type="search"
        className="vl-input vl-search-box__input"
        value={value}
        placeholder={placeholder}
        aria-label={label ?? placeholder}
        onChange={(event) => {
          onChange(event.target.value);
        }}
      />
      {value === '' ? (
        <Search className="vl-search-box__icon" size={16} aria-hidden="true" />
      ) : (
        <button
          type="button"
          className="vl-icon-button vl-search-box__clear"
          aria-label="Clear"
          onClick={() => {
            onChange('');
          }}
        >
          <X size={14} aria-hidden="true" />
        </button>
      )}
    </div>
  );
}
