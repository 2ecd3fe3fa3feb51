// Outside hosts of the page: build configuration kept in config/hosts.json,
// where CMake reads it too. The CMake build hands the front end the values it
// was configured with (VITE_MIREL_HOSTS, a JSON object keyed by each entry's
// `page` key); Vitest and the development server read the file's defaults.
import repositoryHosts from '../../../../config/hosts.json';

interface HostsFile {
  hosts: { variable: string; page?: string; value: string }[];
}

function configured(): Record<string, unknown> {
  const text: unknown = (import.meta as { env?: Record<string, unknown> }).env?.VITE_MIREL_HOSTS;
  if (typeof text === 'string' && text !== '') return JSON.parse(text) as Record<string, unknown>;
  const entries = (repositoryHosts as HostsFile).hosts.filter((h) => h.page !== undefined);
  return Object.fromEntries(entries.map((h) => [h.page, h.value]));
}

const values = configured();

function host(key: string): string {
  const value = values[key];
  if (typeof value !== 'string') throw new Error(`config/hosts.json has no page entry ${key}`);
  return value;
}

export const hosts = {
  lobbyProd: host('lobbyProd'),
  lobbyStaging: host('lobbyStaging'),
  replayOrigin: host('replayOrigin'),
  liveFeedUrl: host('liveFeedUrl'),
  gravatar: host('gravatar'),
  // The host registration's token (8 Base64 characters), checked by CMake.
  relayToken: host('relayToken'),
  // The hosting provider of an empty provider field (https, checked by CMake).
  atprotoDefaultProvider: host('atprotoDefaultProvider'),
  providerBlacksky: host('providerBlacksky'),
  providerEurosky: host('providerEurosky'),
  blueskyWeb: host('blueskyWeb'),
  blackskyWeb: host('blackskyWeb'),
  muWeb: host('muWeb'),
  publicWeb: host('publicWeb'),
  gravatarWeb: host('gravatarWeb'),
};
