// Global styles first, so component styles that follow can build on them.
import './assets/fonts.css';
import './core/base.css';

import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';

import { StartPage } from './core/start-page';
import { ToastHost } from './core/ui/toast-host';
import { applyTheme, useUiStore } from './core/ui/ui-store';

// The stored theme goes on the root element before React draws anything, so a dark-theme user never
// sees a light first frame. The CSP allows no inline script in index.html, so this is the earliest
// point at which our code runs.
applyTheme(useUiStore.getState().theme);

const container = document.getElementById('root');
if (container === null) throw new Error('index.html has no #root element');

createRoot(container).render(
  <StrictMode>
    <StartPage />
    <ToastHost />
  </StrictMode>,
);
