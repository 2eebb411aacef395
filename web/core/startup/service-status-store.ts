import { create } from 'zustand';

import { setApiBase } from '../api/api-base';
import { probeHealth } from '../api/health';
import { isDesktop, readStatus, watchStatus, type BackendStatus } from '../bridge';

export const STATUS_TICK_MS = 4_000;

// A probe that has not answered by the next tick counts as failed, so a server that hangs closes the
// gate just as one that is gone does.
const PROBE_TIMEOUT_MS = STATUS_TICK_MS;

export interface ServiceStatusState {
  /** The last status record, or null before the first one. */
  status: BackendStatus | null;
  /** The last record's phase was `ready`. */
  ready: boolean;
  /** Start-up polling has begun; set once and never reset. */
  checking: boolean;
  /** The last health probe succeeded. */
  online: boolean;
  refresh: () => Promise<void>;
  /** Starts following the services for the life of the page; later calls do nothing. */
  init: () => Promise<void>;
  setOnline: (online: boolean) => void;
}

/** What browser mode shows in place of the shell's record. */
export function browserStatus(reachable: boolean): BackendStatus {
  return {
    phase: reachable ? 'ready' : 'starting_api',
    message: reachable ? 'Backend reachable' : 'Waiting for the backend on the configured API URL',
    api_base_url: '',
    api_port: 0,
    pg_port: 0,
    data_dir: '',
    backend_dir: '',
    python: '',
    pg_bin: '',
    log_file: '',
    error: null,
    started_at: null,
  };
}

function probe(): Promise<boolean> {
  return probeHealth(AbortSignal.timeout(PROBE_TIMEOUT_MS));
}

export function createServiceStatusStore() {
  return create<ServiceStatusState>()((set, get) => {
    const probeAndStore = async () => {
      const online = await probe();
      set({ online });
    };

    const takeRecord = (record: BackendStatus | null) => {
      if (record !== null && record.api_base_url !== '') setApiBase(record.api_base_url);
      set({ status: record, ready: record?.phase === 'ready' });
    };

    return {
      status: null,
      ready: false,
      checking: false,
      online: false,

      refresh: async () => {
        if (!isDesktop()) {
          const reachable = await probe();
          set({ online: reachable, ready: reachable, status: browserStatus(reachable) });
          return;
        }
        let record: BackendStatus | null;
        try {
          record = await readStatus();
        } catch {
          // The shell could not answer this time; the next tick or status event brings news.
          return;
        }
        takeRecord(record);
        if (get().ready) await probeAndStore();
      },

      init: async () => {
        if (get().checking) return;
        set({ checking: true });
        await get().refresh();
        if (isDesktop()) {
          watchStatus((record) => {
            takeRecord(record);
            if (record.phase === 'ready') void probeAndStore();
          });
        }
        window.setInterval(() => {
          if (get().ready) void probeAndStore();
          else void get().refresh();
        }, STATUS_TICK_MS);
      },

      setOnline: (online) => {
        set({ online });
      },
    };
  });
}

/** The front-end's picture of the local services; in memory only. */
export const useServiceStatusStore = createServiceStatusStore();

/** The routed application shows only while the services are ready and the API server answers. */
export function gateOpen(state: Pick<ServiceStatusState, 'ready' | 'online'>): boolean {
  return state.ready && state.online;
}
