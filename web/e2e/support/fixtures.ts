import { test as base } from '@playwright/test';

import { baseUrl, currentServices, startApi, stopApi, type ServicesState } from './local-services';

export interface ApiServer {
  stop(): Promise<void>;
  start(): Promise<void>;
}

interface Fixtures {
  apiServer: ApiServer;
}

interface WorkerFixtures {
  services: ServicesState;
}

export const test = base.extend<Fixtures, WorkerFixtures>({
  services: [
    // eslint-disable-next-line no-empty-pattern -- Playwright reads the fixture's needs from this pattern
    async ({}, use) => {
      await use(await currentServices());
    },
    { scope: 'worker' },
  ],
  baseURL: async ({ services }, use) => {
    await use(baseUrl(services));
  },
  // A test that stops the server leaves it running again for the next one.
  apiServer: async ({ services }, use) => {
    const server = { running: true };
    await use({
      stop: async () => {
        await stopApi(services);
        server.running = false;
      },
      start: async () => {
        await startApi(services);
        server.running = true;
      },
    });
    if (!server.running) await startApi(services);
  },
});

export { expect } from '@playwright/test';
