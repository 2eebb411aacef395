import { test as base } from '@playwright/test';

import {
  baseUrl,
  currentServices,
  startApi,
  stopApi,
  type EngineSettings,
  type ServicesState,
} from './local-services';

export interface ApiServer {
  stop(): Promise<void>;
  /** Starts the engine, with `settings` laid over the run's own for this start only. */
  start(settings?: EngineSettings): Promise<void>;
  restart(settings?: EngineSettings): Promise<void>;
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
  // A test that stops the server, or runs it with settings of its own, leaves it running as usual
  // for the next one.
  apiServer: async ({ services }, use) => {
    const server = { running: true, ownSettings: false };
    const start = async (settings: EngineSettings = {}) => {
      await startApi(services, settings);
      server.running = true;
      server.ownSettings = Object.keys(settings).length > 0;
    };
    const stop = async () => {
      await stopApi(services);
      server.running = false;
    };
    await use({
      stop,
      start,
      restart: async (settings) => {
        await stop();
        await start(settings);
      },
    });
    if (server.running && server.ownSettings) await stop();
    if (!server.running) await start();
  },
});

export { expect } from '@playwright/test';
