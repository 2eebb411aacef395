import type { BackendStatus } from '../core/bridge';

/** A status record as the shell sends it once discovery has resolved everything. */
export function statusRecord(overrides: Partial<BackendStatus> = {}): BackendStatus {
  return {
    phase: 'starting_api',
    message: 'Starting the Vantlock backend',
    api_base_url: 'http://127.0.0.1:8321',
    api_port: 8321,
    pg_port: 54329,
    data_dir: '/home/ana/.local/share/app.vantlock.desktop',
    backend_dir: '/opt/vantlock/server',
    python: '/opt/vantlock/server/.venv/bin/python',
    pg_bin: '/usr/lib/postgresql/15/bin',
    log_file: '/home/ana/.local/share/app.vantlock.desktop/logs/backend.log',
    error: null,
    started_at: null,
    ...overrides,
  };
}
