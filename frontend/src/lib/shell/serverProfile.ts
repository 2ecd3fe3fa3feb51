// The lobby server profiles.
import { invoke } from '$lib/bridge';
import { hosts } from '$lib/config/hosts';

export interface ServerProfile {
  id: string;
  label: string;
  wsUrl: string;
  statusUrl: string;
  emulatorHost: string;
}

export const serverProfiles: Record<'prod' | 'skunkworks' | 'localhost', ServerProfile> = {
  prod: {
    id: 'prod',
    label: 'Production',
    wsUrl: `ws://${hosts.lobbyProd}:8081`,
    statusUrl: `https://${hosts.lobbyProd}/status`,
    emulatorHost: hosts.lobbyProd,
  },
  skunkworks: {
    id: 'skunkworks',
    label: 'Skunkworks',
    wsUrl: `ws://${hosts.lobbyStaging}:8081`,
    statusUrl: `https://${hosts.lobbyStaging}/status`,
    emulatorHost: hosts.lobbyStaging,
  },
  localhost: {
    id: 'localhost',
    label: 'Localhost',
    wsUrl: 'ws://127.0.0.1:8081',
    statusUrl: `https://${hosts.lobbyProd}/status`,
    emulatorHost: '127.0.0.1',
  },
};

let selected: keyof typeof serverProfiles = 'prod';

/** Asks the backend for the profile; an unknown answer keeps the selection. A failure passes to the caller. */
export async function loadServerProfile(): Promise<void> {
  const answer = await invoke<string>('get_server_profile');
  if (Object.prototype.hasOwnProperty.call(serverProfiles, answer)) selected = answer as keyof typeof serverProfiles;
}

export function currentServerProfile(): ServerProfile {
  return serverProfiles[selected];
}

export function lobbyWsUrl(): string {
  return currentServerProfile().wsUrl;
}

export function profileEmulatorHost(): string {
  return currentServerProfile().emulatorHost;
}

/** Back to the start state (tests). */
export function resetServerProfileForTests(): void {
  selected = 'prod';
}
