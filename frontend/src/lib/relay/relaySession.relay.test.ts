// @vitest-environment node
// Two relay sessions, host and guest, over real loopback sockets against the
// fake relay server on 127.0.0.2 (a port the system picks); the clients send
// from 127.0.0.1, so the punch attempt's ip filter tells relay from peer.
import dgram from 'node:dgram';
import { afterEach, describe, expect, it } from 'vitest';
import { relayTexts as T } from './texts';
import { createMatchSession } from '$lib/emulators/matchSession';
import { createDgramUdp, type DgramUdp } from '$lib/testing/dgramUdp';
import { startRelayServer, type RelayMode, type RelayServer } from '../../../../tests/fakes/relay-server/relay.mjs';
import { createRelaySession, type RelaySession } from './relaySession';
import type { Timers } from '$lib/frame/timers';

const TOKEN = 'dGVzdDEy';

async function freePort(): Promise<number> {
  const s = dgram.createSocket('udp4');
  await new Promise<void>((r) => s.bind(0, '0.0.0.0', () => r()));
  const port = s.address().port;
  await new Promise<void>((r) => s.close(() => r()));
  return port;
}

// The session's own timers a hundred times faster: the relay waits end in
// tens of milliseconds, while the punch attempt keeps its real 2,000 ms.
const fastTimers: Timers = {
  setTimeout: (fn, ms) => setTimeout(fn, ms / 100),
  clearTimeout: (h) => clearTimeout(h as ReturnType<typeof setTimeout>),
};

interface Side {
  session: RelaySession;
  udp: DgramUdp;
  port: number;
  log: string[];
  toasts: string[];
  notes: string[];
  launches: unknown[][];
}

let relay: RelayServer | null = null;
const sides: Side[] = [];

async function side(timers?: Timers): Promise<Side> {
  const udp = createDgramUdp();
  const port = await freePort();
  const s: Side = { udp, port, log: [], toasts: [], notes: [], launches: [], session: null as unknown as RelaySession };
  // Like the real launches: the relay sockets are released before the emulator starts.
  const launch = async (...args: unknown[]) => {
    await s.session.closeRelaySockets();
    s.launches.push(args);
  };
  s.session = createRelaySession({
    udp,
    timers,
    appendLog: (t) => s.log.push(t),
    toast: { error: (t) => s.toasts.push(t) },
    readSetting: () => null,
    activePlayer: () => ({ server: '127.0.0.2', port: String(port) }),
    setStatus: () => {},
    statusBeforeGame: () => 'active',
    launchHost: launch,
    launchJoin: launch,
    matchSession: createMatchSession(),
    relayPort: String(relay!.port),
    token: TOKEN,
    consoleNote: (t) => s.notes.push(t),
  });
  sides.push(s);
  return s;
}

async function until(what: string, test: () => boolean, ms = 6_000): Promise<void> {
  const end = Date.now() + ms;
  while (!test()) {
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
    await new Promise((r) => setTimeout(r, 10));
  }
}

async function start(mode: RelayMode, refusal?: string) {
  relay = await startRelayServer({ host: '127.0.0.2', port: 0, token: TOKEN, mode, refusal });
}

/** The match flow's steps on acceptance: re-register, hand the key over, wait; the guest joins. */
async function playMatch(host: Side, guest: Side) {
  expect(await host.session.reregisterRelaySession()).toBe(true);
  const key = host.session.sessionKey;
  host.session.sessionKey = '';
  host.session.startHostWait('match-1', 'guest-uuid', 'vf4tuned', false);
  await guest.session.joinRelaySession('127.0.0.2', String(relay!.port), key, 'host-uuid', 'vf4tuned', 'match-1');
}

afterEach(async () => {
  for (const s of sides.splice(0)) {
    await s.session.closeRelaySockets();
    await s.udp.closeAll();
  }
  await relay?.close();
  relay = null;
});

describe('relay session against the fake relay', () => {
  it('session mode: both sides punch through on loopback and launch at the peer', async () => {
    await start('session');
    const host = await side();
    const guest = await side();
    await playMatch(host, guest);
    await until('both launches', () => host.launches.length === 1 && guest.launches.length === 1);
    expect(host.launches[0]).toEqual([
      'match-1',
      'guest-uuid',
      'vf4tuned',
      false,
      -1,
      { ip: '127.0.0.1', port: guest.port },
    ]);
    expect(guest.launches[0]).toEqual([
      '127.0.0.2',
      String(relay!.port),
      'host-uuid',
      'vf4tuned',
      'match-1',
      false,
      -1,
      { ip: '127.0.0.1', port: host.port },
    ]);
    expect(host.log).toEqual([T.waitingForOpponent, T.opponentJoined, T.directEstablished]);
    expect(guest.log).toEqual([T.attemptingDirect, T.directEstablished]);
    expect(relay!.forwarded).toEqual([]);
  }, 15_000);

  it('wrong-oppaddr: punching fails on both sides and both launch at the relay', async () => {
    await start('wrong-oppaddr');
    const host = await side();
    const guest = await side();
    await playMatch(host, guest);
    await until('both launches', () => host.launches.length === 1 && guest.launches.length === 1);
    expect(host.log.at(-1)).toBe(T.directFailed);
    expect(guest.log.at(-1)).toBe(T.directFailed);
    expect(host.launches[0][5]).toBeNull();
    expect([host.session.relayIp, host.session.relayPort]).toEqual(['127.0.0.2', String(relay!.port)]);
    expect(guest.launches[0]).toEqual([
      '127.0.0.2',
      String(relay!.port),
      'host-uuid',
      'vf4tuned',
      'match-1',
      false,
      -1,
    ]);
  }, 15_000);

  it.each([
    ['nokey', T.joinRejectedLog('NOKEY'), T.joinRejectedToast('NOKEY')],
    ['maxcn', T.joinRejectedLog('MAXCN 2'), T.joinRejectedToast('MAXCN 2')],
    ['silent', T.joinNoAnswerLog, T.joinNoAnswerToast],
  ] as const)('%s: the guest join ends with its texts and no launch', async (mode, log, toast) => {
    await start(mode);
    const guest = await side(fastTimers);
    await guest.session.joinRelaySession('127.0.0.2', String(relay!.port), 'KEY234', 'host-uuid', 'vf4tuned', 'm');
    await until('the texts', () => guest.log.length > 0);
    expect(guest.log).toEqual([log]);
    expect(guest.toasts).toEqual([toast]);
    expect(guest.launches).toEqual([]);
    // Nothing of the join is left on the local port: relayGuest is released.
    await expect(guest.udp.send('relayGuest', `127.0.0.2:${relay!.port}`, [1])).rejects.toBe(
      'udp socket not bound: relayGuest',
    );
  });

  it('relay-only: the guest launches through the relay at once', async () => {
    await start('relay-only');
    const host = await side();
    const guest = await side();
    await playMatch(host, guest);
    await until('the guest launch', () => guest.launches.length === 1);
    expect(guest.notes).toEqual([T.socketNote('relayGuest', 'RELAY')]);
    expect(guest.launches[0]).toEqual([
      '127.0.0.2',
      String(relay!.port),
      'host-uuid',
      'vf4tuned',
      'match-1',
      false,
      -1,
    ]);
    expect(host.launches).toEqual([]); // the host launches when its 120 s run out
  });

  it('refuse: the registration is refused and the re-registration answers false', async () => {
    await start('refuse', 'ERR full');
    const host = await side();
    expect(await host.session.reregisterRelaySession()).toBe(false);
    expect(host.log).toEqual([T.relayErrorLog('ERR full')]);
    expect(host.toasts).toEqual([T.sessionRejectedToast('ERR full')]);
  });

  it('silent: no key within the key wait, nothing shown', async () => {
    await start('silent');
    const host = await side(fastTimers);
    expect(await host.session.reregisterRelaySession()).toBe(false);
    expect([...host.log, ...host.toasts]).toEqual([]);
    expect(relay!.received).toEqual([{ from: `127.0.0.1:${host.port}`, text: `host|${TOKEN}` }]);
  });

  it('a fake key from 127.0.0.3 is ignored; the relay key counts', async () => {
    await start('silent');
    const host = await side();
    await host.session.hostRelaySession('127.0.0.2', String(relay!.port));
    await relay!.sendFrom('127.0.0.3', `127.0.0.1:${host.port}`, 'ACDE23');
    await new Promise((r) => setTimeout(r, 100));
    expect(host.session.sessionKey).toBe('');
    relay!.setMode('session');
    expect(await host.session.reregisterRelaySession()).toBe(true);
    expect(host.session.relayIp).toBe('127.0.0.2');
  });

  it('a send answers the resolved address', async () => {
    await start('silent');
    const udp = createDgramUdp();
    await udp.bind('a', '0.0.0.0:0');
    expect(await udp.send('a', `localhost:${relay!.port}`, [1])).toBe(`127.0.0.1:${relay!.port}`);
    expect(await udp.send('a', `127.0.0.2:${relay!.port}`, [2])).toBe(`127.0.0.2:${relay!.port}`);
    await expect(udp.send('a', 'nowhere.invalid:8001', [3])).rejects.toMatch(/^failed to resolve nowhere\.invalid: /);
    await expect(udp.send('b', '127.0.0.2:9', [4])).rejects.toBe('udp socket not bound: b');
    await udp.closeAll();
  });
});
