import { useId, useState } from 'react';

import { SearchBox } from '../../../core/ui/search-box';
import type { ColumnItem } from './blocks';
import type { LinkedGroup } from './linked-columns';

/** The drag data type of a column on its way to the canvas; the data is the column item as JSON. */
export const COLUMN_DRAG_TYPE = 'application/x-fx-column';

const TYPES = [
  { value: 'STRING', label: 'String' },
  { value: 'DATE', label: 'Date' },
  { value: 'NUMBER', label: 'Number' },
] as const;

type ColumnType = (typeof TYPES)[number]['value'];

/** The column item a drag carries, or null when it carries none. */
export function draggedColumn(data: DataTransfer): ColumnItem | null {
  const text = data.getData(COLUMN_DRAG_TYPE);
  if (text === '') return null;
  try {
    const item = JSON.parse(text) as Partial<ColumnItem> | null;
    if (typeof item?.name !== 'string' || item.name === '') return null;
    return {
      name: item.name,
      data_type: typeof item.data_type === 'string' ? item.data_type : 'STRING',
      display_name: typeof item.display_name === 'string' ? item.display_name : item.name,
    };
  } catch {
    return null;
  }
}

function matches(column: ColumnItem, type: ColumnType, search: string): boolean {
  if (column.data_type.toUpperCase() !== type) return false;
  const needle = search.trim().toLowerCase();
  if (needle === '') return true;
  return `${column.display_name} ${column.name}`.toLowerCase().includes(needle);
}

function ColumnEntry({
  column,
  onPick,
}: {
  column: ColumnItem;
  onPick: (column: ColumnItem) => void;
}) {
  return (
    <li>
      <button
        type="button"
        className="formula__column"
        title={column.name}
        draggable
        onDragStart={(event) => {
          event.dataTransfer.setData(COLUMN_DRAG_TYPE, JSON.stringify(column));
          event.dataTransfer.effectAllowed = 'copy';
        }}
        onClick={() => {
          onPick(column);
        }}
      >
        {column.display_name}
      </button>
    </li>
  );
}

export interface ColumnListProps {
  columns: readonly ColumnItem[];
  linked: readonly LinkedGroup[];
  onPick: (column: ColumnItem) => void;
}

/** The columns of one type a formula can use: this entity's first, then each linked entity's. */
export function ColumnList({ columns, linked, onPick }: ColumnListProps) {
  const [type, setType] = useState<ColumnType>('NUMBER');
  const [search, setSearch] = useState('');
  const radioName = useId();
  const groups = linked
    .map((group) => ({ ...group, shown: group.columns.filter((c) => matches(c, type, search)) }))
    .filter((group) => group.shown.length > 0);
  const own = columns.filter((column) => matches(column, type, search));

  return (
    <aside className="formula__columns">
      <fieldset className="formula__types">
        <legend>COLUMN TYPE</legend>
        {TYPES.map((option) => (
          <label key={option.value}>
            <input
              type="radio"
              name={radioName}
              value={option.value}
              checked={type === option.value}
              onChange={() => {
                setType(option.value);
              }}
            />
            {option.label}
          </label>
        ))}
      </fieldset>
      <SearchBox value={search} onChange={setSearch} label="Search columns" width="100%" />
      <ul className="formula__column-list" aria-label="Columns">
        {own.map((column) => (
          <ColumnEntry key={column.name} column={column} onPick={onPick} />
        ))}
      </ul>
      {groups.map((group) => (
        <section key={group.entityId} className="formula__linked">
          <h4>{`Linked: ${group.entityName}`}</h4>
          <ul className="formula__column-list" aria-label={`Linked: ${group.entityName}`}>
            {group.shown.map((column) => (
              <ColumnEntry key={column.name} column={column} onPick={onPick} />
            ))}
          </ul>
        </section>
      ))}
    </aside>
  );
}
