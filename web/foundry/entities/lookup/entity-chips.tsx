import { useId, useState } from 'react';

import { SearchBox } from '../../../core/ui/search-box';
import type { EntitySummary } from '../../api/entities';
import { matchingEntities } from './lookup-rules';

const SELF_LINK = "An entity can't be linked to itself";

export interface EntityChipsProps {
  label: string;
  entities: readonly EntitySummary[];
  value: string | null;
  /** The entity picked on the other side, which this side cannot take. */
  taken: string | null;
  onChange: (entityId: string) => void;
}

/** One side of a lookup: a searchable list of entities as chips, one of them picked. */
export function EntityChips({ label, entities, value, taken, onChange }: EntityChipsProps) {
  const [search, setSearch] = useState('');
  const headingId = useId();
  const shown = matchingEntities(entities, search);
  const blocked = taken !== null && shown.some((entity) => entity.id === taken);

  return (
    <section className="lookup-wizard__side" aria-labelledby={headingId}>
      <h3 id={headingId}>{label}</h3>
      <SearchBox value={search} onChange={setSearch} label={`Search: ${label}`} width="100%" />
      {shown.length === 0 ? (
        <p className="lookup-wizard__note">No entities match.</p>
      ) : (
        <div className="lookup-wizard__chips" role="group" aria-label={label}>
          {shown.map((entity) => {
            const isTaken = entity.id === taken;
            const pressed = entity.id === value;
            return (
              <button
                key={entity.id}
                type="button"
                aria-pressed={pressed}
                disabled={isTaken}
                title={isTaken ? SELF_LINK : entity.object_name}
                className={pressed ? 'vl-toggle-chip is-pressed' : 'vl-toggle-chip'}
                onClick={() => {
                  onChange(entity.id);
                }}
              >
                {entity.display_name}
              </button>
            );
          })}
        </div>
      )}
      {blocked && <p className="lookup-wizard__note">{SELF_LINK}</p>}
    </section>
  );
}
