import { Filter } from 'lucide-react';
import { useState } from 'react';

import { Button } from '../../../core/ui/button';
import { Switch } from '../../../core/ui/switch';
import { RowFilterDialog } from '../../import/components/row-filter-dialog';
import type { WorkingCopy } from './working-copy';

/** The part of a wizard's working copy that says which rows of the import to load. */
type RowChoice = Pick<WorkingCopy, 'imported' | 'filter' | 'discardFailedRows'>;

export interface RowFilterToolsProps<T extends RowChoice> {
  copy: T;
  onChange: (update: (copy: T) => T) => void;
}

/**
 * "Filter rows" (and how many rows the filter kept) and "Discard Failed rows", for a new object's
 * imported file.
 */
export function RowFilterTools<T extends RowChoice>({ copy, onChange }: RowFilterToolsProps<T>) {
  const [filtering, setFiltering] = useState(false);
  const { imported, filter } = copy;
  if (imported === null) return null;
  return (
    <>
      <Button
        size="sm"
        icon={<Filter size={14} />}
        onClick={() => {
          setFiltering(true);
        }}
      >
        Filter rows
      </Button>
      {filter !== null && (
        <span className="entity-wizard__note">
          {`Rows filtered (${filter.result.rows} of ${filter.result.total})`}
        </span>
      )}
      <Switch
        label="Discard Failed rows"
        checked={copy.discardFailedRows}
        onChange={(on) => {
          onChange((current) => ({ ...current, discardFailedRows: on }));
        }}
      />
      {filtering && (
        <RowFilterDialog
          // A new filter starts from the rows as imported, not from those a filter already kept.
          file={imported.file}
          onClose={() => {
            setFiltering(false);
          }}
          onFiltered={(result, request) => {
            setFiltering(false);
            onChange((current) => ({
              ...current,
              filter: { result, conditions: { filters: request.filters, logic: request.logic } },
            }));
          }}
        />
      )}
    </>
  );
}
