import { useMutation, useQueryClient } from '@tanstack/react-query';
import { useId } from 'react';

import { formatCount } from '../../../core/format/number';
import { useCanDo } from '../../../core/permissions/permissions';
import { RequirePerm } from '../../../core/permissions/require-perm';
import { errorMessage } from '../../../core/ui/boxes';
import { Button } from '../../../core/ui/button';
import { Switch } from '../../../core/ui/switch';
import { toast } from '../../../core/ui/ui-store';
import {
  hierarchyKeys,
  rebuildOwnerMap,
  setOwnerInheritance,
  type HierarchyEdge,
  type HierarchyMap,
  type HierarchyNode,
} from '../../api/hierarchy';
import { reloadSoon } from './reload-soon';

function ownerText(node: HierarchyNode | undefined, names: Map<string, string>): string {
  const owner = node?.owner;
  if (owner === null || owner === undefined) {
    return 'No owner: this object has no owner column and no lookup passes owners down to it.';
  }
  if ('columns' in owner) return `Owners come from its own columns: ${owner.columns.join(', ')}`;
  const parent = names.get(owner.inherited_from) ?? owner.inherited_from;
  return `Inherited from ${parent} · ${formatCount(owner.records)} records mapped`;
}

function InheritSwitch({ edge, childName }: { edge: HierarchyEdge; childName: string }) {
  const queryClient = useQueryClient();
  const change = useMutation({
    mutationFn: (inherit: boolean) => setOwnerInheritance(edge.id, inherit),
    onSuccess: async (answer) => {
      if (answer.inherit_owner) {
        if (answer.inherits) {
          toast.success(
            'Owners flow down this lookup',
            'Owner map is being rebuilt (Foundry → Job).',
          );
        } else toast.success('Owners flow down this lookup');
      } else toast.success('Owner inheritance off');
      await queryClient.invalidateQueries({ queryKey: hierarchyKeys.map() });
    },
    onError: (error) => {
      toast.error('Could not change owner inheritance', errorMessage(error));
    },
  });
  const on = change.isPending ? change.variables : edge.inherit_owner;
  return (
    <Switch
      checked={on}
      label={on ? 'Inherit owner' : 'Off'}
      aria-label={`Owners flow to ${childName}`}
      disabled={change.isPending}
      onChange={(inherit) => {
        change.mutate(inherit);
      }}
    />
  );
}

/** Where the entity's record owners come from, and the lookups that pass owners down. */
export function RecordOwners({ entityId, map }: { entityId: string; map: HierarchyMap }) {
  const queryClient = useQueryClient();
  const headingId = useId();
  const canEdit = useCanDo('ENTITY_EDIT');
  const names = new Map(map.nodes.map((node) => [node.id, node.name]));
  const node = map.nodes.find((entry) => entry.id === entityId);
  const inherited =
    node?.owner !== null && node?.owner !== undefined && 'inherited_from' in node.owner;
  const edges = map.edges.filter(
    (edge) => edge.kind === 'entity' && (edge.parent === entityId || edge.child === entityId),
  );
  const rebuild = useMutation({
    mutationFn: () => rebuildOwnerMap(entityId),
    onSuccess: () => {
      toast.success('Owner map rebuild queued', 'Foundry → Job shows the result.');
      reloadSoon(queryClient, hierarchyKeys.map());
    },
    onError: (error) => {
      toast.error('Could not queue the owner map', errorMessage(error));
    },
  });

  return (
    <section className="entity-detail__panel" aria-labelledby={headingId}>
      <h3 id={headingId}>Record owners</h3>
      <p className="entity-detail__quiet">
        Scoped cards and lists show each person the records they own. Objects without an owner
        column inherit it from their parent record through a lookup.
      </p>
      <div className="hierarchy__owner">
        <p>{ownerText(node, names)}</p>
        {inherited && (
          <RequirePerm perm="ENTITY_EDIT">
            <Button
              size="sm"
              loading={rebuild.isPending}
              onClick={() => {
                rebuild.mutate();
              }}
            >
              Rebuild owner map
            </Button>
          </RequirePerm>
        )}
      </div>
      {edges.length > 0 && (
        <div className="entity-table__scroll">
          <table className="entity-table" aria-label="Lookups passing owners">
            <thead>
              <tr>
                <th scope="col">Parent</th>
                <th scope="col">Child</th>
                <th scope="col">Key</th>
                <th scope="col">Owners flow to the child</th>
              </tr>
            </thead>
            <tbody>
              {edges.map((edge) => {
                const childName = names.get(edge.child) ?? edge.child;
                return (
                  <tr key={edge.id}>
                    <td>{names.get(edge.parent) ?? edge.parent}</td>
                    <td>{childName}</td>
                    <td>{`${edge.parent_key} → ${edge.child_key}`}</td>
                    <td>
                      {canEdit ? (
                        <InheritSwitch edge={edge} childName={childName} />
                      ) : edge.inherit_owner ? (
                        'Yes'
                      ) : (
                        'No'
                      )}
                    </td>
                  </tr>
                );
              })}
            </tbody>
          </table>
        </div>
      )}
    </section>
  );
}
