// The only code that touches the desktop shell's page-side object. Every operation works in a plain
// browser too, where it yields a harmless default, so callers never branch on the mode themselves.
// The desktop half lives in its own chunk, fetched on the first call that finds the shell.
import type * as DesktopBridge from './desktop-bridge';
import type { ShellBridge } from './desktop-bridge';

export const SERVICE_PHASES = [
  'idle',
  'preparing',
  'init_db',
  'starting_postgres',
  'starting_api',
  'migrating',
  'ready',
  'failed',
  'stopped',
] as const;

export type ServicePhase = (typeof SERVICE_PHASES)[number];

/** The local services' status record, field for field as the shell sends it. */
export interface BackendStatus {
  phase: ServicePhase;
  message: string;
  api_base_url: string;
  api_port: number;
  pg_port: number;
  data_dir: string;
  backend_dir: string;
  python: string;
  pg_bin: string;
  log_file: string;
  /** Present only while the phase is `failed`. */
  error: string | null;
  /** Unix seconds of the last change to `ready`. */
  started_at: number | null;
}

export interface BridgeCommands {
  backend_status: { result: BackendStatus | null };
  backend_restart: { result: null };
  backend_log_tail: { args: { lines?: number }; result: string };
  open_data_dir: { result: null };
  app_version: { result: string };
}

export interface BridgeEvents {
  'backend://status': BackendStatus;
  'backend://log': string;
}

export type BridgeCommand = keyof BridgeCommands;
export type BridgeEvent = keyof BridgeEvents;
export type CommandResult<C extends BridgeCommand> = BridgeCommands[C]['result'];
type CommandArgs<C extends BridgeCommand> = BridgeCommands[C] extends { args: infer A }
  ? [args?: A]
  : [];
export type Unsubscribe = () => void;

declare global {
  interface Window {
    __VANTLOCK_BRIDGE__?: unknown;
  }
}

// What each command yields when no shell is there.
const BROWSER_DEFAULTS: { [C in BridgeCommand]: CommandResult<C> } = {
  backend_status: null,
  backend_restart: null,
  backend_log_tail: '',
  open_data_dir: null,
  app_version: 'web-dev',
};

const doNothing: Unsubscribe = () => undefined;

function shellBridge(): ShellBridge | undefined {
  if (typeof window === 'undefined') return undefined;
  const candidate = window.__VANTLOCK_BRIDGE__;
  if (typeof candidate !== 'object' || candidate === null) return undefined;
  const { invoke, listen } = candidate as Partial<Record<keyof ShellBridge, unknown>>;
  if (typeof invoke !== 'function' || typeof listen !== 'function') return undefined;
  return candidate as ShellBridge;
}

/** Desktop mode: the shell's bridge object is on the page. Asked afresh every time, never cached. */
export function isDesktop(): boolean {
  return shellBridge() !== undefined;
}

type DesktopCode = typeof DesktopBridge;

let desktopCode: Promise<DesktopCode> | undefined;

function loadDesktopCode(): Promise<DesktopCode> {
  desktopCode ??= import('./desktop-bridge');
  return desktopCode;
}

/**
 * Runs a shell command. A failed command rejects with the shell's own error text as the message;
 * without a shell the command's browser default is returned.
 */
export async function invoke<C extends BridgeCommand>(
  command: C,
  ...[args]: CommandArgs<C>
): Promise<CommandResult<C>> {
  const bridge = shellBridge();
  if (bridge === undefined) return BROWSER_DEFAULTS[command];
  const desktop = await loadDesktopCode();
  return (await desktop.runCommand(bridge, command, args ?? {})) as CommandResult<C>;
}

/**
 * Subscribes to a shell event; without a shell nothing ever arrives and unsubscribing is a no-op.
 * The subscription takes hold once the desktop code has loaded; unsubscribing before that cancels it.
 */
export function listen<E extends BridgeEvent>(
  event: E,
  handler: (payload: BridgeEvents[E]) => void,
): Unsubscribe {
  const bridge = shellBridge();
  if (bridge === undefined) return doNothing;
  let cancelled = false;
  let stop: Unsubscribe | undefined;
  void loadDesktopCode().then((desktop) => {
    if (cancelled) return;
    stop = desktop.subscribe(bridge, event, (payload) => {
      handler(payload as BridgeEvents[E]);
    });
  });
  return () => {
    cancelled = true;
    stop?.();
    stop = undefined;
  };
}

export function readStatus(): Promise<BackendStatus | null> {
  return invoke('backend_status');
}

export async function restartServices(): Promise<void> {
  await invoke('backend_restart');
}

export function readLogTail(lines = 200): Promise<string> {
  return invoke('backend_log_tail', { lines });
}

export async function openDataFolder(): Promise<void> {
  await invoke('open_data_dir');
}

export function appVersion(): Promise<string> {
  return invoke('app_version');
}

export function watchStatus(handler: (status: BackendStatus) => void): Unsubscribe {
  return listen('backend://status', handler);
}

export function watchLog(handler: (line: string) => void): Unsubscribe {
  return listen('backend://log', handler);
}

/**
 * Opens a web or mail address outside the application: through the system's default handler on the
 * desktop (a failure rejects with the opener's text), in a new browser window otherwise.
 */
export async function openExternal(address: string): Promise<void> {
  if (!isDesktop()) {
    window.open(address, '_blank', 'noopener');
    return;
  }
  const desktop = await loadDesktopCode();
  await desktop.openOutside(address);
}
