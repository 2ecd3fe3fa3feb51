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

/**
 * Copies every key of local storage into the store and saves the file; does
 * nothing while no store is open. Rejects when a store call fails.
 */
export async function flushSettings(): Promise<void> {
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
    if (value === null) continue;
    await s.set(key, value);
  }
  await s.save();
}

function dropFailure(e: unknown): void {
  console.error('settings flush failed:', e);
}

function extendLocalStorage(s: Store): void {
  Storage.prototype.setItem = function (this: Storage, key: string, value: string) {
    original.setItem.call(this, key, value);
    if (this === localStorage) s.set(String(key), String(value)).catch(() => {});
  };
  Storage.prototype.removeItem = function (this: Storage, key: string) {
    original.removeItem.call(this, key);
    if (this === localStorage) s.delete(String(key)).catch(() => {});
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
    }
    if (entries.length === 0 && localStorage.length > 0) await flushSettings();
    extendLocalStorage(store);
    setInterval(() => void flushSettings().catch(dropFailure), FLUSH_INTERVAL_MS);
    window.addEventListener('pagehide', () => void flushSettings().catch(dropFailure));
  } catch (e) {
    console.error('settings file mirror unavailable:', e);
  }
}
