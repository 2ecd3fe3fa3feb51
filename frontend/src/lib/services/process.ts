// Exit and restart of the program; pending store writes are saved first.
import { invoke } from '$lib/bridge';

export async function restart(): Promise<void> {
  await invoke('plugin:process|restart');
}

export async function exit(code = 0): Promise<void> {
  await invoke('plugin:process|exit', { code });
}
