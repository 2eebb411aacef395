import { useMutation, useQuery, useQueryClient } from '@tanstack/react-query';
import { Trash2 } from 'lucide-react';
import { useState } from 'react';
import { Link } from 'react-router-dom';

import { useCanDo } from '../../../core/permissions/permissions';
import { RequirePerm } from '../../../core/permissions/require-perm';
import { ErrorBox, errorMessage, LoadingBox } from '../../../core/ui/boxes';
import { Button } from '../../../core/ui/button';
import { ConfirmDialog } from '../../../core/ui/confirm-dialog';
import { toast } from '../../../core/ui/ui-store';
import { entityKeys, type Entity } from '../../api/entities';
import { hierarchyKeys } from '../../api/hierarchy';
import {
  displayTypeLabel,
  entityLookupsQuery,
  lookupKeys,
  removeLookup,
  type Lookup,
  type LookupField,
} from '../../api/lookups';

function NoLookups({ entityId }: { entityId: string }) {
  return (
    <div className="vl-box vl-box--empty">
      <p className="vl-box__message">
        No lookups yet. Link this entity to another one to enrich cards and 360 views.
      </p>
      <RequirePerm perm="ENTITY_CREATE">
        <div className="vl-box__action">
          <Link
            className="vl-button vl-button--primary vl-button--md"
            to={`/foundry/entities/lookup/new?source=${encodeURIComponent(entityId)}`}
          >
            Add Lookup
          </Link>
        </div>
      </RequirePerm>
    </div>
  );
}

function FieldCell({ field }: { field: LookupField }) {
  return (
    <td>
      <span className="entity-detail__field">{field.displayName}</span>
      <span className="entity-detail__quiet">{field.dataType}</span>
    </td>
  );
}

/** The lookups from this entity: what each links to, over which fields, and how it is shown. */
export function LookupsTab({ entity }: { entity: Entity }) {
  const queryClient = useQueryClient();
  const canRemove = useCanDo('ENTITY_DELETE');
  const lookups = useQuery(entityLookupsQuery(entity.id));
  const [removing, setRemoving] = useState<Lookup | null>(null);
  const remove = useMutation({
    mutationFn: (lookup: Lookup) => removeLookup(entity.id, lookup.id),
    onSuccess: async () => {
      setRemoving(null);
      toast.success('Lookup removed');
      await Promise.all(
        [
          lookupKeys.forEntity(entity.id),
          entityKeys.one(entity.id),
          entityKeys.all(),
          hierarchyKeys.map(),
        ].map((queryKey) => queryClient.invalidateQueries({ queryKey })),
      );
    },
    onError: (error) => {
      toast.error('Could not remove lookup', errorMessage(error));
    },
  });

  if (lookups.isPending) return <LoadingBox />;
  if (lookups.isError) {
    return (
      <ErrorBox
        error={lookups.error}
        onRetry={() => {
          void lookups.refetch();
        }}
      />
    );
  }
  const rows = lookups.data.lookupData;
  if (rows.length === 0) return <NoLookups entityId={entity.id} />;

  return (
    <div className="entity-table__scroll">
      <table className="entity-table">
        <thead>
          <tr>
            <th scope="col">Linked entity</th>
            <th scope="col">Source field</th>
            <th scope="col">Target field</th>
            <th scope="col">Display type</th>
            {canRemove && (
              <th scope="col">
                <span className="vl-visually-hidden">Actions</span>
              </th>
            )}
          </tr>
        </thead>
        <tbody>
          {rows.map((lookup) => (
            <tr key={lookup.id}>
              <td>
                <Link to={`/foundry/entities/${encodeURIComponent(lookup.targetEntityId)}`}>
                  {lookup.targetEntityDisplayName}
                </Link>
              </td>
              <FieldCell field={lookup.sourceField} />
              <FieldCell field={lookup.targetField} />
              <td>{displayTypeLabel(lookup.displayType)}</td>
              {canRemove && (
                <td>
                  <Button
                    size="sm"
                    variant="ghost"
                    icon={<Trash2 size={14} />}
                    aria-label={`Remove lookup to ${lookup.targetEntityDisplayName}`}
                    title="Remove lookup"
                    onClick={() => {
                      setRemoving(lookup);
                    }}
                  />
                </td>
              )}
            </tr>
          ))}
        </tbody>
      </table>
      <ConfirmDialog
        open={removing !== null}
        title="Remove lookup"
        message={`Remove the lookup ${entity.display_name} → ${removing?.targetEntityDisplayName ?? ''}? Cards and 360 views stop pulling fields across it.`}
        confirmLabel="Remove"
        danger
        loading={remove.isPending}
        onCancel={() => {
          setRemoving(null);
        }}
        onConfirm={() => {
          if (removing !== null) remove.mutate(removing);
        }}
      />
    </div>
  );
}
