import { afterEach, describe, expect, it, vi } from 'vitest';
import { installFakeBridge, type FakeBridge } from '$lib/testing/fakeBridge';
import { installFakeUdp } from '$lib/testing/fakeUdp';
import { installFakeShell } from '$lib/testing/fakeShell';
import { installFakeHttp } from '$lib/testing/fakeHttp';
import { bind, onDatagram, send, textToBytes, unbind, type Datagram } from './udp';
import { Command } from './shell';
import { httpFetch } from './http';

let bridge: FakeBridge;
afterEach(() => bridge?.uninstall());

describe('udp wrapper', () => {
  it('sends bytes as a number array and receives datagrams with id and source', async () => {
    bridge = installFakeBridge();
    const udp = installFakeUdp(bridge);
    const got: Datagram[] = [];
    const stop = await onDatagram((d) => got.push(d));
    await bind('relayHost', '0.0.0.0:6000');
    await bind('relayGuest', '0.0.0.0:6001');
    await send('relayHost', '127.0.0.1:6001', new Uint8Array([0, 255, 7]));
    expect(bridge.calls.find((c) => c.name === 'plugin:udp|send')!.args.message).toEqual([0, 255, 7]);
    expect(got).toEqual([{ id: 'relayGuest', addr: '127.0.0.1:6000', data: [0, 255, 7] }]);
    await unbind('relayGuest');
    await expect(send('relayGuest', '127.0.0.1:6000', textToBytes('x'))).rejects.toBe(
      'udp socket not bound: relayGuest',
    );
    await expect(bind('other', '0.0.0.0:6000')).rejects.toMatch(/^failed to bind/);
    stop();
    expect(bridge.listenerCount('plugin://udp')).toBe(0);
    expect(udp.sent).toHaveLength(1);
  });
});

describe('shell wrapper', () => {
  it('delivers the lines of its own child only, then the close, and stops listening', async () => {
    bridge = installFakeBridge();
    const shell = installFakeShell(bridge);
    const out = vi.fn(),
      err = vi.fn(),
      close = vi.fn();
    const cmd = Command.create('env', ['--', '/r/emulator/flycast-mirel/flycast', 'a b'], { cwd: '/r' });
    cmd.stdout.on('data', out);
    cmd.stderr.on('data', err);
    cmd.on('close', close);
    expect(await cmd.spawn()).toEqual({ pid: 1001 });
    const child = shell.children[0];
    expect(child.args).toEqual(['--', '/r/emulator/flycast-mirel/flycast', 'a b']);
    expect(child.options).toEqual({ cwd: '/r' });
    bridge.emit('plugin://shell', { id: 'someone-else', event: 'stdout', data: 'not mine' });
    child.stdout('one');
    child.stderr('oops');
    child.close(0);
    expect(out.mock.calls).toEqual([['one']]);
    expect(err.mock.calls).toEqual([['oops']]);
    expect(close).toHaveBeenCalledWith({ code: 0, signal: null });
    expect(bridge.listenerCount('plugin://shell')).toBe(0);
  });

  it('rejects with the scope text and leaves no listener behind', async () => {
    bridge = installFakeBridge();
    installFakeShell(bridge);
    await expect(Command.create('sh', ['-c', 'x']).spawn()).rejects.toBe(
      'program not allowed on the configured shell scope: sh',
    );
    expect(bridge.listenerCount('plugin://shell')).toBe(0);
  });
});

describe('http wrapper', () => {
  it('sends method, headers and Base64 body and reads the body over several chunks', async () => {
    bridge = installFakeBridge();
    const http = installFakeHttp(bridge, {
      'https://replays.example/api/profiles/x': { status: 404, statusText: 'Not Found', body: '{"error":"none here"}' },
    });
    const r = await httpFetch('https://replays.example/api/profiles/x', {
      method: 'POST',
      headers: { 'Content-Type': 'application/json' },
      body: '{}',
    });
    expect([r.status, r.statusText, r.ok]).toEqual([404, 'Not Found', false]);
    expect(await r.json()).toEqual({ error: 'none here' });
    expect(http.requests[0]).toMatchObject({ method: 'POST', headers: [['Content-Type', 'application/json']] });
    expect(new TextDecoder().decode(http.requests[0].body)).toBe('{}');
    expect(bridge.calls.filter((c) => c.name === 'plugin:http|fetch_read_body').length).toBeGreaterThan(1);
  });

  it('rejects a refused URL with the scope text and drops a response on cancel', async () => {
    bridge = installFakeBridge();
    const http = installFakeHttp(bridge, { 'https://replays.example/a': { body: 'abcdefgh' } });
    await expect(httpFetch('https://pds.example/x')).rejects.toBe(
      'url not allowed on the configured scope: https://pds.example/x',
    );
    const r = await httpFetch('https://replays.example/a');
    await r.cancel();
    expect(http.cancelled).toHaveLength(1);
    await expect(r.bytes()).rejects.toBe('body already read');
  });
});
