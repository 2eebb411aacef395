import { useEffect, type ReactNode } from 'react';

import { gateOpen, useServiceStatusStore } from './service-status-store';
import { StartupScreen } from './startup-screen';

/**
 * Shows its children only while the local services are ready and the API server answers; otherwise
 * the start-up screen. It closes again whenever a probe fails; the route stays in the address, so
 * the same screen comes back, built afresh, when it reopens.
 */
export function StartupGate({ children }: { children: ReactNode }) {
  const open = useServiceStatusStore(gateOpen);
  const init = useServiceStatusStore((state) => state.init);

  useEffect(() => {
    void init();
  }, [init]);

  return open ? children : <StartupScreen />;
}
