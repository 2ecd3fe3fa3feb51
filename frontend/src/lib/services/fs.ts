// The `fileService` of the page: whole-file reads, replacing writes and
// removals (replay files). Paths are absolute; the backend checks its scopes.
import { invoke } from '$lib/bridge';
import { base64ToBytes, bytesToBase64 } from './bytes';

export async function readFile(path: string): Promise<Uint8Array> {
  return base64ToBytes(await invoke<string>('plugin:fs|read_file', { path }));
}

export async function writeFile(path: string, data: Uint8Array): Promise<void> {
  await invoke('plugin:fs|write_file', { path, data: bytesToBase64(data) });
}

export async function remove(path: string): Promise<void> {
  await invoke('plugin:fs|remove', { path });
}

export function exists(path: string): Promise<boolean> {
  return invoke<boolean>('plugin:fs|exists', { path });
}

/** The page's `fileService`. */
export const fileService = { readFile, writeFile, remove, exists };
