import { describe, expect, it } from 'vitest';
import { relayPresetFor, relayPresets } from './relays';

describe('relay presets', () => {
  it('the eight relay presets, in order', () => {
    expect(relayPresets.map((p) => [p.value.split('.')[0], p.label, p.country_code])).toEqual([
      ['us-west-1', 'US West', 'us'],
      ['us-east-1', 'US East', 'us'],
      ['chl-1', 'Chile', 'cl'],
      ['bra-1', 'Brazil', 'br'],
      ['esp-1', 'Spain', 'es'],
      ['fin-1', 'Finland', 'fi'],
      ['kor-1', 'South Korea', 'kr'],
      ['aus-1', 'Australia', 'au'],
    ]);
  });

  it('relayPresetFor: a preset by exact host, else Custom', () => {
    expect(relayPresetFor(relayPresets[5].value)).toEqual(relayPresets[5]);
    expect(relayPresetFor('my.relay.example')).toEqual({
      label: 'Custom',
      value: 'my.relay.example',
      country_code: 'xx',
    });
    expect(relayPresetFor(relayPresets[5].value.toUpperCase()).label).toBe('Custom');
  });
});
