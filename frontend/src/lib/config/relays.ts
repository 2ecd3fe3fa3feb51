// The relay presets. The CMake build hands the front end the very file its
// latency probe was built from (VITE_MIREL_RELAYS), so the picker and the
// probe hold identical host names; Vitest and the development server read
// the repository's copy.
import repositoryRelays from '../../../../config/relays.json';

export interface RelayPreset {
  label: string;
  /** The relay server's host name. */
  value: string;
  /** Two lower-case letters for FlagBadge; `xx` draws an invisible square. */
  country_code: string;
}

interface RelaysFile {
  port: number;
  presets: { id: string; host: string; label: string; country_code: string }[];
}

export const CUSTOM_RELAY_LABEL = 'Custom';

function relaysFile(): RelaysFile {
  const text: unknown = (import.meta as { env?: Record<string, unknown> }).env?.VITE_MIREL_RELAYS;
  if (typeof text === 'string' && text !== '') return JSON.parse(text) as RelaysFile;
  return repositoryRelays as RelaysFile;
}

export const relayPresets: readonly RelayPreset[] = relaysFile().presets.map((p) => ({
  label: p.label,
  value: p.host,
  country_code: p.country_code,
}));

/** The preset whose host equals `host` exactly, else the "Custom" entry for it. */
export function relayPresetFor(host: string): RelayPreset {
  return relayPresets.find((p) => p.value === host) ?? { label: CUSTOM_RELAY_LABEL, value: host, country_code: 'xx' };
}
