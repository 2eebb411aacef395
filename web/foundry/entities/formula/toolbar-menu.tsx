import { ChevronDown } from 'lucide-react';
import { useId, useRef, useState, type KeyboardEvent } from 'react';

import { Button } from '../../../core/ui/button';
import { PickerMenu } from '../../../core/ui/picker-menu';
import type { PickerOption } from '../../../core/ui/picker-options';
import { useOutsidePress } from '../../../core/ui/use-outside-press';

export interface ToolbarMenuProps {
  label: string;
  options: readonly PickerOption[];
  onPick: (value: string) => void;
}

/** A toolbar button opening a searchable list; picking an entry inserts it and closes the list. */
export function ToolbarMenu({ label, options, onPick }: ToolbarMenuProps) {
  const [open, setOpen] = useState(false);
  const [query, setQuery] = useState('');
  const root = useRef<HTMLDivElement>(null);
  const listId = useId();
  const close = () => {
    setOpen(false);
    setQuery('');
  };
  useOutsidePress(root, open, close);

  const onKeyDown = (event: KeyboardEvent) => {
    if (event.key === 'Escape' && open) {
      // The list goes first; the dialog around the builder stays open.
      event.stopPropagation();
      close();
    }
  };

  return (
    <div ref={root} className="vl-picker formula__menu" onKeyDown={onKeyDown}>
      <Button
        size="sm"
        aria-haspopup="listbox"
        aria-expanded={open}
        aria-controls={open ? listId : undefined}
        onClick={() => {
          if (open) close();
          else setOpen(true);
        }}
      >
        {label}
        <ChevronDown size={14} aria-hidden="true" />
      </Button>
      {open && (
        <PickerMenu
          id={listId}
          options={options}
          isSelected={() => false}
          onPick={(option) => {
            close();
            onPick(option.value);
          }}
          searchable
          query={query}
          onQueryChange={setQuery}
          multiple={false}
        />
      )}
    </div>
  );
}
