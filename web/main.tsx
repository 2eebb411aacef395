// Global styles first, so component styles that follow can build on them.
import './assets/fonts.css';
import './core/base.css';

import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';

import { StartPage } from './core/start-page';

const container = document.getElementById('root');
if (container === null) throw new Error('index.html has no #root element');

createRoot(container).render(
  <StrictMode>
    <StartPage />
  </StrictMode>,
);
