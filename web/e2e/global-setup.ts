import { startServices, stopServices } from './support/local-services';

export default async function globalSetup(): Promise<() => Promise<void>> {
  const state = await startServices();
  return () => stopServices(state);
}
