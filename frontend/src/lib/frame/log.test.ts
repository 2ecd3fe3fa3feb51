import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { installFakeBridge, type FakeBridge } from '$lib/testing/fakeBridge';
import { createPageLog, stackLocation } from './log.svelte';

let bridge: FakeBridge;
beforeEach(() => {
  bridge = installFakeBridge({ 'plugin:log|log': () => null });
});
afterEach(() => {
  bridge.uninstall();
  vi.useRealTimers();
});

describe('event log', () => {
  it('appendLog stamps ISO 8601 UTC with milliseconds and writes Info with a location', async () => {
    vi.useFakeTimers();
    vi.setSystemTime(new Date(Date.UTC(2026, 11, 16, 9, 5, 7, 42)));
    const log = createPageLog();
    log.appendLog('joined the lobby');
    log.appendLog('second, same millisecond');
    expect(log.entries).toEqual([
      { timestamp: '2026-12-16T09:05:07.042Z', body: 'joined the lobby' },
      { timestamp: '2026-12-16T09:05:07.042Z', body: 'second, same millisecond' },
    ]);
    await vi.advanceTimersByTimeAsync(0);
    const call = bridge.calls.find((c) => c.name === 'plugin:log|log')!;
    expect(call.args.level).toBe('info');
    expect(call.args.message).toBe('joined the lobby');
    expect(call.args.location).toMatch(/^log\.test\.ts:\d+$/);
  });

  it('logInfo and logError never throw, even without a log service', async () => {
    bridge.uninstall();
    vi.spyOn(console, 'error').mockImplementation(() => {});
    const log = createPageLog();
    expect(() => log.logInfo('x')).not.toThrow();
    expect(() => log.logError('y')).not.toThrow();
  });

  it.each([
    [
      'Error\n    at logInfo (file:///app/src/lib/frame/log.svelte.ts:30:9)\n    at start (file:///app/src/lib/lobby/client.ts:88:5)',
      'client.ts:88',
    ],
    [
      'logInfo@mirel://localhost/_app/immutable/chunks/log.js:3:10\nstart@mirel://localhost/_app/immutable/nodes/2.Bx1.js?v=1:120:7',
      '2.Bx1.js:120',
    ],
    ['', 'unknown'],
  ])('stack location %#', (stack, expected) => {
    expect(stackLocation(stack, 1)).toBe(expected);
  });
});
