// The ATProto hosting-provider presets. Their addresses are build
// configuration (lib/config/hosts.ts); the first is the default provider.
import { hosts } from './hosts';

export interface HostingProviderPreset {
  label: string;
  /** The provider's address, with its scheme. */
  value: string;
  /** An image at the root of the embedded asset set. */
  icon: string;
  /** The badge's background; empty keeps the badge's own colour. */
  badgeColor: string;
}

export const OTHER_PROVIDER_LABEL = 'ATProto';

export const hostingProviderPresets: readonly HostingProviderPreset[] = [
  { label: 'Bluesky', value: hosts.atprotoDefaultProvider, icon: 'bluesky.svg', badgeColor: 'hsl(201.3,96.3%,32.2%)' },
  { label: 'Blacksky', value: hosts.providerBlacksky, icon: 'blacksky.svg', badgeColor: 'black' },
  { label: 'Eurosky', value: hosts.providerEurosky, icon: 'eurosky.png', badgeColor: 'hsl(226.2,57%,21%)' },
];

/**
 * "https://" in front of a text without a scheme. A text that already begins
 * with "https://" or "http://" stays as it is: the log-in refuses plain http
 * except on loopback, where the tests' local provider runs.
 */
export function withSecureScheme(text: string): string {
  return text.startsWith('https://') || text.startsWith('http://') ? text : `https://${text}`;
}

/** The preset for a typed or stored address, else the "ATProto" entry for it. */
export function providerPresetFor(text: string): HostingProviderPreset {
  const value = withSecureScheme(text);
  return (
    hostingProviderPresets.find((p) => p.value === value) ?? {
      label: OTHER_PROVIDER_LABEL,
      value,
      icon: 'at.svg',
      badgeColor: '',
    }
  );
}
