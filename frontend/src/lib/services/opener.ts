// Opens http, https, mailto and tel addresses in the system's default handler.
import { invoke } from '$lib/bridge';

export async function openUrl(url: string): Promise<void> {
  await invoke('plugin:opener|open_url', { url });
}
