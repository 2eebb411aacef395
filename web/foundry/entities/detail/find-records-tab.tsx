import { useQuery } from '@tanstack/react-query';
import { useState } from 'react';
import { Link } from 'react-router-dom';

import { ErrorBox, LoadingBox } from '../../../core/ui/boxes';
import { Field } from '../../../core/ui/form-row';
import { TextInput } from '../../../core/ui/inputs';
import { entityDataQuery, type EntityColumn } from '../../api/entities';

/** The column records are known by: the one tagged primary_name, else the first. */
function nameColumn(columns: readonly EntityColumn[]): EntityColumn | undefined {
  return columns.find((column) => column.tags.includes('primary_name')) ?? columns[0];
}

function distinctValues(rows: readonly Record<string, unknown>[], columnId: string): string[] {
  const values = new Set<string>();
  for (const row of rows) {
    const value = row[columnId];
    if (typeof value === 'string' && value !== '') values.add(value);
    else if (typeof value === 'number') values.add(String(value));
  }
  return [...values];
}

function Matches({
  entityId,
  columnId,
  search,
}: {
  entityId: string;
  columnId: string;
  search: string;
}) {
  const found = useQuery(entityDataQuery(entityId, [columnId], search));
  if (found.isPending) return <LoadingBox />;
  if (found.isError) {
    return (
      <ErrorBox
        error={found.error}
        onRetry={() => {
          void found.refetch();
        }}
      />
    );
  }
  const values = distinctValues(found.data.data, columnId);
  if (values.length === 0) return <p className="entity-detail__quiet">No matches.</p>;
  return (
    <ul className="entity-chips" aria-label="Matching records">
      {values.map((value) => (
        <li key={value}>
          <Link className="entity-chip" to={`/view360?q=${encodeURIComponent(value)}`}>
            {value}
          </Link>
        </li>
      ))}
    </ul>
  );
}

/** Looks records up by name and opens their 360 page. */
export function FindRecordsTab({
  entityId,
  columns,
}: {
  entityId: string;
  columns: readonly EntityColumn[];
}) {
  const [search, setSearch] = useState('');
  const column = nameColumn(columns);
  if (column?.column_id === undefined) {
    return <p className="entity-detail__quiet">This entity has no saved fields to search.</p>;
  }
  const wanted = search.trim();
  return (
    <section className="entity-detail__panel">
      <Field label={`Search by ${column.display_name}`}>
        <TextInput
          type="search"
          value={search}
          onChange={(event) => {
            setSearch(event.target.value);
          }}
        />
      </Field>
      {wanted !== '' && <Matches entityId={entityId} columnId={column.column_id} search={wanted} />}
    </section>
  );
}
