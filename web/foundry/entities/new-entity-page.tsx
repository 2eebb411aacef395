import { Filter } from 'lucide-react';
import { useId, useState } from 'react';
import { Link } from 'react-router-dom';

import { usePageTitle } from '../../core/layout/page-title';
import { RequirePerm } from '../../core/permissions/require-perm';
import { EmptyState } from '../../core/ui/boxes';
import { Button } from '../../core/ui/button';
import { FormRow } from '../../core/ui/form-row';
import type { FilteredRows } from '../import/api/row-filter';
import { ImportZone } from '../import/components/import-zone';
import { RowFilterDialog } from '../import/components/row-filter-dialog';
import type { ImportedFile } from '../import/imported-file';

import './new-entity-page.css';

const CREATE_RIGHT = 'ENTITY_CREATE';
const ENTITY_LIST = '/foundry/entities';

function CantChangeEntity({ code }: { code: string }) {
  return (
    <EmptyState
      title="You can't change this entity"
      message={`Your role doesn't allow this (${code}). Ask an admin to grant it in Manage → Users → Manage Permissions.`}
      action={
        <Link className="vl-button vl-button--default vl-button--md" to={ENTITY_LIST}>
          Back
        </Link>
      }
    />
  );
}

// The first step of the creation wizard; the later steps and the name fields grow around it.
function NameStep() {
  const headingId = useId();
  // The file as imported, and the rows a filter kept from it: a new filter starts from the import
  // again, and a new import forgets the filter.
  const [imported, setImported] = useState<ImportedFile | null>(null);
  const [filtered, setFiltered] = useState<FilteredRows | null>(null);
  const [filtering, setFiltering] = useState(false);
  const current =
    imported !== null && filtered !== null ? { ...imported, file: filtered.file } : imported;

  return (
    <section className="entity-wizard" aria-labelledby={headingId}>
      <h2 id={headingId}>Name your entity</h2>
      <FormRow label="Upload File" required>
        <div className="entity-wizard__upload">
          <ImportZone
            use="entity"
            value={current}
            onChange={(next) => {
              setImported(next);
              setFiltered(null);
            }}
          />
          {imported !== null && (
            <div className="entity-wizard__filter">
              <Button
                size="sm"
                icon={<Filter size={14} />}
                onClick={() => {
                  setFiltering(true);
                }}
              >
                Filter rows
              </Button>
              {filtered !== null && (
                <span>{`Rows filtered (${filtered.rows} of ${filtered.total})`}</span>
              )}
            </div>
          )}
        </div>
      </FormRow>
      {filtering && imported !== null && (
        <RowFilterDialog
          file={imported.file}
          onClose={() => {
            setFiltering(false);
          }}
          onFiltered={(result) => {
            setFiltered(result);
            setFiltering(false);
          }}
        />
      )}
    </section>
  );
}

/** Foundry › Entity › Create. */
export function NewEntityPage() {
  usePageTitle('Entity', ['Foundry', 'Entity', 'Create']);
  return (
    <RequirePerm perm={CREATE_RIGHT} fallback={<CantChangeEntity code={CREATE_RIGHT} />}>
      <NameStep />
    </RequirePerm>
  );
}
