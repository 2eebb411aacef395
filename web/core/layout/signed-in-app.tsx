import { lazy, Suspense, useEffect } from 'react';
import { Navigate, Route, Routes, useLocation } from 'react-router-dom';

import { AppFooter } from './app-footer';
import { lazyScreen, ModuleLoading } from './lazy-screen';
import { ModuleRail } from './module-rail';
import { useShownHeading } from './page-title';
import { QuietBoundary } from './quiet-boundary';
import { ScreenErrorBoundary } from './screen-error-boundary';
import { useLayoutShortcuts } from './shortcuts';
import { TopBar } from './top-bar';

import './layout.css';

export const LANDING_ADDRESS = '/home/focus';

// Each module is its own chunk, fetched when its address is first visited.
const HomeModule = lazyScreen(() => import('../../home/routes').then((m) => m.HomeRoutes));
const InsightsModule = lazyScreen(() =>
  import('../../insights/routes').then((m) => m.InsightsRoutes),
);
const FoundryModule = lazyScreen(() => import('../../foundry/routes').then((m) => m.FoundryRoutes));
const View360Module = lazyScreen(() => import('../../view360/routes').then((m) => m.View360Routes));
const ModelerModule = lazyScreen(() => import('../../modeler/routes').then((m) => m.ModelerRoutes));
const ManageModule = lazyScreen(() => import('../../manage/routes').then((m) => m.ManageRoutes));
const CampaignsModule = lazyScreen(() =>
  import('../../campaigns/routes').then((m) => m.CampaignsRoutes),
);
const OutboxScreen = lazyScreen(() =>
  import('../../campaigns/outbox/outbox-page').then((m) => m.OutboxPage),
);
const ProfileScreen = lazyScreen(() =>
  import('../profile/profile-page').then((m) => m.ProfilePage),
);
const SystemScreen = lazyScreen(() => import('../system/system-page').then((m) => m.SystemPage));

const DataVersionWatcher = lazy(() =>
  import('../api/data-version').then((m) => ({ default: m.DataVersionWatcher })),
);

function WindowTitle({ title }: { title: string }) {
  useEffect(() => {
    document.title = `${title} · Vantlock`;
  }, [title]);
  return null;
}

/** The signed-in layout: module rail, top bar, the routed screen and the footer. */
export function SignedInApp() {
  useLayoutShortcuts();
  const location = useLocation();
  const heading = useShownHeading(location.pathname);

  return (
    <div className="app-layout">
      <WindowTitle title={heading.title} />
      <ModuleRail />
      <div className="app-layout__main">
        <TopBar heading={heading} />
        {/* Invisible helpers, mounted once, loaded lazily and without a loading indicator. The alert
            compare host joins the data-version watcher here. */}
        <QuietBoundary name="Data-version watcher">
          <Suspense fallback={null}>
            <DataVersionWatcher />
          </Suspense>
        </QuietBoundary>
        <main className="app-layout__screen">
          <ScreenErrorBoundary resetKey={location.pathname + location.search}>
            <Suspense fallback={<ModuleLoading />}>
              <Routes>
                <Route index element={<Navigate to={LANDING_ADDRESS} replace />} />
                <Route path="home/*" element={<HomeModule />} />
                <Route path="insights/*" element={<InsightsModule />} />
                <Route path="foundry/*" element={<FoundryModule />} />
                <Route path="view360/*" element={<View360Module />} />
                <Route path="modeler/*" element={<ModelerModule />} />
                <Route path="manage/*" element={<ManageModule />} />
                <Route path="campaigns/*" element={<CampaignsModule />} />
                <Route path="profile" element={<ProfileScreen />} />
                <Route path="outbox" element={<OutboxScreen />} />
                <Route path="system" element={<SystemScreen />} />
                <Route path="*" element={<Navigate to={LANDING_ADDRESS} replace />} />
              </Routes>
            </Suspense>
          </ScreenErrorBoundary>
        </main>
        <AppFooter />
      </div>
    </div>
  );
}
