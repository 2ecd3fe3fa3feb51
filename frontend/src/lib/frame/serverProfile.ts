// The lobby server profiles, and the one the backend selects for this run.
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

export type ServerProfileId = keyof typeof serverProfiles;

export interface ServerProfileSelection {
  /** Asks the backend for the profile; an unknown answer keeps the selection. A failure passes to the caller. */
  load(): Promise<void>;
  current(): ServerProfile;
  lobbyWsUrl(): string;
  /** The spectator host the Flycast build streams a match to. */
  emulatorHost(): string;
}

/** Production until the backend has answered. */
export function createServerProfile(invoke: (command: string) => Promise<unknown>): ServerProfileSelection {
  let selected: ServerProfileId = 'prod';
  const current = () => serverProfiles[selected];
  return {
    async load() {
      const answer = await invoke('get_server_profile');
      if (typeof answer === 'string' && Object.prototype.hasOwnProperty.call(serverProfiles, answer))
        selected = answer as ServerProfileId;
    },
    current,
    lobbyWsUrl: () => current().wsUrl,
    emulatorHost: () => current().emulatorHost,
  };
}
