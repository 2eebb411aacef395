import { Navigate, Route, Routes } from 'react-router-dom';

import { ModuleSections, type SectionTab } from '../core/layout/module-sections';
import { SectionPending } from '../core/layout/section-pending';
import { EntityDetailPage } from './entities/detail/entity-detail-page';
import { EntityListPage } from './entities/list/entity-list-page';
import { LookupWizardPage } from './entities/lookup/lookup-wizard-page';
import { EditEntityPage, NewEntityPage } from './entities/wizard/entity-wizard-page';
import { JobPage } from './jobs/job-page';
import { SeriesDetailPage } from './timeseries/detail/series-detail-page';
import { SeriesListPage } from './timeseries/list/series-list-page';
import { EditSeriesPage, NewSeriesPage } from './timeseries/wizard/series-wizard-page';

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
        <Route path="timeseries" element={<SeriesListPage />} />
        <Route path="timeseries/new" element={<NewSeriesPage />} />
        <Route path="timeseries/:id" element={<SeriesDetailPage />} />
        <Route path="timeseries/:id/edit" element={<EditSeriesPage />} />
        <Route path="maturity" element={<SectionPending name="Maturity" />} />
        <Route path="jobs" element={<JobPage />} />
        <Route path="*" element={<Navigate to={ENTITIES} replace />} />
      </Routes>
    </ModuleSections>
  );
}
