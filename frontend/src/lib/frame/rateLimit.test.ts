import { describe, expect, it } from 'vitest';
import { createThrottle, createWindowLimit } from './rateLimit';

describe('rate limits', () => {
  it('a throttle lets one call through per interval and counts the ones held back', () => {
    let now = 0;
    const pass = createThrottle(1000, () => now);
    const seen: (number | null)[] = [];
    for (const t of [0, 10, 20, 999, 1000, 1500, 2600]) {
      now = t;
      seen.push(pass());
    }
    expect(seen).toEqual([0, null, null, null, 3, null, 1]);
  });

  it('a window limit holds the total per window and each key to once per its own time', () => {
    let now = 0;
    const allow = createWindowLimit(5, 60_000, 10_000, () => now);
    const at = (t: number, key: string) => ((now = t), allow(key));
    expect([at(0, 'a'), at(1, 'a'), at(2, 'b'), at(10_000, 'a')]).toEqual([true, false, true, true]);
    expect([at(10_001, 'c'), at(10_002, 'd'), at(10_003, 'e')]).toEqual([true, true, false]);
    expect(at(60_000, 'e')).toBe(true); // the first call left the window
  });
});
