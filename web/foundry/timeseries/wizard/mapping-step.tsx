import { useQuery, type UseQueryResult } from '@tanstack/react-query';
import { Plus, Trash2 } from 'lucide-react';

import { ErrorBox, LoadingBox } from '../../../core/ui/boxes';
import { Button } from '../../../core/ui/button';
import { FormRow } from '../../../core/ui/form-row';
import type { PickerOption } from '../../../core/ui/picker-options';
import { SingleSelect } from '../../../core/ui/single-select';
import { entitiesQuery, entityQuery, type Entity, type EntitySummary } from '../../api/entities';
import { entityLabel } from '../../entities/entity-actions';
import { TYPE_LABELS } from '../../entities/wizard/working-column';
import {
  mappingError,
  newPair,
  pairsForEntity,
  preselectFirstPair,
  type PairDraft,
} from './mapping';
import { isEditing, offeredColumns, type SeriesDraft } from './series-draft';

type Update = (update: (draft: SeriesDraft) => SeriesDraft) => void;

const ENTITY_HINT = 'The entity (e.g. accounts) these rows belong to.';
const MAPPING_HINT =
  'Pair an entity field with the file column holding the same value. Add more pairs to match on several keys.';
const EDIT_NOTE =
  "Changing the mapping regenerates this series' facts and cards. It is refused while a scorecard or root analysis is built on the current mapping.";

/**
 * The entities, the chosen entity's fields, and the mapping as a new series starts it: the first
 * entity, and a first row matched on the ID column. `withDefaults` lays that over a draft; it is
 * what the step shows, and what any change on it starts from.
 */
export function useMappingDefaults(draft: SeriesDraft, active: boolean) {
  const entities = useQuery({ ...entitiesQuery(), enabled: active });
  const creating = !isEditing(draft);
  const firstEntity = creating ? (entities.data?.[0]?.id ?? null) : null;
  const entityId = draft.entity ?? firstEntity;
  const entity = useQuery({ ...entityQuery(entityId ?? ''), enabled: active && entityId !== null });
  const fields = entity.data?.columns;

  const withDefaults = (current: SeriesDraft): SeriesDraft => {
    if (!active || isEditing(current)) return current;
    const chosen = current.entity ?? firstEntity;
    if (chosen === null) return current;
    const next = { ...current, entity: chosen };
    if (chosen !== entityId || fields === undefined) return next;
    const pairs = preselectFirstPair(
      next.pairs,
      fields,
      next.roles.id_column,
      offeredColumns(next).map((column) => column.name),
    );
    return pairs === null ? next : { ...next, pairs };
  };
  return { entities, entity, withDefaults };
}

function entityOptions(entities: readonly EntitySummary[]): PickerOption[] {
  return entities.map((entity) => ({
    value: entity.id,
    label: entityLabel(entity),
    hint: entity.display_name,
  }));
}

function fieldOptions(entity: Entity | undefined): PickerOption[] {
  return (entity?.columns ?? []).flatMap((column) =>
    column.column_id === undefined
      ? []
      : [
          {
            value: column.column_id,
            label: column.display_name,
            hint: column.is_primary_key ? 'key' : column.data_type.toLowerCase(),
          },
        ],
  );
}

function PairRow({
  pair,
  index,
  fields,
  columns,
  onChange,
}: {
  pair: PairDraft;
  index: number;
  fields: PickerOption[];
  columns: PickerOption[];
  onChange: Update;
}) {
  const edit = (change: Partial<PairDraft>) => {
    onChange((current) => ({
      ...current,
      pairs: current.pairs.map((other) =>
        other.key === pair.key ? { ...other, ...change } : other,
      ),
    }));
  };
  return (
    <li className="series-mapping__pair">
      <SingleSelect
        label={`Entity field ${index + 1}`}
        placeholder="Select Entities"
        options={fields}
        value={pair.entityColumn === '' ? null : pair.entityColumn}
        onChange={(entityColumn) => {
          edit({ entityColumn: entityColumn ?? '' });
        }}
      />
      <span aria-hidden="true">→</span>
      <SingleSelect
        label={`Series column ${index + 1}`}
        placeholder="Select Columns"
        options={columns}
        value={pair.sourceColumn === '' ? null : pair.sourceColumn}
        onChange={(sourceColumn) => {
          edit({ sourceColumn: sourceColumn ?? '' });
        }}
      />
      {index > 0 && (
        <Button
          size="sm"
          variant="ghost"
          aria-label="Remove mapping"
          title="Remove mapping"
          icon={<Trash2 size={14} />}
          onClick={() => {
            onChange((current) => ({
              ...current,
              pairs: current.pairs.filter((other) => other.key !== pair.key),
            }));
          }}
        />
      )}
    </li>
  );
}

export interface MappingStepProps {
  /** The draft with the mapping's defaults laid over it. */
  draft: SeriesDraft;
  onChange: Update;
  entities: UseQueryResult<EntitySummary[]>;
  entity: UseQueryResult<Entity>;
}

/** Which entity the rows belong to, and on which fields they match. */
export function MappingStep({ draft, onChange, entities, entity }: MappingStepProps) {
  const error = mappingError(draft.entity, draft.pairs);
  const columns = offeredColumns(draft).map((column) => ({
    value: column.name,
    label: column.displayName.trim() === '' ? column.name : column.displayName,
    hint: TYPE_LABELS[column.type],
  }));

  if (entities.isPending) return <LoadingBox />;
  if (entities.isError) {
    return (
      <ErrorBox
        error={entities.error}
        onRetry={() => {
          void entities.refetch();
        }}
      />
    );
  }
  const fields = fieldOptions(entity.data);
  return (
    <div className="entity-wizard__fields">
      <FormRow label="Choose an Entity" required hint={ENTITY_HINT}>
        <SingleSelect
          placeholder="Choose an Entity"
          options={entityOptions(entities.data)}
          value={draft.entity}
          onChange={(picked) => {
            if (picked === null) return;
            onChange((current) =>
              current.entity === picked
                ? current
                : { ...current, entity: picked, pairs: pairsForEntity(current.roles.id_column) },
            );
          }}
        />
      </FormRow>
      <FormRow label="Select Mapping" required hint={MAPPING_HINT}>
        <ol className="series-mapping" aria-label="Mapping">
          {draft.pairs.map((pair, index) => (
            <PairRow
              key={pair.key}
              pair={pair}
              index={index}
              fields={fields}
              columns={columns}
              onChange={onChange}
            />
          ))}
        </ol>
        <Button
          size="sm"
          icon={<Plus size={14} />}
          onClick={() => {
            onChange((current) => ({ ...current, pairs: [...current.pairs, newPair()] }));
          }}
        >
          Add Another Mapping
        </Button>
      </FormRow>
      {isEditing(draft) && <p className="entity-wizard__note">{EDIT_NOTE}</p>}
      {error !== null && (
        <p className="vl-field__error" role="alert">
          {error}
        </p>
      )}
    </div>
  );
}
