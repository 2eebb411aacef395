import { Navigate, Route, Routes } from 'react-router-dom';

import { ModuleSections, type SectionTab } from '../core/layout/module-sections';
import { SectionPending } from '../core/layout/section-pending';
import { EntityDetailPage } from './entities/detail/entity-detail-page';
import { EntityListPage } from './entities/list/entity-list-page';
import { LookupWizardPage } from './entities/lookup/lookup-wizard-page';
import { EditEntityPage, NewEntityPage } from './entities/wizard/entity-wizard-page';
import { JobPage } from './jobs/job-page';

const TABS: readonly SectionTab[] = [
  { id: 'entities', label: 'Entity' },
  { id: 'timeseries', label: 'Time Series' },
  { id: 'maturity', label: 'Maturity' },
  { id: 'jobs', label: 'Job' },
];

const ENTITIES = '/foundry/entities';

export function FoundryRoutes() {
  return (
    <ModuleSections
      area="foundry"
      label="Foundry"
      base="/foundry"
      tabs={TABS}
      defaultTab="entities"
    >
      <Routes>
        <Route index element={<Navigate to={ENTITIES} replace />} />
        <Route path="entities" element={<EntityListPage />} />
        <Route path="entities/new" element={<NewEntityPage />} />
        <Route path="entities/lookup/new" element={<LookupWizardPage />} />
        <Route path="entities/:id" element={<EntityDetailPage />} />
        <Route path="entities/:id/edit" element={<EditEntityPage />} />
        <Route path="timeseries" element={<SectionPending name="Time series" />} />
        <Route path="timeseries/new" element={<SectionPending name="Time series creation" />} />
        <Route path="timeseries/:id" element={<SectionPending name="Time series detail" />} />
        <Route path="timeseries/:id/edit" element={<SectionPending name="Time series editing" />} />
        <Route path="maturity" element={<SectionPending name="Maturity" />} />
        <Route path="jobs" element={<JobPage />} />
        <Route path="*" element={<Navigate to={ENTITIES} replace />} />
      </Routes>
    </ModuleSections>
  );
}
