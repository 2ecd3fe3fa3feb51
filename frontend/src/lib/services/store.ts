// Key-value store files of the `store` service, by name inside the
// application's data folder. Changes are saved by the service shortly after
// they are made (automatic saving), or at once with `save`.
import { invoke } from '$lib/bridge';

export type StoreValue = unknown;

export class Store {
  private constructor(readonly rid: number) {}

  /** Opens (or returns the already open) store file; a missing file is an empty store. */
  static async load(path: string, options: { autoSave?: boolean | number } = {}): Promise<Store> {
    const rid = await invoke<number>('plugin:store|load', { path, autoSave: options.autoSave ?? true });
    return new Store(rid);
  }

  async set(key: string, value: StoreValue): Promise<void> {
    await invoke('plugin:store|set', { rid: this.rid, key, value });
  }

  async get<T = StoreValue>(key: string): Promise<T | undefined> {
    const [value, exists] = await invoke<[T, boolean]>('plugin:store|get', { rid: this.rid, key });
    return exists ? value : undefined;
  }

  has(key: string): Promise<boolean> {
    return invoke<boolean>('plugin:store|has', { rid: this.rid, key });
  }

  delete(key: string): Promise<boolean> {
    return invoke<boolean>('plugin:store|delete', { rid: this.rid, key });
  }

  entries<T = StoreValue>(): Promise<[string, T][]> {
    return invoke<[string, T][]>('plugin:store|entries', { rid: this.rid });
  }

  keys(): Promise<string[]> {
    return invoke<string[]>('plugin:store|keys', { rid: this.rid });
  }

  async save(): Promise<void> {
    await invoke('plugin:store|save', { rid: this.rid });
  }
}
