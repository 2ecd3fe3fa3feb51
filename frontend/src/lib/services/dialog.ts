// The `folderPicker` and native message boxes.
import { invoke } from '$lib/bridge';

/** The chosen folder's path, or null when the player cancels. */
export function pickFolder(options: { title?: string; defaultPath?: string } = {}): Promise<string | null> {
  return invoke<string | null>('plugin:dialog|open', { directory: true, ...options });
}

export function message(
  text: string,
  options: { title?: string; kind?: 'info' | 'warning' | 'error'; buttons?: 'Ok' | 'OkCancel' | 'YesNo' } = {},
): Promise<boolean> {
  return invoke<boolean>('plugin:dialog|message', { message: text, ...options });
}

/** The page's `folderPicker`: the chosen folder, or null on cancel. */
export const folderPicker = pickFolder;
