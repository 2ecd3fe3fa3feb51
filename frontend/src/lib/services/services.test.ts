import { afterEach, describe, expect, it } from 'vitest';
import { installFakeBridge, type FakeBridge } from '$lib/testing/fakeBridge';
import { base64ToBytes, bytesToBase64 } from './bytes';
import { readFile, writeFile, fileService } from './fs';
import { folderPicker } from './dialog';
import { desktopNotification } from './notification';
import { basename, resolveResource, pathService } from './path';
import { writeLog } from './log';
import { Store } from './store';

let bridge: FakeBridge;
afterEach(() => bridge?.uninstall());

describe('page service wrappers', () => {
  it('carries bytes as Base64 in both directions', async () => {
    const all = new Uint8Array(256).map((_, i) => i);
    expect(base64ToBytes(bytesToBase64(all))).toEqual(all);
    bridge = installFakeBridge({
      'plugin:fs|read_file': ({ path }) => (path === '/r/a.flyr' ? 'AP8Q' : Promise.reject('forbidden path: ' + path)),
      'plugin:fs|write_file': () => null,
    });
    expect(await readFile('/r/a.flyr')).toEqual(new Uint8Array([0, 255, 16]));
    expect(await readFile('/etc/passwd').catch((e) => e)).toBe('forbidden path: /etc/passwd');
    await writeFile('/r/b.flyr', new Uint8Array([1, 2, 3]));
    expect(bridge.calls.at(-1)).toEqual({ name: 'plugin:fs|write_file', args: { path: '/r/b.flyr', data: 'AQID' } });
  });

  it('store wrapper round trip on the in-memory store', async () => {
    bridge = installFakeBridge();
    const s = await Store.load('settings.json');
    await s.set('port', '6000');
    expect(await s.get('port')).toBe('6000');
    expect(await s.get('missing')).toBeUndefined();
    expect(await s.entries()).toEqual([['port', '6000']]);
    await s.save();
    expect(bridge.store.saved.get('settings.json')).toEqual({ port: '6000' });
    expect((await Store.load('settings.json')).rid).toBe(s.rid);
  });

  it('path and log wrappers send the service argument shapes', async () => {
    bridge = installFakeBridge({
      'plugin:path|resolve_directory': ({ directory, path }) => `/opt/${directory}/${path}`,
      'plugin:path|basename': ({ path }) => path.split('/').pop(),
    });
    expect(await resolveResource('emulator/flycast-mirel')).toBe('/opt/resource/emulator/flycast-mirel');
    expect(await basename('/a/b.flyr')).toBe('b.flyr');
    await writeLog('info', 'no log service here'); // rejects inside, never towards the caller
  });

  it('the page service objects send the service commands', async () => {
    bridge = installFakeBridge({
      'plugin:dialog|open': ({ directory }) => (directory ? null : '/never'),
      'plugin:notification|is_permission_granted': () => true,
      'plugin:notification|request_permission': () => 'granted',
      'plugin:notification|notify': () => null,
      'plugin:fs|exists': ({ path }) => path === '/r/a.flyr',
      'plugin:path|join': ({ paths }) => paths.join('/'),
    });
    expect(await folderPicker()).toBeNull();
    expect(await desktopNotification.isPermissionGranted()).toBe(true);
    expect(await desktopNotification.requestPermission()).toBe('granted');
    await desktopNotification.sendNotification('Challenge');
    expect(bridge.calls.at(-1)).toEqual({ name: 'plugin:notification|notify', args: { title: 'Challenge' } });
    expect(await fileService.exists('/r/a.flyr')).toBe(true);
    expect(await pathService.join('/r', 'a.flyr')).toBe('/r/a.flyr');
  });
});
