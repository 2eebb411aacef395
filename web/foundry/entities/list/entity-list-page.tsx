import { useQuery } from '@tanstack/react-query';
import { Link2, Plus } from 'lucide-react';
import { useState } from 'react';
import { Link } from 'react-router-dom';

import { usePageTitle } from '../../../core/layout/page-title';
import { RequirePerm } from '../../../core/permissions/require-perm';
import { EmptyState, ErrorBox, LoadingBox } from '../../../core/ui/boxes';
import { Button } from '../../../core/ui/button';
import { SearchBox } from '../../../core/ui/search-box';
import { entitiesQuery, type EntitySummary } from '../../api/entities';
import { SyncScheduleDialog } from '../../pipeline/sync-schedule';
import { WatchDialog } from '../../pipeline/watch-dialog';
import { SampleDataPanel } from '../../sample-data/sample-data-panel';
import { SampleDataStrip } from '../../sample-data/sample-data-strip';
import { useSampleData } from '../../sample-data/use-sample-data';
import { StartTraining } from '../../training/start-training';
import { TrainingBadge, TrainingPanel } from '../../training/training-status';
import { AppendDialog } from '../dialogs/append-dialog';
import { ClearEntityDialog } from '../dialogs/clear-entity-dialog';
import { useDeleteEntity } from '../dialogs/delete-entity';
import { EntityPreviewDialog } from '../dialogs/preview-dialog';
import { entityLabel } from '../entity-actions';
import { EntityRow, type RowDialog } from './entity-row';
import { matchesSearch } from './entity-search';

import '../entity-screens.css';
import './entity-list.css';

const CREATE_RIGHT = 'ENTITY_CREATE';
const NEW_ENTITY = '/foundry/entities/new';
const NEW_LOOKUP = '/foundry/entities/lookup/new';

function CreateEntityLink() {
  return (
    <RequirePerm perm={CREATE_RIGHT}>
      <Link className="vl-button vl-button--primary vl-button--md" to={NEW_ENTITY}>
        <Plus size={16} aria-hidden="true" />
        Create Entity
      </Link>
    </RequirePerm>
  );
}

/** A lookup joins two entities, so there is nothing to link until a second one exists. */
function AddLookup({ entityCount }: { entityCount: number }) {
  if (entityCount < 2) {
    const why = 'Create a second entity to link';
    return (
      <span title={why}>
        <Button icon={<Link2 size={16} />} disabled>
          Add Lookup
        </Button>
      </span>
    );
  }
  return (
    <Link className="vl-button vl-button--default vl-button--md" to={NEW_LOOKUP}>
      <Link2 size={16} aria-hidden="true" />
      Add Lookup
    </Link>
  );
}

type OpenDialog = { dialog: Exclude<RowDialog, 'delete'>; entity: EntitySummary } | null;

function RowDialogs({ open, onClose }: { open: OpenDialog; onClose: () => void }) {
  if (open === null) return null;
  const { dialog, entity } = open;
  switch (dialog) {
    case 'append':
      return (
        <AppendDialog
          target={{ kind: 'entity', id: entity.id, name: entity.display_name }}
          onClose={onClose}
        />
      );
    case 'clear':
      return <ClearEntityDialog entity={entity} wording="list" onClose={onClose} />;
    case 'preview':
      return (
        <EntityPreviewDialog entityId={entity.id} title={entityLabel(entity)} onClose={onClose} />
      );
    case 'sync-schedule':
      return (
        <SyncScheduleDialog
          kind="entity"
          id={entity.id}
          name={entityLabel(entity)}
          sourceType={entity.source.type}
          onClose={onClose}
        />
      );
    case 'watch':
      return (
        <WatchDialog kind="entity" id={entity.id} name={entityLabel(entity)} onClose={onClose} />
      );
  }
}

/** Foundry › Entity › List. */
export function EntityListPage() {
  usePageTitle('Entity', ['Foundry', 'Entity', 'List']);
  const list = useQuery(entitiesQuery());
  const [search, setSearch] = useState('');
  const [expanded, setExpanded] = useState<ReadonlySet<string>>(new Set());
  const [open, setOpen] = useState<OpenDialog>(null);
  const deletion = useDeleteEntity();
  const sample = useSampleData();

  const toggle = (id: string) => {
    setExpanded((was) => {
      const next = new Set(was);
      if (!next.delete(id)) next.add(id);
      return next;
    });
  };

  let body;
  if (list.isPending) body = <LoadingBox />;
  else if (list.isError) {
    body = (
      <ErrorBox
        error={list.error}
        onRetry={() => {
          void list.refetch();
        }}
      />
    );
  } else {
    const shown = list.data.filter((entity) => matchesSearch(entity, search));
    const none = list.data.length === 0;
    body =
      shown.length === 0 ? (
        <>
          <EmptyState
            title={none ? 'No entities yet' : 'No entities match your search'}
            message="Upload a CSV of accounts or contacts (or pull one from a connector), map the columns and tag the key fields."
            action={<CreateEntityLink />}
          />
          {none && <SampleDataPanel sample={sample} />}
        </>
      ) : (
        <ul className="entity-list" aria-label="Entities">
          {shown.map((entity) => (
            <EntityRow
              key={entity.id}
              entity={entity}
              expanded={expanded.has(entity.id)}
              onToggle={() => {
                toggle(entity.id);
              }}
              checking={deletion.checking === entity.id}
              onOpen={(dialog) => {
                if (dialog === 'delete') deletion.start(entity);
                else setOpen({ dialog, entity });
              }}
            />
          ))}
        </ul>
      );
  }

  return (
    <section className="entity-list-page">
      <div className="entity-list-page__toolbar" role="group" aria-label="Entity tools">
        <SearchBox value={search} onChange={setSearch} label="Search entities" />
        <TrainingBadge />
        <div className="entity-list-page__actions">
          <RequirePerm perm={CREATE_RIGHT}>
            <AddLookup entityCount={list.data?.length ?? 0} />
          </RequirePerm>
          <StartTraining entityCount={list.data?.length ?? 0} />
          <CreateEntityLink />
        </div>
      </div>
      <TrainingPanel />
      <SampleDataStrip sample={sample} hasEntities={(list.data?.length ?? 0) > 0} />
      {body}
      <RowDialogs
        open={open}
        onClose={() => {
          setOpen(null);
        }}
      />
      {deletion.dialogs}
    </section>
  );
}
