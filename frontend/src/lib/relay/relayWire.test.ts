// The relay traffic's wire forms, and the fake UDP service the relay tests run on.
import { describe, expect, it } from 'vitest';
import { udpService } from '$lib/services/udp';
import { setupRelay, useRelayFakeTimers } from '$lib/testing/relayHarness';
import { bytesToText, parseEndpoint } from './relayWire';

useRelayFakeTimers();

describe('pure helpers', () => {
  it('bytesToText maps each byte to the character of that code, not UTF-8', () => {
    const high = Array.from({ length: 128 }, (_, i) => 0x80 + i);
    const text = bytesToText(high);
    expect(text).toHaveLength(128);
    expect([...text].map((c) => c.charCodeAt(0))).toEqual(high);
    expect(bytesToText([0xc3, 0xa9])).toBe('\u00c3\u00a9');
  });

  it('parseEndpoint splits at the last colon', () => {
    expect(parseEndpoint('1.2.3.4:5')).toEqual({ ip: '1.2.3.4', port: 5 });
  });

  it('the fake service answers the address a send went to', async () => {
    const t = setupRelay();
    await udpService.bind('relayHost', '0.0.0.0:6000');
    const cases: [string, string][] = [
      ['10.0.0.9:8001', '10.0.0.9:8001'],
      ['localhost:8001', '127.0.0.1:8001'],
      ['relay.test:8001', '10.0.0.9:8001'],
    ];
    for (const [target, answer] of cases) expect(await udpService.send('relayHost', target, [1])).toBe(answer);
    await expect(udpService.send('relayHost', 'nowhere.invalid:8001', [1])).rejects.toMatch(
      /^failed to resolve nowhere\.invalid: /,
    );
    expect(t.fake.sent).toHaveLength(3);
  });
});
