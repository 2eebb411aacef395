import { Check } from 'lucide-react';
import { Fragment, useId, useRef, type KeyboardEvent, type ReactNode } from 'react';

import { filterOptions, groupRuns, type OptionValue, type PickerOption } from './picker-options';

import './picker.css';

interface PickerMenuProps<V extends OptionValue> {
  id: string;
  options: readonly PickerOption<V>[];
  isSelected: (value: V) => boolean;
  onPick: (option: PickerOption<V>) => void;
  searchable: boolean;
  query: string;
  onQueryChange: (query: string) => void;
  multiple: boolean;
  footer?: ReactNode;
}

function focusSibling(current: HTMLElement, step: 1 | -1): void {
  const list = current.closest('[role="listbox"]');
  if (list === null) return;
  const items = Array.from(list.querySelectorAll<HTMLElement>('[role="option"]'));
  items[items.indexOf(current) + step]?.focus();
}

/** The open part of both pickers: search field, options in groups, and an optional footer. */
export function PickerMenu<V extends OptionValue>({
  id,
  options,
  isSelected,
  onPick,
  searchable,
  query,
  onQueryChange,
  multiple,
  footer,
}: PickerMenuProps<V>) {
  const listRef = useRef<HTMLDivElement>(null);
  const headingPrefix = useId();
  const shown = filterOptions(options, query);

  const onSearchKeyDown = (event: KeyboardEvent<HTMLInputElement>) => {
    if (event.key !== 'ArrowDown') return;
    event.preventDefault();
    listRef.current?.querySelector<HTMLElement>('[role="option"]')?.focus();
  };

  const onOptionKeyDown = (event: KeyboardEvent<HTMLDivElement>, option: PickerOption<V>) => {
    if (event.key === 'Enter' || event.key === ' ') {
      event.preventDefault();
      onPick(option);
    } else if (event.key === 'ArrowDown' || event.key === 'ArrowUp') {
      event.preventDefault();
      focusSibling(event.currentTarget, event.key === 'ArrowDown' ? 1 : -1);
    }
  };

  return (
    <div className="vl-picker__menu">
      {searchable && (
        <input
          type="search"
          className="vl-picker__search"
          placeholder="Search"
          aria-label="Search"
          aria-controls={id}
          value={query}
          autoFocus
          onChange={(event) => {
            onQueryChange(event.target.value);
          }}
          onKeyDown={onSearchKeyDown}
        />
      )}
      {shown.length === 0 && <p className="vl-picker__empty">No matches</p>}
      <div
        ref={listRef}
        id={id}
        role="listbox"
        aria-multiselectable={multiple || undefined}
        className="vl-picker__list"
      >
        {groupRuns(shown).map((run, runIndex) => {
          const headingId = `${headingPrefix}-${runIndex}`;
          const items = run.options.map((option) => {
            const selected = isSelected(option.value);
            return (
              <div
                key={String(option.value)}
                role="option"
                aria-selected={selected}
                tabIndex={-1}
                className={selected ? 'vl-picker__option is-selected' : 'vl-picker__option'}
                onClick={() => {
                  onPick(option);
                }}
                onKeyDown={(event) => {
                  onOptionKeyDown(event, option);
                }}
              >
                <span className="vl-picker__tick" aria-hidden="true">
                  {selected && <Check size={14} />}
                </span>
                <span className="vl-picker__label">{option.label}</span>
                {option.hint !== undefined && (
                  <>
                    {' '}
                    <span className="vl-picker__hint">{option.hint}</span>
                  </>
                )}
              </div>
            );
          });
          if (run.group === undefined) return <Fragment key={headingId}>{items}</Fragment>;
          return (
            <div key={headingId} role="group" aria-labelledby={headingId}>
              <div id={headingId} role="presentation" className="vl-picker__group">
                {run.group}
              </div>
              {items}
            </div>
          );
        })}
      </div>
      {footer}
    </div>
  );
}
