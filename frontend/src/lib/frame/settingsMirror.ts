// Mirrors the page's settings (local storage) into the store file
// settings.json, so they survive the web view's own data. The root layout
// starts it once and draws nothing until it has settled.
import { Store } from '$lib/services/store';

const STORE_FILE = 'settings.json';
const FLUSH_INTERVAL_MS = 10_000;

// The browser's own methods, captured once per page even if this module is
// loaded again (tests), so the extension never wraps itself.
type StorageMethods = { setItem: Storage['setItem']; removeItem: Storage['removeItem'] };
const g = globalThis as typeof globalThis & { __mirelStorageMethods?: StorageMethods };
const original: StorageMethods = (g.__mirelStorageMethods ??= {
  setItem: Storage.prototype.setItem,
  removeItem: Storage.prototype.removeItem,
});

let store: Store | null = null;
// The text the store holds for each key, as far as this page knows: what it
// loaded and what its own calls wrote. The periodic flush sends only the keys
// whose text differs, so it is a single save while nothing changed; a key
// whose call failed, or is still under way, is sent again.
const stored = new Map<string, string>();
const latestCall = new Map<string, number>(); // per key: the number of its last store call
let calls = 0;

function sendSet(s: Store, key: string, value: string): Promise<void> {
  const n = ++calls;
  latestCall.set(key, n);
  stored.delete(key);
  return s.set(key, value).then(() => {
    if (latestCall.get(key) === n) stored.set(key, value);
  });
}

function sendDelete(s: Store, key: string): Promise<unknown> {
  latestCall.set(key, ++calls);
  stored.delete(key);
  return s.delete(key);
}

/**
 * Copies every key of local storage into the store and saves the file; does
 * nothing while no store is open. Rejects when a store call fails.
 */
export function flushSettings(): Promise<void> {
  return flush(false);
}

// `changedOnly`: skips the keys the store holds with the same text.
async function flush(changedOnly: boolean): Promise<void> {
  const s = store;
  if (!s) return;
  // A snapshot of the keys: a key removed during the flush is skipped, never written back.
  const keys: string[] = [];
  for (let i = 0; i < localStorage.length; i++) {
    const k = localStorage.key(i);
    if (k !== null) keys.push(k);
  }
  for (const key of keys) {
    const value = localStorage.getItem(key);
    if (value === null || (changedOnly && stored.get(key) === value)) continue;
    await sendSet(s, key, value);
  }
  await s.save();
}

function dropFailure(e: unknown): void {
  console.error('settings flush failed:', e);
}

function extendLocalStorage(s: Store): void {
  Storage.prototype.setItem = function (this: Storage, key: string, value: string) {
    original.setItem.call(this, key, value);
    if (this === localStorage) sendSet(s, String(key), String(value)).catch(() => {});
  };
  Storage.prototype.removeItem = function (this: Storage, key: string) {
    original.removeItem.call(this, key);
    if (this === localStorage) sendDelete(s, String(key)).catch(() => {});
  };
}

/** Settles (never rejects) once the mirror has started or has given up. */
export async function startSettingsMirror(): Promise<void> {
  try {
    store = await Store.load(STORE_FILE, { autoSave: true });
    const entries = await store.entries();
    for (const [key, value] of entries) {
      if (typeof key !== 'string') continue;
      original.setItem.call(localStorage, key, typeof value === 'string' ? value : JSON.stringify(value));
      // Other JSON types are written back as their text by the first flush.
      if (typeof value === 'string') stored.set(key, value);
    }
    if (entries.length === 0 && localStorage.length > 0) await flushSettings();
    extendLocalStorage(store);
    setInterval(() => void flush(true).catch(dropFailure), FLUSH_INTERVAL_MS);
    window.addEventListener('pagehide', () => void flushSettings().catch(dropFailure));
  } catch (e) {
    console.error('settings file mirror unavailable:', e);
  }
}
