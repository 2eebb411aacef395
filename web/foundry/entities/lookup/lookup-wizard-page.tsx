import { useMutation, useQuery, useQueryClient } from '@tanstack/react-query';
import { useId, useState } from 'react';
import { useNavigate, useSearchParams } from 'react-router-dom';

import { usePageTitle } from '../../../core/layout/page-title';
import { RequirePerm } from '../../../core/permissions/require-perm';
import { ErrorBox, errorMessage, LoadingBox } from '../../../core/ui/boxes';
import { Button } from '../../../core/ui/button';
import { FormRow } from '../../../core/ui/form-row';
import { SingleSelect } from '../../../core/ui/single-select';
import { StepIndicator } from '../../../core/ui/step-indicator';
import { toast } from '../../../core/ui/ui-store';
import { WizardFooter } from '../../../core/ui/wizard-footer';
import { entitiesQuery, entityKeys, entityQuery, type EntitySummary } from '../../api/entities';
import { hierarchyKeys } from '../../api/hierarchy';
import {
  DISPLAY_TYPES,
  createLookup,
  entityLookupsQuery,
  lookupKeys,
  type DisplayType,
} from '../../api/lookups';
import { CantChangeEntity } from '../wizard/entity-wizard-page';
import { EntityChips } from './entity-chips';
import { lookupFieldOptions, replaceWarning, typeMismatch } from './lookup-rules';

import '../wizard/entity-wizard.css';
import './lookup-wizard.css';

const ENTITY_LIST = '/foundry/entities';
const CREATE_RIGHT = 'ENTITY_CREATE';
const STEPS = ['Choose Entities to link', 'Create lookup relation and display type'] as const;

interface Relation {
  sourceField: string | null;
  targetField: string | null;
  displayType: DisplayType;
}

const NO_RELATION: Relation = {
  sourceField: null,
  targetField: null,
  displayType: 'MANY_TO_MANY',
};

function RelationStep({
  source,
  target,
  relation,
  onChange,
}: {
  source: EntitySummary;
  target: EntitySummary;
  relation: Relation;
  onChange: (relation: Relation) => void;
}) {
  const sourceEntity = useQuery(entityQuery(source.id));
  const targetEntity = useQuery(entityQuery(target.id));
  const lookups = useQuery(entityLookupsQuery(source.id));
  const displayGroup = useId();
  const failed = [sourceEntity, targetEntity].find((query) => query.isError);
  if (failed !== undefined) {
    return (
      <ErrorBox
        error={failed.error}
        onRetry={() => {
          void failed.refetch();
        }}
      />
    );
  }
  if (sourceEntity.data === undefined || targetEntity.data === undefined) return <LoadingBox />;

  const column = (columns: typeof sourceEntity.data.columns, id: string | null) =>
    columns.find((entry) => entry.column_id === id);
  const mismatch = typeMismatch(
    column(sourceEntity.data.columns, relation.sourceField),
    column(targetEntity.data.columns, relation.targetField),
  );
  const replacing = replaceWarning(source, target, lookups.data?.lookupData ?? []);

  return (
    <div className="lookup-wizard__relation">
      {replacing !== null && (
        <p className="lookup-wizard__warning" role="status">
          {replacing}
        </p>
      )}
      <FormRow label={`Lookup source reference field ${source.display_name}`} required>
        <SingleSelect
          options={lookupFieldOptions(sourceEntity.data)}
          value={relation.sourceField}
          onChange={(sourceField) => {
            onChange({ ...relation, sourceField });
          }}
        />
      </FormRow>
      <FormRow label={`Lookup target reference field ${target.display_name}`} required>
        <SingleSelect
          options={lookupFieldOptions(targetEntity.data)}
          value={relation.targetField}
          onChange={(targetField) => {
            onChange({ ...relation, targetField });
          }}
        />
      </FormRow>
      {mismatch !== null && (
        <p className="lookup-wizard__warning" role="status">
          {mismatch}
        </p>
      )}
      <fieldset className="lookup-wizard__display">
        <legend>Display type *</legend>
        {DISPLAY_TYPES.map((type) => (
          <label key={type.value}>
            <input
              type="radio"
              name={displayGroup}
              value={type.value}
              checked={relation.displayType === type.value}
              onChange={() => {
                onChange({ ...relation, displayType: type.value });
              }}
            />
            <span>
              <strong>{type.label}</strong>
              <span className="lookup-wizard__note">{type.help}</span>
            </span>
          </label>
        ))}
      </fieldset>
    </div>
  );
}

function LookupWizard({ entities }: { entities: readonly EntitySummary[] }) {
  const navigate = useNavigate();
  const queryClient = useQueryClient();
  const headingId = useId();
  const [params] = useSearchParams();
  const preset = params.get('source');
  const [step, setStep] = useState(0);
  const [sourceId, setSourceId] = useState<string | null>(() =>
    entities.some((entity) => entity.id === preset) ? preset : null,
  );
  const [targetId, setTargetId] = useState<string | null>(null);
  const [relation, setRelation] = useState<Relation>(NO_RELATION);
  const source = entities.find((entity) => entity.id === sourceId);
  const target = entities.find((entity) => entity.id === targetId);

  const save = useMutation({
    mutationFn: ({ from, fields }: { from: EntitySummary; to: EntitySummary; fields: Relation }) =>
      createLookup(from.id, {
        source_field: fields.sourceField ?? '',
        target_field: fields.targetField ?? '',
        relationship_type: fields.displayType,
      }),
    onSuccess: async (answer, { from, to }) => {
      const message = answer.message;
      toast.success(
        'Lookup created',
        message === undefined || message === ''
          ? `${from.display_name} → ${to.display_name}`
          : message,
      );
      await Promise.all(
        [
          entityKeys.all(),
          entityKeys.one(from.id),
          lookupKeys.forEntity(from.id),
          hierarchyKeys.map(),
        ].map((queryKey) => queryClient.invalidateQueries({ queryKey })),
      );
      navigate(ENTITY_LIST);
    },
    onError: (error) => {
      toast.error('Could not create lookup', errorMessage(error));
    },
  });

  const leave = () => {
    navigate(ENTITY_LIST);
  };
  const ready =
    step === 0
      ? source !== undefined && target !== undefined
      : relation.sourceField !== null && relation.targetField !== null;

  return (
    <section className="entity-wizard lookup-wizard" aria-labelledby={headingId}>
      <StepIndicator steps={STEPS} current={step} onStepClick={setStep} />
      <h2 id={headingId}>{STEPS[step]}</h2>
      {step === 0 && (
        <div className="lookup-wizard__sides">
          <EntityChips
            label="Choose an Entity to Link"
            entities={entities}
            value={sourceId}
            taken={targetId}
            onChange={(id) => {
              setSourceId(id);
              setRelation(NO_RELATION);
            }}
          />
          <EntityChips
            label="Select which Entity to Link with"
            entities={entities}
            value={targetId}
            taken={sourceId}
            onChange={(id) => {
              setTargetId(id);
              setRelation((current) => ({ ...current, targetField: null }));
            }}
          />
        </div>
      )}
      {step === 1 && source !== undefined && target !== undefined && (
        <RelationStep source={source} target={target} relation={relation} onChange={setRelation} />
      )}
      <WizardFooter
        extra={
          <Button variant="ghost" onClick={leave}>
            Cancel
          </Button>
        }
        onBack={() => {
          if (step === 0) leave();
          else setStep(0);
        }}
        onNext={() => {
          if (step === 0) setStep(1);
          else if (source !== undefined && target !== undefined) {
            save.mutate({ from: source, to: target, fields: relation });
          }
        }}
        nextLabel={step === 1 ? 'Submit' : 'Next'}
        nextDisabled={!ready}
        loading={save.isPending}
      />
    </section>
  );
}

function LookupWizardLoader() {
  const entities = useQuery(entitiesQuery());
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
  return <LookupWizard entities={entities.data} />;
}

/** Foundry › Entity › Lookup › Add: links a field of one entity to a field of another. */
export function LookupWizardPage() {
  usePageTitle('Entity', ['Foundry', 'Entity', 'Lookup', 'Add']);
  return (
    <RequirePerm perm={CREATE_RIGHT} fallback={<CantChangeEntity code={CREATE_RIGHT} />}>
      <LookupWizardLoader />
    </RequirePerm>
  );
}
