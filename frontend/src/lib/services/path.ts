// The `pathService` of the page: the program's folders and path text.
import { invoke } from '$lib/bridge';

export type Folder = 'resource' | 'appConfig' | 'appData' | 'appLocalData' | 'appCache' | 'appLog' | 'home';

/** A "/"-separated path relative to the resource folder (the program's folder), made absolute. */
export function resolveResource(path: string): Promise<string> {
  return invoke<string>('plugin:path|resolve_directory', { directory: 'resource', path });
}

export function folder(directory: Folder, path = ''): Promise<string> {
  return invoke<string>('plugin:path|resolve_directory', { directory, path });
}

export function join(...paths: string[]): Promise<string> {
  return invoke<string>('plugin:path|join', { paths });
}

export function dirname(path: string): Promise<string> {
  return invoke<string>('plugin:path|dirname', { path });
}

export function basename(path: string, ext?: string): Promise<string> {
  return invoke<string>('plugin:path|basename', ext === undefined ? { path } : { path, ext });
}

/** The page's `pathService`. */
export const pathService = { resolveResource, folder, join, dirname, basename };
