import { Button } from '../../../core/ui/button';
import { ToggleChip } from '../../../core/ui/toggle-chip';
import type { AutoSuggestion } from '../../api/series';
import type { WorkingColumn } from '../../entities/wizard/working-column';
import { holds, isListRole, type Role } from './roles';
import type { SeriesDraft } from './series-draft';
import { pickAllSuggested, pickSuggested, suggestedFor } from './suggestions';

export interface SuggestionStripProps {
  role: Role;
  /** The field's label, naming the strip. */
  label: string;
  suggestion: AutoSuggestion | undefined;
  /** The columns the field may offer. */
  columns: readonly WorkingColumn[];
  draft: SeriesDraft;
  onChange: (update: (draft: SeriesDraft) => SeriesDraft) => void;
}

/** The columns the server suggests for a role, one click each to take or let go. */
export function SuggestionStrip({
  role,
  label,
  suggestion,
  columns,
  draft,
  onChange,
}: SuggestionStripProps) {
  const names = suggestedFor(
    suggestion,
    role,
    columns.map((column) => column.name),
  );
  const labelOf = (name: string) => {
    const shown = columns.find((column) => column.name === name)?.displayName.trim() ?? '';
    return shown === '' ? name : shown;
  };
  return (
    <div className="series-suggestions" role="group" aria-label={`Suggestions for ${label}`}>
      {names.length === 0 ? (
        <span className="series-suggestions__none">No Suggestions Found</span>
      ) : (
        names.map((name) => (
          <ToggleChip
            key={name}
            pressed={holds(draft.roles, role, name)}
            onChange={() => {
              onChange((current) => ({
                ...current,
                roles: pickSuggested(current.roles, role, name),
              }));
            }}
          >
            {labelOf(name)}
          </ToggleChip>
        ))
      )}
      {isListRole(role) && names.length > 1 && (
        <Button
          size="sm"
          variant="link"
          onClick={() => {
            onChange((current) => ({
              ...current,
              roles: pickAllSuggested(current.roles, role, names),
            }));
          }}
        >
          Select All
        </Button>
      )}
    </div>
  );
}
