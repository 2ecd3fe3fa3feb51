// A stand-in for `window.__MIREL__` in Vitest: records every call, answers
// from per-command handlers, and delivers events to listeners.
//
//   const bridge = installFakeBridge({ get_version: () => '0.1.26' });
//   bridge.handle('plugin:fs|read_file', ({ path }) => ...);
//   bridge.emit('download-progress', payload);
//   expect(bridge.calls).toContainEqual({ name: 'get_version', args: {} });
//
// A handler that throws a string makes the call reject with that string, as
// the real bridge does; a command without a handler rejects "Command {} not found".
import type { EventHandler, MirelBridge } from '$lib/bridge';
import { createMemoryStore, type MemoryStore } from './memoryStore';

export type Handler = (args: Record<string, any>) => unknown | Promise<unknown>;

export interface FakeBridge extends MirelBridge {
  calls: { name: string; args: Record<string, any> }[];
  handle(name: string, handler: Handler): void;
  emit(event: string, payload: unknown): void;
  listenerCount(event: string): number;
  store: MemoryStore;
  uninstall(): void;
}

export function installFakeBridge(handlers: Record<string, Handler> = {}): FakeBridge {
  const table = new Map<string, Handler>(Object.entries(handlers));
  const listeners = new Map<string, Set<EventHandler<any>>>();
  const store = createMemoryStore();
  const bridge: FakeBridge = {
    calls: [],
    store,
    handle(name, handler) {
      table.set(name, handler);
    },
    async invoke(name, args = {}) {
      bridge.calls.push({ name, args });
      const handler = table.get(name) ?? (name.startsWith('plugin:store|') ? store.handler(name) : undefined);
      if (!handler) throw `Command ${name} not found`;
      return await handler(args);
    },
    async listen(event, handler) {
      if (!listeners.has(event)) listeners.set(event, new Set());
      listeners.get(event)!.add(handler);
      return () => listeners.get(event)?.delete(handler);
    },
    emit(event, payload) {
      for (const h of [...(listeners.get(event) ?? [])]) h({ event, payload });
    },
    listenerCount(event) {
      return listeners.get(event)?.size ?? 0;
    },
    uninstall() {
      if (window.__MIREL__ === bridge) delete window.__MIREL__;
    },
  };
  window.__MIREL__ = bridge;
  return bridge;
}
