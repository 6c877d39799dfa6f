import type { EventHandler, QuorvelShell } from "../shell";

// A scripted stand-in for the native shell in page tests. Each command has a handler that returns
// the reply (or a promise of it); a rejected promise is the command's failure value, passed to the
// page unchanged as the real shell does. Commands without a handler are refused with the shell's
// plain-text "not found" answer. Every call is recorded.

export type CommandHandler = (args: Record<string, unknown>) => unknown;

export interface RecordedCall {
  command: string;
  args: Record<string, unknown>;
}

export interface FakeShell {
  shell: QuorvelShell;
  calls: RecordedCall[];
  /** The calls of one command, oldest first. */
  callsOf(command: string): RecordedCall[];
  /** Replaces (or adds) the handler of one command. */
  handle(command: string, handler: CommandHandler): void;
  /** Delivers an event to the handlers listening to it. */
  emit(event: string, payload: unknown): void;
}

export function createFakeShell(handlers: Record<string, CommandHandler> = {}): FakeShell {
  const table = new Map(Object.entries(handlers));
  const listeners = new Map<string, Set<EventHandler>>();
  const calls: RecordedCall[] = [];
  const shell: QuorvelShell = {
    invoke(command, args = {}) {
      calls.push({ command, args });
      const handler = table.get(command);
      if (!handler) return Promise.reject(`Command ${command} not found`);
      try {
        return Promise.resolve(handler(args));
      } catch (error) {
        return Promise.reject(error);
      }
    },
    listen(event, handler) {
      const set = listeners.get(event) ?? new Set<EventHandler>();
      set.add(handler);
      listeners.set(event, set);
      return Promise.resolve(() => void set.delete(handler));
    },
  };
  return {
    shell,
    calls,
    callsOf: (command) => calls.filter((call) => call.command === command),
    handle: (command, handler) => void table.set(command, handler),
    emit: (event, payload) => listeners.get(event)?.forEach((handler) => handler(payload)),
  };
}

/** Creates a fake shell and installs it as the page's global; remove it with `removeFakeShell`. */
export function installFakeShell(handlers: Record<string, CommandHandler> = {}): FakeShell {
  const fake = createFakeShell(handlers);
  window.__QUORVEL__ = fake.shell;
  return fake;
}

export function removeFakeShell(): void {
  delete window.__QUORVEL__;
}

export interface Deferred<T> {
  promise: Promise<T>;
  resolve(value: T): void;
  reject(reason: unknown): void;
}

/** A promise settled by the test, to hold a command's reply until the test lets it go. */
export function deferred<T = unknown>(): Deferred<T> {
  let resolve!: (value: T) => void;
  let reject!: (reason: unknown) => void;
  const promise = new Promise<T>((res, rej) => {
    resolve = res;
    reject = rej;
  });
  return { promise, resolve, reject };
}
