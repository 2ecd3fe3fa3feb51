import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { installFakeBridge, type FakeBridge } from '$lib/testing/fakeBridge';
import { opponentLeftGraceMs } from './settingsKeys';

let bridge: FakeBridge;
// Each test loads a fresh mirror: the page-hide listeners of earlier ones are removed again.
let listeners: [string, EventListenerOrEventListenerObject][] = [];
const addListener = window.addEventListener.bind(window);

// Starts a fresh mirror, as the root layout does once per page.
async function startMirror() {
  vi.resetModules();
  const mod = await import('./settingsMirror');
  await mod.startSettingsMirror();
  return mod;
}

function fileOf(b: FakeBridge): Record<string, unknown> {
  return Object.fromEntries(b.store.files.get('settings.json') ?? new Map());
}

beforeEach(() => {
  localStorage.clear();
  bridge = installFakeBridge();
  vi.useFakeTimers();
  vi.spyOn(window, 'addEventListener').mockImplementation((type: string, l: any, o?: any) => {
    listeners.push([type, l]);
    addListener(type, l, o);
  });
});

afterEach(() => {
  const g = globalThis as any;
  if (g.__mirelStorageMethods) {
    Storage.prototype.setItem = g.__mirelStorageMethods.setItem;
    Storage.prototype.removeItem = g.__mirelStorageMethods.removeItem;
  }
  vi.clearAllTimers();
  vi.useRealTimers();
  vi.restoreAllMocks();
  for (const [type, l] of listeners) window.removeEventListener(type, l);
  listeners = [];
  bridge.uninstall();
});

describe('settings mirror start', () => {
  it('with neither a file nor local storage both stay empty; the first write creates the entry', async () => {
    await startMirror();
    expect(localStorage.length).toBe(0);
    expect(bridge.store.saved.size).toBe(0);
    localStorage.setItem('uuid', 'u1');
    await vi.advanceTimersByTimeAsync(0);
    expect(fileOf(bridge)).toEqual({ uuid: 'u1' });
  });

  it('copies the file into local storage; other JSON types become their JSON text', async () => {
    bridge.store.files.set(
      'settings.json',
      new Map<string, unknown>([
        ['port', 6000],
        ['games', '[]'],
        ['force_relay', false],
      ]),
    );
    localStorage.setItem('port', '7000');
    await startMirror();
    expect(localStorage.getItem('port')).toBe('6000');
    expect(localStorage.getItem('games')).toBe('[]');
    expect(localStorage.getItem('force_relay')).toBe('false');
  });

  it('seeds an empty file from local storage at once', async () => {
    localStorage.setItem('uuid', 'u1');
    localStorage.setItem('player_name', 'ann');
    await startMirror();
    expect(bridge.store.saved.get('settings.json')).toEqual({ uuid: 'u1', player_name: 'ann' });
  });

  it('a key only in local storage survives and reaches the file with the next flush', async () => {
    bridge.store.files.set('settings.json', new Map([['uuid', 'u1']]));
    localStorage.setItem('server', 'relay.example');
    await startMirror();
    expect(localStorage.getItem('server')).toBe('relay.example');
    expect(fileOf(bridge)).toEqual({ uuid: 'u1' });
    await vi.advanceTimersByTimeAsync(10_000);
    expect(bridge.store.saved.get('settings.json')).toEqual({ uuid: 'u1', server: 'relay.example' });
  });

  it('a removed key is gone from the file and does not come back at the next start', async () => {
    bridge.store.files.set(
      'settings.json',
      new Map([
        ['uuid', 'u1'],
        ['avatar', 'a.png'],
      ]),
    );
    await startMirror();
    localStorage.removeItem('avatar');
    await vi.advanceTimersByTimeAsync(0);
    expect(fileOf(bridge)).toEqual({ uuid: 'u1' });
    localStorage.clear();
    await startMirror();
    expect(localStorage.getItem('avatar')).toBeNull();
    expect(localStorage.getItem('uuid')).toBe('u1');
  });

  it('an unavailable store leaves local storage alone and flushes do nothing', async () => {
    bridge.store.unavailable = 'store service down';
    const err = vi.spyOn(console, 'error').mockImplementation(() => {});
    localStorage.setItem('uuid', 'u1');
    const mod = await startMirror();
    expect(err).toHaveBeenCalledWith('settings file mirror unavailable:', 'store service down');
    await mod.flushSettings();
    localStorage.setItem('uuid', 'u2');
    expect(localStorage.getItem('uuid')).toBe('u2');
    expect(bridge.calls.filter((c) => c.name !== 'plugin:store|load')).toEqual([]);
  });
});

describe('flushes', () => {
  it('run every 10,000 ms and when the page is hidden', async () => {
    bridge.store.files.set('settings.json', new Map([['uuid', 'u1']]));
    await startMirror();
    const saves = () => bridge.calls.filter((c) => c.name === 'plugin:store|save').length;
    expect(saves()).toBe(0);
    await vi.advanceTimersByTimeAsync(9_999);
    expect(saves()).toBe(0);
    await vi.advanceTimersByTimeAsync(1);
    expect(saves()).toBe(1);
    await vi.advanceTimersByTimeAsync(10_000);
    expect(saves()).toBe(2);
    window.dispatchEvent(new Event('pagehide'));
    await vi.advanceTimersByTimeAsync(0);
    expect(saves()).toBe(3);
  });

  it('an awaited flush that fails rejects; the periodic one only logs', async () => {
    bridge.store.files.set('settings.json', new Map([['uuid', 'u1']]));
    const mod = await startMirror();
    const err = vi.spyOn(console, 'error').mockImplementation(() => {});
    bridge.store.failNext('save', 'disk full');
    await expect(mod.flushSettings()).rejects.toBe('disk full');
    bridge.store.failNext('save', 'disk full');
    await vi.advanceTimersByTimeAsync(10_000);
    expect(err).toHaveBeenCalledWith('settings flush failed:', 'disk full');
  });

  it('the periodic one sends only the keys the store does not hold as they are, and still saves', async () => {
    bridge.store.files.set(
      'settings.json',
      new Map<string, unknown>([
        ['uuid', 'u1'],
        ['port', 6000],
      ]),
    );
    await startMirror();
    const sets = () => bridge.calls.filter((c) => c.name === 'plugin:store|set').map((c) => c.args.key);
    const saves = () => bridge.calls.filter((c) => c.name === 'plugin:store|save').length;
    // Written past the mirror (a property write), and a write whose store call fails.
    (localStorage as unknown as Record<string, string>).server = 'relay.example';
    bridge.store.failNext('set', 'store busy');
    localStorage.setItem('player_name', 'ann');
    await vi.advanceTimersByTimeAsync(10_000);
    // The non-text `port` goes back as its text, as the full flush would write it.
    expect(sets().sort()).toEqual(['player_name', 'player_name', 'port', 'server']);
    expect(fileOf(bridge)).toEqual({ uuid: 'u1', port: '6000', server: 'relay.example', player_name: 'ann' });
    expect(saves()).toBe(1);
    await vi.advanceTimersByTimeAsync(10_000);
    expect(sets()).toHaveLength(4);
    expect(saves()).toBe(2);
  });

  it('a key removed during a flush is not written back', async () => {
    bridge.store.files.set('settings.json', new Map([['a', '1']]));
    const mod = await startMirror();
    localStorage.setItem('b', '2');
    localStorage.setItem('c', '3');
    await vi.advanceTimersByTimeAsync(0);
    // Remove "b" while the flush awaits its first set.
    let first = true;
    bridge.handle('plugin:store|set', ({ key, value }) => {
      if (first) {
        first = false;
        localStorage.removeItem('b');
      }
      bridge.store.files.get('settings.json')!.set(key, value);
    });
    bridge.handle('plugin:store|delete', ({ key }) => bridge.store.files.get('settings.json')!.delete(key));
    await mod.flushSettings();
    expect(fileOf(bridge)).toEqual({ a: '1', c: '3' });
  });
});

describe('opponent_left_grace_ms', () => {
  it.each([
    [null, 5000],
    ['7500', 7500],
    ['7500ms', 7500],
    ['-1', 5000],
    ['abc', 5000],
    ['', 5000],
    ['0', 0],
  ])('%s reads as %d', (value, expected) => {
    if (value !== null) localStorage.setItem('opponent_left_grace_ms', value);
    expect(opponentLeftGraceMs()).toBe(expected);
  });
});
