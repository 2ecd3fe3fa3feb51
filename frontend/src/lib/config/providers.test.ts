import { describe, expect, it } from 'vitest';
import { hosts } from './hosts';
import { providerPresetFor, hostingProviderPresets, withSecureScheme } from './providers';

describe('provider presets', () => {
  it.each([
    ['a.b', 'https://a.b'],
    ['https://a.b', 'https://a.b'],
    ['http://127.0.0.1:2583', 'http://127.0.0.1:2583'],
  ])('withSecureScheme(%j) = %j', (input, output) => {
    expect(withSecureScheme(input)).toBe(output);
  });

  it('providerPresetFor: a preset with or without its scheme, else ATProto', () => {
    expect(hostingProviderPresets.map((p) => [p.label, p.value, p.icon])).toEqual([
      ['Bluesky', hosts.atprotoDefaultProvider, 'bluesky.svg'],
      ['Blacksky', hosts.providerBlacksky, 'blacksky.svg'],
      ['Eurosky', hosts.providerEurosky, 'eurosky.png'],
    ]);
    expect(providerPresetFor(hosts.providerEurosky.replace('https://', ''))).toBe(hostingProviderPresets[2]);
    expect(providerPresetFor('pds.example')).toEqual({
      label: 'ATProto',
      value: 'https://pds.example',
      icon: 'at.svg',
      badgeColor: '',
    });
  });
});
