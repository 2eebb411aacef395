import { getApiBase } from './api-base';

export const HEALTH_PATH = '/ze-vuv/health';

/** True when the API server answers its health address with a 2xx; false on anything else. */
export async function probeHealth(signal?: AbortSignal): Promise<boolean> {
  try {
    const response = await fetch(
      getApiBase() + HEALTH_PATH,
      signal === undefined ? {} : { signal },
    );
    return response.ok;
  } catch {
    return false;
  }
}
