import { useEffect, useRef, type DragEvent, type KeyboardEvent } from 'react';

import { chipText, columnBlock, type EditorBlock } from './blocks';
import { COLUMN_DRAG_TYPE, draggedColumn } from './column-list';
import { dropBlock, moveSelection, removeSelected, type Formula } from './editing';

export interface FormulaCanvasProps {
  formula: Formula;
  onChange: (formula: Formula) => void;
  /** Changes when a new input box was selected: its box takes the keyboard. */
  focusInput: number;
}

function carriesColumn(event: DragEvent): boolean {
  return event.dataTransfer.types.includes(COLUMN_DRAG_TYPE);
}

function chipClass(block: EditorBlock, selected: boolean): string {
  const classes = ['formula__chip', `formula__chip--${block.type.toLowerCase()}`];
  if (selected) classes.push('is-selected');
  return classes.join(' ');
}

/** The block chips. One can be selected; the keyboard edits around it and columns can be dropped in. */
export function FormulaCanvas({ formula, onChange, focusInput }: FormulaCanvasProps) {
  const { blocks, selected } = formula;
  const root = useRef<HTMLDivElement>(null);
  const selectedRef = useRef(selected);
  useEffect(() => {
    selectedRef.current = selected;
  });
  useEffect(() => {
    if (focusInput === 0 || selectedRef.current === null) return;
    root.current?.children.item(selectedRef.current)?.querySelector('input')?.focus();
  }, [focusInput]);
  const select = (index: number | null) => {
    onChange({ blocks, selected: index });
  };

  const onDragOver = (event: DragEvent) => {
    if (!carriesColumn(event)) return;
    event.preventDefault();
    event.dataTransfer.dropEffect = 'copy';
  };
  const onDrop = (event: DragEvent, onto: number | null) => {
    const column = draggedColumn(event.dataTransfer);
    if (column === null) return;
    event.preventDefault();
    event.stopPropagation();
    onChange(dropBlock(formula, columnBlock(column), onto));
  };

  const onKeyDown = (event: KeyboardEvent<HTMLDivElement>) => {
    // Typing in an input box edits its text, not the formula around it.
    if (event.target instanceof HTMLInputElement) return;
    switch (event.key) {
      case 'Delete':
      case 'Backspace':
        event.preventDefault();
        onChange(removeSelected(formula));
        break;
      case 'ArrowLeft':
      case 'ArrowRight':
        event.preventDefault();
        onChange(moveSelection(formula, event.key === 'ArrowRight' ? 1 : -1));
        break;
      case 'Escape':
        if (selected === null) return;
        // A selection goes first; the next Escape closes the dialog.
        event.stopPropagation();
        select(null);
        break;
      default:
    }
  };

  const setInput = (index: number, value: string) => {
    onChange({
      blocks: blocks.map((block, at) =>
        at === index && block.type === 'INPUT' ? { ...block, value } : block,
      ),
      selected: index,
    });
  };

  return (
    <div
      ref={root}
      className="formula__canvas"
      role="group"
      aria-label="Formula"
      tabIndex={0}
      onKeyDown={onKeyDown}
      onDragOver={onDragOver}
      onDrop={(event) => {
        onDrop(event, null);
      }}
      onClick={(event) => {
        if (event.target === event.currentTarget) select(null);
      }}
    >
      {blocks.map((block, index) => {
        const isSelected = index === selected;
        const dropProps = {
          onDragOver,
          onDrop: (event: DragEvent) => {
            onDrop(event, index);
          },
        };
        if (block.type === 'INPUT') {
          return (
            <span
              // Blocks have no identity beyond their place in the formula.
              key={index}
              className={chipClass(block, isSelected)}
              {...dropProps}
              onClick={() => {
                select(index);
              }}
            >
              <input
                className="formula__input"
                aria-label="Input value"
                value={String(block.value)}
                size={Math.max(4, String(block.value).length)}
                onFocus={() => {
                  if (!isSelected) select(index);
                }}
                onChange={(event) => {
                  setInput(index, event.target.value);
                }}
              />
            </span>
          );
        }
        return (
          <button
            key={index}
            type="button"
            className={chipClass(block, isSelected)}
            aria-pressed={isSelected}
            title={block.type === 'COLUMN_ITEM' ? block.value.name : undefined}
            {...dropProps}
            onClick={() => {
              select(index);
            }}
          >
            {chipText(block)}
          </button>
        );
      })}
    </div>
  );
}
