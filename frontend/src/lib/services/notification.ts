// The `desktopNotification` of the page.
import { invoke } from '$lib/bridge';

export function isPermissionGranted(): Promise<boolean> {
  return invoke<boolean>('plugin:notification|is_permission_granted');
}

export function requestPermission(): Promise<string> {
  return invoke<string>('plugin:notification|request_permission');
}

export async function sendNotification(title: string, body?: string): Promise<void> {
  await invoke('plugin:notification|notify', body === undefined ? { title } : { title, body });
}

/** The page's `desktopNotification`. */
export const desktopNotification = { isPermissionGranted, requestPermission, sendNotification };
