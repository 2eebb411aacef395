// Global styles first, so component styles that follow can build on them.
import './assets/fonts.css';
import './core/base.css';

import { QueryClientProvider } from '@tanstack/react-query';
import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import { HashRouter } from 'react-router-dom';

import { createQueryClient } from './core/api/query-client';
import { AppRoutes } from './core/app-routes';
import { StartupGate } from './core/startup/startup-gate';
import { ToastHost } from './core/ui/toast-host';
import { applyTheme, useUiStore } from './core/ui/ui-store';

// The stored theme goes on the root element before React draws anything, so a dark-theme user never
// sees a light first frame. The CSP allows no inline script in index.html, so this is the earliest
// point at which our code runs.
applyTheme(useUiStore.getState().theme);

function RoutedApp() {
  return (
    <HashRouter future={{ v7_startTransition: true, v7_relativeSplatPath: true }}>
      <AppRoutes />
    </HashRouter>
  );
}

const queryClient = createQueryClient();

const container = document.getElementById('root');
if (container === null) throw new Error('index.html has no #root element');

createRoot(container).render(
  <StrictMode>
    <QueryClientProvider client={queryClient}>
      <StartupGate>
        <RoutedApp />
      </StartupGate>
      <ToastHost />
    </QueryClientProvider>
  </StrictMode>,
);
