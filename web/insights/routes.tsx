import { Navigate, Route, Routes } from 'react-router-dom';

import { ModuleSections, type SectionTab } from '../core/layout/module-sections';
import { SectionPending } from '../core/layout/section-pending';

const TABS: readonly SectionTab[] = [
  { id: 'cards', label: 'All Cards' },
  { id: 'boards', label: 'All Boards' },
  { id: 'cohorts', label: 'All Cohorts', alsoActiveOn: ['priority-matrix'] },
  { id: 'archived', label: 'Archived Cards' },
];

const CARDS = '/insights/cards';

export function InsightsRoutes() {
  return (
    <ModuleSections area="insights" label="Insights" base="/insights" tabs={TABS}>
      <Routes>
        <Route index element={<Navigate to={CARDS} replace />} />
        <Route path="cards" element={<SectionPending name="All Cards" />} />
        <Route path="boards" element={<SectionPending name="All Boards" />} />
        <Route path="boards/main" element={<Navigate to={CARDS} replace />} />
        <Route path="boards/:id" element={<SectionPending name="Board" />} />
        <Route path="favorites" element={<SectionPending name="Favourite Cards" />} />
        <Route path="archived" element={<SectionPending name="Archived Cards" />} />
        <Route path="cohorts" element={<SectionPending name="Cohorts" />} />
        <Route path="cohorts/compare" element={<SectionPending name="Cohort comparison" />} />
        <Route path="cohorts/:id" element={<SectionPending name="Cohort" />} />
        <Route path="priority-matrix" element={<SectionPending name="Priority matrix" />} />
        <Route path="priority-matrix/:id" element={<SectionPending name="Priority matrix" />} />
        <Route path="*" element={<Navigate to={CARDS} replace />} />
      </Routes>
    </ModuleSections>
  );
}
