// The desktop half of the bridge. It is imported only once the shell's object has been seen on the
// page, so a run in a plain browser never downloads it.

export interface ShellBridge {
  invoke(command: string, args: object): Promise<unknown>;
  listen(event: string, handler: (payload: unknown) => void): () => void;
}

interface MessageChannel {
  postMessage(message: unknown): unknown;
}

declare global {
  interface Window {
    webkit?: { messageHandlers?: Record<string, MessageChannel | undefined> };
  }
}

// The channel the shell's link interception posts to; it hands the address to the system's opener.
const OPENER_CHANNEL = 'vantlock_open';

export function runCommand(bridge: ShellBridge, command: string, args: object): Promise<unknown> {
  return bridge.invoke(command, args);
}

export function subscribe(
  bridge: ShellBridge,
  event: string,
  handler: (payload: unknown) => void,
): () => void {
  return bridge.listen(event, handler);
}

/**
 * Hands an address to the system's default handler; rejects with the opener's own text when it
 * cannot. Where the opener channel is missing, a new-window request does the same, unreported: the
 * window never opens a second window and passes such requests on.
 */
export async function openOutside(address: string): Promise<void> {
  const channel = window.webkit?.messageHandlers?.[OPENER_CHANNEL];
  if (channel !== undefined && typeof channel.postMessage === 'function') {
    await channel.postMessage(address);
    return;
  }
  window.open(address, '_blank', 'noopener');
}
