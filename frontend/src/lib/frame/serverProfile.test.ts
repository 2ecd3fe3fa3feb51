import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { installFakeBridge, type FakeBridge } from '$lib/testing/fakeBridge';
import { createServerProfile, type ServerProfileSelection } from './serverProfile';
import { createAppVersion } from './version.svelte';

let bridge: FakeBridge;
let profile: ServerProfileSelection;
beforeEach(() => {
  bridge = installFakeBridge({ 'plugin:log|log': () => null });
  profile = createServerProfile((command) => bridge.invoke(command));
});
afterEach(() => {
  bridge.uninstall();
});

describe('server profiles', () => {
  it.each([
    ['localhost', 'ws://127.0.0.1:8081', '127.0.0.1'],
    ['skunkworks', 'ws://skunkworks.mirel.app:8081', 'skunkworks.mirel.app'],
    ['prod', 'ws://lobby.mirel.app:8081', 'lobby.mirel.app'],
    ['staging', 'ws://lobby.mirel.app:8081', 'lobby.mirel.app'],
  ])('%s selects %s', async (answer, ws, host) => {
    bridge.handle('get_server_profile', () => answer);
    expect(profile.lobbyWsUrl()).toBe('ws://lobby.mirel.app:8081'); // before the answer
    await profile.load();
    expect(profile.lobbyWsUrl()).toBe(ws);
    expect(profile.emulatorHost()).toBe(host);
  });

  it('a rejection keeps prod and 0.0.0', async () => {
    bridge.handle('get_server_profile', () => Promise.reject('boom'));
    bridge.handle('get_version', () => Promise.reject('boom'));
    await expect(profile.load()).rejects.toBe('boom');
    const version = createAppVersion();
    await expect(version.load()).rejects.toBe('boom');
    expect(profile.current().id).toBe('prod');
    expect(version.label).toBe('v0.0.0');
    bridge.handle('get_version', () => '0.1.26');
    await version.load();
    expect(version.value).toBe('0.1.26');
    expect(version.label).toBe('v0.1.26');
  });
});
