import os from 'node:os';
import path from 'node:path';

import { defineConfig } from '@playwright/test';

// Debian's Chromium, never a downloaded browser. The wrapper at /usr/bin/chromium reads
// /etc/chromium.d; the flags keep it from reaching out to the network on its own.
const CHROMIUM = '/usr/bin/chromium';
const CHROMIUM_ARGS = [
  '--no-sandbox',
  '--disable-gpu',
  '--disable-background-networking',
  '--disable-component-update',
  '--disable-sync',
  '--no-first-run',
  '--disable-quic',
];

// The runner reads this file first and its workers inherit the variable, so all agree on the folder.
function resultsFolder(): string {
  process.env.VANTLOCK_E2E_RESULTS ??= path.join(
    os.tmpdir(),
    'vantlock-e2e-runs',
    `run-${new Date().toISOString().replace(/[:.]/g, '-')}-${process.pid}`,
  );
  return process.env.VANTLOCK_E2E_RESULTS;
}

export default defineConfig({
  testDir: '.',
  testMatch: '**/*.spec.ts',
  // The run may belong to an unprivileged user who cannot write into the checkout. Each run has a
  // folder of its own: Playwright empties its output folder as it starts, which would pull the
  // traces from under a run already going on the same machine.
  outputDir: resultsFolder(),
  globalSetup: './global-setup.ts',
  workers: 1,
  fullyParallel: false,
  forbidOnly: process.env.CI !== undefined,
  retries: 0,
  timeout: 60_000,
  reporter: [['list']],
  use: {
    browserName: 'chromium',
    launchOptions: { executablePath: CHROMIUM, args: CHROMIUM_ARGS },
    trace: 'retain-on-failure',
  },
  // Every test file shares one server and makes the workspaces it needs, so order does not matter,
  // with one exception: the first start on a machine without any workspace can be seen only before
  // any other test has made one.
  projects: [
    { name: 'fresh-machine', testMatch: 'workspace-creation.spec.ts' },
    {
      name: 'flows',
      testIgnore: 'workspace-creation.spec.ts',
      dependencies: ['fresh-machine'],
    },
  ],
});
