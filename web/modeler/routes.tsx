import { Navigate, Route, Routes } from 'react-router-dom';

import { ModuleSections, type SectionTab } from '../core/layout/module-sections';
import { SectionPending } from '../core/layout/section-pending';

const TABS: readonly SectionTab[] = [
  { id: 'root-analysis', label: 'Root Analysis' },
  { id: 'scorecard', label: 'Scorecard' },
  { id: 'relevancy', label: 'Relevancy' },
  { id: 'event-impact', label: 'Event Impact' },
];

const ROOT_ANALYSIS = '/modeler/root-analysis';

export function ModelerRoutes() {
  return (
    <ModuleSections
      area="modeller"
      label="Modeller"
      base="/modeler"
      tabs={TABS}
      defaultTab="root-analysis"
    >
      <Routes>
        <Route index element={<Navigate to={ROOT_ANALYSIS} replace />} />
        <Route path="root-analysis" element={<SectionPending name="Root analysis" />} />
        <Route
          path="root-analysis/new"
          element={<SectionPending name="Root analysis creation" />}
        />
        <Route path="root-analysis/:id" element={<SectionPending name="Root analysis detail" />} />
        <Route
          path="root-analysis/:id/edit"
          element={<SectionPending name="Root analysis editing" />}
        />
        <Route path="scorecard" element={<SectionPending name="Scorecards" />} />
        <Route path="scorecard/new" element={<SectionPending name="Scorecard builder" />} />
        <Route path="scorecard/:id" element={<SectionPending name="Scorecard detail" />} />
        <Route path="scorecard/:id/edit" element={<SectionPending name="Scorecard builder" />} />
        <Route path="relevancy" element={<SectionPending name="Relevancy" />} />
        <Route path="event-impact" element={<SectionPending name="Event impact" />} />
        <Route path="*" element={<Navigate to={ROOT_ANALYSIS} replace />} />
      </Routes>
    </ModuleSections>
  );
}
