// An in-memory `store` service for the fake bridge: files by name, each an
// ordered map; `saved` holds what the last save wrote, per file.
import type { Handler } from './fakeBridge';

export interface MemoryStore {
  files: Map<string, Map<string, unknown>>;
  saved: Map<string, Record<string, unknown>>;
  /** Makes the next calls of one store command reject with `error`. */
  failNext(command: string, error: string, times?: number): void;
  /** Makes `load` reject until cleared. */
  unavailable: string | null;
  handler(name: string): Handler | undefined;
}

export function createMemoryStore(initial: Record<string, Record<string, unknown>> = {}): MemoryStore {
  const files = new Map<string, Map<string, unknown>>();
  for (const [name, entries] of Object.entries(initial)) files.set(name, new Map(Object.entries(entries)));
  const rids = new Map<number, string>();
  const failures = new Map<string, { error: string; times: number }>();
  let nextRid = 1;

  const file = (rid: number) => {
    const name = rids.get(rid);
    if (name === undefined) throw `store ${rid} is not open`;
    if (!files.has(name)) files.set(name, new Map());
    return { name, map: files.get(name)! };
  };

  const commands: Record<string, Handler> = {
    load: ({ path }) => {
      if (mem.unavailable) throw mem.unavailable;
      for (const [rid, name] of rids) if (name === path) return rid;
      const rid = nextRid++;
      rids.set(rid, path);
      if (!files.has(path)) files.set(path, new Map());
      return rid;
    },
    set: ({ rid, key, value }) => void file(rid).map.set(key, value),
    get: ({ rid, key }) => {
      const m = file(rid).map;
      return [m.has(key) ? m.get(key) : null, m.has(key)];
    },
    has: ({ rid, key }) => file(rid).map.has(key),
    delete: ({ rid, key }) => file(rid).map.delete(key),
    entries: ({ rid }) => [...file(rid).map.entries()],
    keys: ({ rid }) => [...file(rid).map.keys()],
    save: ({ rid }) => {
      const { name, map } = file(rid);
      mem.saved.set(name, Object.fromEntries(map));
    },
  };

  const mem: MemoryStore = {
    files,
    saved: new Map(),
    unavailable: null,
    failNext(command, error, times = 1) {
      failures.set(command, { error, times });
    },
    handler(name) {
      const command = name.slice('plugin:store|'.length);
      const h = commands[command];
      if (!h) return undefined;
      return (args) => {
        const f = failures.get(command);
        if (f && f.times > 0) {
          f.times -= 1;
          throw f.error;
        }
        return h(args);
      };
    },
  };
  return mem;
}
