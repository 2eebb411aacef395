import { Badge } from '../../../core/ui/badge';
import { TextInput } from '../../../core/ui/inputs';
import { changeType } from '../../entities/wizard/column-edits';
import {
  ColumnActions,
  ColumnTableHead,
  TypeSelect,
  useAdvancedOptions,
  type ColumnHeader,
} from '../../entities/wizard/column-table';
import type { EditorType, WorkingColumn } from '../../entities/wizard/working-column';
import { DIRECTION_TEXT } from '../series-texts';
import { withoutField, type SeriesDraft } from './series-draft';

const HEADERS: readonly ColumnHeader[] = [
  { label: 'Column Display Name' },
  { label: 'Data type' },
  { label: 'Actions' },
];

const EVERY_TYPE: readonly EditorType[] = ['string', 'number', 'percent', 'date'];

/** A saved column keeps its type here; only a calculated one may change it. */
function typeChoices(column: WorkingColumn): readonly EditorType[] {
  return column.locked ? [column.type] : EVERY_TYPE;
}

/** Saved columns hold data, and the ID and primary date columns are in use. */
function removable(column: WorkingColumn, draft: SeriesDraft): boolean {
  const { id_column: id, primary_date_column: date } = draft.roles;
  return column.columnId === undefined && column.name !== id && column.name !== date;
}

type Columns = readonly WorkingColumn[];

export interface FieldTableProps {
  draft: SeriesDraft;
  onChange: (update: (draft: SeriesDraft) => SeriesDraft) => void;
}

/** One row per field: its display name, its type and what else can be done with it. */
export function FieldTable({ draft, onChange }: FieldTableProps) {
  const editColumns = (update: (columns: Columns) => WorkingColumn[]) => {
    onChange((current) => ({ ...current, columns: update(current.columns) }));
  };
  const advanced = useAdvancedOptions(draft.columns, editColumns);

  return (
    <>
      <div className="entity-wizard__scroll">
        <table className="entity-wizard__table">
          <ColumnTableHead headers={HEADERS} />
          <tbody>
            {draft.columns.map((column, index) => (
              <tr key={column.key} aria-label={column.name}>
                <td>
                  <TextInput
                    small
                    aria-label="Column Display Name"
                    title={column.name}
                    value={column.displayName}
                    invalid={column.displayName.trim() === ''}
                    onChange={(event) => {
                      const displayName = event.target.value;
                      editColumns((columns) =>
                        columns.map((other, at) =>
                          at === index ? { ...other, displayName } : other,
                        ),
                      );
                    }}
                  />
                </td>
                <td>
                  <TypeSelect
                    column={column}
                    choices={typeChoices(column)}
                    onPick={(type) => {
                      editColumns((columns) => changeType(columns, index, type, []));
                    }}
                  />
                </td>
                <td>
                  <ColumnActions
                    removeLabel="Remove field"
                    removable={removable(column, draft)}
                    onAdvanced={() => {
                      advanced.open(column);
                    }}
                    onRemove={() => {
                      onChange((current) => withoutField(current, column.key));
                    }}
                  >
                    {column.order !== 'NONE' && (
                      <span className="entity-wizard__note">{DIRECTION_TEXT[column.order]}</span>
                    )}
                    {column.isCalculated && <Badge tone="info">calc</Badge>}
                  </ColumnActions>
                </td>
              </tr>
            ))}
          </tbody>
        </table>
      </div>
      {advanced.dialog}
    </>
  );
}
