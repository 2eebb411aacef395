import { useQuery } from '@tanstack/react-query';
import { ArrowLeft } from 'lucide-react';
import { useState, type ReactNode } from 'react';
import { Link, useParams } from 'react-router-dom';

import { formatDate } from '../../../core/format/date';
import { formatCount } from '../../../core/format/number';
import { usePageTitle } from '../../../core/layout/page-title';
import { RequirePerm } from '../../../core/permissions/require-perm';
import { Badge } from '../../../core/ui/badge';
import { ErrorBox, LoadingBox } from '../../../core/ui/boxes';
import { Button } from '../../../core/ui/button';
import { Tabs } from '../../../core/ui/tabs';
import { entityQuery, type Entity } from '../../api/entities';
import { PipelineChip } from '../../pipeline/pipeline-chip';
import { AppendDialog } from '../dialogs/append-dialog';
import { ClearEntityDialog } from '../dialogs/clear-entity-dialog';
import { useExportObject } from '../../object-actions';
import { entityObject } from '../entity-actions';
import { DataPreviewTab } from './data-preview-tab';
import { DependenciesTab } from './dependencies-tab';
import { FieldsTab } from './fields-tab';
import { FindRecordsTab } from './find-records-tab';
import { HierarchyTab } from './hierarchy-tab';
import { LookupsTab } from './lookups-tab';

import '../entity-screens.css';
import './entity-detail.css';

const ENTITY_LIST = '/foundry/entities';
const TYPE_LABELS: Readonly<Record<string, string>> = {
  account: 'Account',
  contact: 'Contact',
  user: 'User',
  custom: 'Custom',
};
const SNAPSHOT_HELP =
  'Snapshots copy the entity into its hidden history series; missed periods are caught up on the next daily run.';

type DetailTab = 'preview' | 'fields' | 'find' | 'lookups' | 'hierarchy' | 'dependencies';

function snapshotLine(entity: Entity): string {
  const last = entity.last_snapshot_on;
  const next = entity.next_snapshot_on;
  const lastText = last === null || last === undefined ? 'none yet' : formatDate(last);
  const nextText = next === null || next === undefined ? '' : ` · next ${formatDate(next)}`;
  return `Last snapshot: ${lastText}${nextText}`;
}

function Header({ entity }: { entity: Entity }) {
  const description = entity.description ?? '';
  const subtitle = [
    description.trim() === '' ? 'No description' : description,
    entity.object_name,
    `${formatCount(entity.row_count)} records`,
    `${formatCount(entity.columns.length)} fields`,
  ].join(' · ');
  return (
    <header className="entity-detail__header">
      <div className="entity-detail__title">
        <h2>{entity.display_name}</h2>
        <Badge tone="accent">{TYPE_LABELS[entity.entity_type] ?? entity.entity_type}</Badge>
        {entity.is_snapshot_enabled && entity.snapshot_frequency !== null && (
          <Badge tone="info">{`snapshot · ${entity.snapshot_frequency.toLowerCase()}`}</Badge>
        )}
        <PipelineChip objectId={entity.id} />
      </div>
      <p className="entity-detail__subtitle">{subtitle}</p>
      {entity.is_snapshot_enabled && (
        <p className="entity-detail__snapshot" title={SNAPSHOT_HELP}>
          {snapshotLine(entity)}
        </p>
      )}
    </header>
  );
}

type OpenDialog = 'append' | 'clear' | null;

function EntityDetail({ entity }: { entity: Entity }) {
  const [tab, setTab] = useState<DetailTab>('preview');
  const [dialog, setDialog] = useState<OpenDialog>(null);
  const exportFile = useExportObject();
  const id = encodeURIComponent(entity.id);
  const close = () => {
    setDialog(null);
  };

  const tabs = [
    { value: 'preview', label: 'Data preview' },
    { value: 'fields', label: 'Fields', count: entity.columns.length },
    { value: 'find', label: 'Find records' },
    { value: 'lookups', label: 'Lookups', count: entity.lookup_count },
    { value: 'hierarchy', label: 'Hierarchy' },
    { value: 'dependencies', label: 'Dependencies' },
  ] as const;
  const panels: Record<DetailTab, ReactNode> = {
    preview: <DataPreviewTab entityId={entity.id} />,
    fields: <FieldsTab entity={entity} />,
    find: <FindRecordsTab entityId={entity.id} columns={entity.columns} />,
    lookups: <LookupsTab entity={entity} />,
    hierarchy: <HierarchyTab entity={entity} />,
    dependencies: <DependenciesTab entityId={entity.id} />,
  };

  return (
    <>
      <Header entity={entity} />
      <div className="entity-detail__actions">
        <RequirePerm perm="ENTITY_EDIT">
          <Button
            onClick={() => {
              setDialog('append');
            }}
          >
            Append data
          </Button>
        </RequirePerm>
        <RequirePerm perm="ENTITY_CREATE">
          <Link
            className="vl-button vl-button--default vl-button--md"
            to={`/foundry/entities/lookup/new?source=${id}`}
          >
            Add lookup
          </Link>
        </RequirePerm>
        <Button
          loading={exportFile.isPending}
          onClick={() => {
            exportFile.mutate(entityObject(entity));
          }}
        >
          Export
        </Button>
        <RequirePerm perm="ENTITY_DELETE">
          <Button
            onClick={() => {
              setDialog('clear');
            }}
          >
            Clear data
          </Button>
        </RequirePerm>
        <RequirePerm perm="ENTITY_EDIT">
          <Link
            className="vl-button vl-button--primary vl-button--md"
            to={`/foundry/entities/${id}/edit`}
          >
            Edit fields
          </Link>
        </RequirePerm>
      </div>
      <Tabs items={tabs} value={tab} onChange={setTab} aria-label="Entity views" />
      <div
        role="tabpanel"
        aria-label={tabs.find((item) => item.value === tab)?.label}
        className="entity-detail__tab"
      >
        {panels[tab]}
      </div>
      {dialog === 'append' && (
        <AppendDialog
          target={{ kind: 'entity', id: entity.id, name: entity.display_name }}
          onClose={close}
        />
      )}
      {dialog === 'clear' && <ClearEntityDialog entity={entity} wording="detail" onClose={close} />}
    </>
  );
}

/** Foundry › Entity › Detail › <name>. */
export function EntityDetailPage() {
  const { id = '' } = useParams();
  const entity = useQuery(entityQuery(id));
  usePageTitle('Entity', ['Foundry', 'Entity', 'Detail', entity.data?.display_name]);

  let body;
  if (entity.isPending) body = <LoadingBox />;
  else if (entity.isError || (entity.data as Entity | null) === null) {
    body = (
      <ErrorBox
        error={entity.isError ? entity.error : 'Entity not found'}
        onRetry={() => {
          void entity.refetch();
        }}
      />
    );
  } else body = <EntityDetail entity={entity.data} />;

  return (
    <section className="entity-detail">
      <Link className="entity-detail__back" to={ENTITY_LIST}>
        <ArrowLeft size={16} aria-hidden="true" />
        Entities
      </Link>
      {body}
    </section>
  );
}
