// A stand-in for the shell's page-side bridge object, close to the real one where it matters: every
// value crosses as JSON, a failing command rejects with an Error carrying exactly its text, and
// listeners can be removed.

type Handler = (payload: unknown) => void;
type Answer = (args: Record<string, unknown>) => unknown;

export interface FakeBridge {
  /** Every command run so far, with the arguments as the shell received them. */
  readonly calls: { command: string; args: Record<string, unknown> }[];
  /** Sets what a command yields; throwing from `answer` makes the command fail with that text. */
  answer(command: string, answer: Answer): void;
  emit(event: string, payload: unknown): void;
  listenerCount(event: string): number;
  remove(): void;
}

export function installFakeBridge(answers: Record<string, Answer> = {}): FakeBridge {
  const table = new Map(Object.entries(answers));
  const listeners = new Map<string, Set<Handler>>();
  const calls: FakeBridge['calls'] = [];
  const viaJson = (value: unknown): unknown =>
    value === undefined ? null : JSON.parse(JSON.stringify(value));

  window.__VANTLOCK_BRIDGE__ = {
    invoke(command: string, args: unknown): Promise<unknown> {
      const received = viaJson(args) as Record<string, unknown>;
      calls.push({ command, args: received });
      const answer = table.get(command);
      if (answer === undefined) return Promise.reject(new Error(`unknown command ${command}`));
      try {
        return Promise.resolve(viaJson(answer(received)));
      } catch (error) {
        return Promise.reject(new Error(error instanceof Error ? error.message : String(error)));
      }
    },
    listen(event: string, handler: Handler): () => void {
      const set = listeners.get(event) ?? new Set<Handler>();
      listeners.set(event, set);
      set.add(handler);
      return () => {
        set.delete(handler);
      };
    },
  };

  return {
    calls,
    answer(command, answer) {
      table.set(command, answer);
    },
    emit(event, payload) {
      for (const handler of [...(listeners.get(event) ?? [])]) handler(viaJson(payload));
    },
    listenerCount(event) {
      return listeners.get(event)?.size ?? 0;
    },
    remove() {
      delete window.__VANTLOCK_BRIDGE__;
    },
  };
}
