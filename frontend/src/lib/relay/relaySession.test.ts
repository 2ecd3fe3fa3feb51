import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { relayTexts as T } from './texts';
import { createMatchSession } from '$lib/emulators/matchSession';
import { udpService, type UdpService } from '$lib/services/udp';
import { installFakeBridge, type FakeBridge } from '$lib/testing/fakeBridge';
import { installFakeUdp, type FakeUdp } from '$lib/testing/fakeUdp';
import { hostWaitMs } from './relayHost';
import { REFUSAL_TEXT_LIMIT } from './relayLink';
import { createRelaySession } from './relaySession';
import { bytesToText, parseEndpoint } from './relayWire';

const RELAY = '10.0.0.9:8001';
const STRANGER = '10.0.0.66:8001';
const OPPONENT = '203.0.113.5:6001';
const OPPADDR = 'OPPADDR 203.0.113.5:6001:17';
const bytes = (text: string) => Array.from(new TextEncoder().encode(text));

let bridge: FakeBridge;

function setup(options: { udp?: (real: UdpService) => UdpService; launch?: () => unknown } = {}) {
  bridge = installFakeBridge();
  const fake: FakeUdp = installFakeUdp(bridge, { resolve: { 'relay.test': '10.0.0.9' } });
  const log: string[] = [];
  const toasts: string[] = [];
  const notes: string[] = [];
  const statuses: (string | undefined)[][] = [];
  const launches: { kind: 'host' | 'join'; args: unknown[] }[] = [];
  const settings: Record<string, string> = {};
  const player = { server: '10.0.0.9', port: '6000' };
  const state = { before: 'away' };
  const matchSession = createMatchSession();
  const session = createRelaySession({
    udp: options.udp ? options.udp(udpService) : udpService,
    appendLog: (t) => log.push(t),
    toast: { error: (t) => toasts.push(t) },
    readSetting: (k) => settings[k] ?? null,
    activePlayer: () => player,
    setStatus: (...a) => void statuses.push(a),
    statusBeforeGame: () => state.before,
    launchHost: (...args) => (launches.push({ kind: 'host', args }), options.launch?.()),
    launchJoin: (...args) => (launches.push({ kind: 'join', args }), options.launch?.()),
    matchSession,
    consoleNote: (t) => notes.push(t),
  });
  const udpCalls = () =>
    bridge.calls.filter((c) => c.name.startsWith('plugin:udp|')).map((c) => `${c.name.slice(11)} ${c.args.id}`);
  const sentTexts = (id?: string) =>
    fake.sent.filter((s) => !id || s.id === id).map((s) => `${s.target} ${bytesToText(s.message)}`);
  const deliver = async (id: string, addr: string, text: string) => {
    fake.deliver(id, addr, bytes(text));
    await vi.advanceTimersByTimeAsync(0);
  };
  // Every PING tried since the call with this index, as "id target": the
  // bridge sees a send whether or not its socket is still bound.
  const pingsTried = (from = 0) =>
    bridge.calls
      .slice(from)
      .filter((c) => c.name === 'plugin:udp|send' && bytesToText(c.args.message).startsWith('PING'))
      .map((c) => `${c.args.id} ${c.args.target}`);
  return {
    fake,
    log,
    toasts,
    notes,
    statuses,
    launches,
    settings,
    player,
    state,
    matchSession,
    session,
    udpCalls,
    sentTexts,
    deliver,
    pingsTried,
  };
}

type Setup = ReturnType<typeof setup>;

/**
 * No datagram listener is left: the relay's key, OPPADDR, a refusal and a
 * relay-only text on either socket are read by nobody (no key taken, no
 * line, toast or note, no punch, no unbind).
 */
async function expectNoListener(t: Setup) {
  const key = t.session.sessionKey;
  const texts = [...t.log, ...t.toasts, ...t.notes];
  const calls = t.udpCalls().length;
  for (const id of ['relayHost', 'relayGuest'])
    for (const text of ['ACDE23', OPPADDR, 'NOKEY', 'RELAY']) await t.deliver(id, RELAY, text);
  await vi.advanceTimersByTimeAsync(2_000);
  expect(t.session.sessionKey).toBe(key);
  expect([...t.log, ...t.toasts, ...t.notes]).toEqual(texts);
  expect(t.udpCalls()).toHaveLength(calls);
}

/** The keep-alive runs: a PING from the socket to the endpoint every 500 ms, until closeRelaySockets. */
async function expectKeepalive(t: Setup, id: string, endpoint: string) {
  let from = bridge.calls.length;
  await vi.advanceTimersByTimeAsync(500);
  expect(t.pingsTried(from)).toEqual([`${id} ${endpoint}`]);
  await t.session.closeRelaySockets();
  from = bridge.calls.length;
  await vi.advanceTimersByTimeAsync(1_500);
  expect(t.pingsTried(from)).toEqual([]);
}

/** Registered with a key held, as after a challenge's first registration. */
async function registered(t: Setup, key = 'ACDE23') {
  await t.session.hostRelaySession('10.0.0.9', '8001');
  await t.deliver('relayHost', RELAY, key);
}

/** A host wait open over a fresh registration, the `key` message sent. */
async function waiting(t: Setup) {
  await registered(t);
  t.session.sessionKey = '';
  t.session.startHostWait('m-1', 'guest-uuid', 'vf4tuned', true, 3);
}

/** Joined as guest, no reply yet. */
async function joined(t: Setup) {
  await t.session.joinRelaySession('10.0.0.9', '8001', 'KEY234', 'host-uuid', 'vf4tuned', 'm-2', 2);
}

beforeEach(() => {
  vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout', 'setInterval', 'clearInterval', 'Date'] });
});
afterEach(() => {
  vi.useRealTimers();
  bridge?.uninstall();
});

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
    const t = setup();
    await udpService.bind('relayHost', '0.0.0.0:6000');
    const cases: [string, string][] = [
      ['10.0.0.9:8001', '10.0.0.9:8001'],
      ['localhost:8001', '127.0.0.1:8001'],
      ['relay.test:8001', '10.0.0.9:8001'],
    ];
    for (const [target, answer] of cases)
      expect(await udpService.send('relayHost', target, [1])).toBe(answer);
    await expect(udpService.send('relayHost', 'nowhere.invalid:8001', [1])).rejects.toMatch(
      /^failed to resolve nowhere\.invalid: /,
    );
    expect(t.fake.sent).toHaveLength(3);
  });
});

describe('host registration', () => {
  it('rebinds relayHost, sends the token, and takes a key from the relay', async () => {
    const t = setup();
    await t.session.hostRelaySession('10.0.0.9', '8001');
    expect(t.udpCalls()).toEqual(['unbind relayHost', 'bind relayHost', 'send relayHost']);
    expect(t.fake.bound.get('relayHost')).toBe('0.0.0.0:6000');
    expect(t.sentTexts()).toEqual(['10.0.0.9:8001 host|bWlyZWwx']);
    // The listener is in place: the relay's key is taken.
    await t.deliver('relayHost', RELAY, 'ACDE23');
    expect(t.session.sessionKey).toBe('ACDE23');
    expect(t.session.relayIp).toBe('10.0.0.9');
    expect(t.log).toEqual([]);
  });

  it.each([
    ['a lower-case key', 'acde23'],
    ['a key followed by a line break', 'ACDE23\n'],
    ['a refusal, untrimmed', ' ERR busy '],
  ])('%s is a refusal; re-registration answers false at once', async (_, reply) => {
    const t = setup();
    const t0 = Date.now();
    const answer = t.session.reregisterRelaySession();
    await vi.advanceTimersByTimeAsync(0);
    await t.deliver('relayHost', RELAY, reply);
    await expect(answer).resolves.toBe(false);
    expect(Date.now() - t0).toBeLessThan(5_000);
    expect(t.log).toEqual([T.relayErrorLog(reply)]);
    expect(t.toasts).toEqual([T.sessionRejectedToast(reply)]);
    // relayHost stays bound and the next datagram is read as a registration reply again.
    expect(t.fake.bound.has('relayHost')).toBe(true);
    await t.deliver('relayHost', RELAY, 'ACDE23');
    expect(t.session.sessionKey).toBe('ACDE23');
  });

  it('a flood of refusals: one line and toast a second, the text cut, the ones held back counted', async () => {
    const t = setup();
    await t.session.hostRelaySession('10.0.0.9', '8001');
    const junk = 'j'.repeat(1000);
    for (let i = 0; i < 500; i++) await t.deliver('relayHost', RELAY, junk);
    const cut = 'j'.repeat(REFUSAL_TEXT_LIMIT);
    expect(t.log).toEqual([T.relayErrorLog(cut)]);
    expect(t.toasts).toEqual([T.sessionRejectedToast(cut)]);
    await vi.advanceTimersByTimeAsync(1000);
    await t.deliver('relayHost', RELAY, 'ERR busy');
    expect(t.log.at(-1)).toBe(T.relayErrorLog('ERR busy') + T.refusalsHeld(499));
    expect(t.toasts).toHaveLength(2);
  });

  it('re-registration answers true with a key, and false when no reply comes within 5,000 ms', async () => {
    const t = setup();
    const yes = t.session.reregisterRelaySession();
    await vi.advanceTimersByTimeAsync(0);
    await t.deliver('relayHost', RELAY, 'ZYXW97');
    await expect(yes).resolves.toBe(true);
    // The key ended the wait and took its 5,000 ms timer with it.
    expect(vi.getTimerCount()).toBe(0);

    let answered: boolean | undefined;
    void t.session.reregisterRelaySession().then((v) => (answered = v));
    await vi.advanceTimersByTimeAsync(4_999);
    expect(answered).toBeUndefined();
    await vi.advanceTimersByTimeAsync(1);
    expect(answered).toBe(false);
    expect(t.fake.bound.has('relayHost')).toBe(true);
  });

  it.each([
    ['', false],
    ['ACDE23', true],
  ])('with an empty server field re-registration sends nothing and answers from the key held (%j)', async (key, expected) => {
    const t = setup();
    if (key) await registered(t, key);
    const sends = t.fake.sent.length;
    t.player.server = '';
    await expect(t.session.reregisterRelaySession()).resolves.toBe(expected);
    expect(t.fake.sent).toHaveLength(sends);
  });

  it.each([
    ['the port is taken', 'relay.test', 'failed to bind 0.0.0.0:6000: Address already in use'],
    ['the relay name does not resolve', 'nowhere.invalid', 'failed to resolve nowhere.invalid: Host not found (authoritative)'],
  ])('a failure when %s is logged, toasted and passed on; re-registration adds its line', async (_, server, error) => {
    const t = setup();
    if (server === 'relay.test') await udpService.bind('emulator', '0.0.0.0:6000');
    await expect(t.session.hostRelaySession(server, '8001')).rejects.toBe(error);
    expect(t.log).toEqual([T.bindFailedLog('6000', error)]);
    expect(t.toasts).toEqual([T.bindFailedToast('6000')]);
    // No listener was installed: the relay's key is read by nobody.
    await t.deliver('relayHost', RELAY, 'ACDE23');
    expect(t.session.sessionKey).toBe('');
    t.player.server = server;
    await expect(t.session.reregisterRelaySession()).resolves.toBe(false);
    expect(t.log.slice(1)).toEqual([T.bindFailedLog('6000', error), T.reregistrationFailed]);
  });

  it('a relay datagram while a key is held and no wait is open drops the key and releases relayHost', async () => {
    const t = setup();
    await registered(t);
    await t.deliver('relayHost', RELAY, 'SESSION EXPIRED');
    expect(t.session.sessionKey).toBe('');
    expect(t.session.relayIp).toBe('10.0.0.9');
    // The reply's text, untouched, in the console note.
    expect(t.notes).toEqual([T.socketNote('relayHost', 'SESSION EXPIRED')]);
    expect(t.fake.bound.has('relayHost')).toBe(false);
  });

  it.each([
    ['a key from a third address', 'relayHost', STRANGER, 'FAKE99', 0],
    ['a key from another port of the relay', 'relayHost', '10.0.0.9:8002', 'FAKE99', 0],
    ['a stray datagram while a key is held', 'relayHost', OPPONENT, 'PING 4 abc', 1],
    ['a datagram of another socket id', 'relayGuest', RELAY, 'FAKE99', 1],
  ])('%s changes nothing', async (_, id, addr, text, keyFirst) => {
    const t = setup();
    if (keyFirst) await registered(t);
    else await t.session.hostRelaySession('10.0.0.9', '8001');
    await t.deliver(id, addr, text);
    expect(t.session.sessionKey).toBe(keyFirst ? 'ACDE23' : '');
    expect(t.fake.bound.has('relayHost')).toBe(true);
    expect([...t.log, ...t.toasts, ...t.notes]).toEqual([]);
  });

  it('a reply delivered in the same turn as the send answer is not lost', async () => {
    vi.useRealTimers();
    // A bridge whose subscription answers a turn later, and a relay that
    // answers in the turn right after the send's answer.
    const t = setup({
      udp: (real) => ({
        ...real,
        onDatagram: (h) => new Promise((r) => setTimeout(() => r(real.onDatagram(h)), 0)),
      }),
    });
    bridge.handle('plugin:udp|send', ({ target }) => {
      setTimeout(() => t.fake.deliver('relayHost', RELAY, bytes('ACDE23')), 0);
      return target;
    });
    await t.session.hostRelaySession('10.0.0.9', '8001');
    await new Promise((r) => setTimeout(r, 5));
    expect(t.session.sessionKey).toBe('ACDE23');
  });

  // The bridge brings a datagram event and a call's answer on separate paths:
  // the relay's reply can reach the page before the send that caused it has answered.
  it.each([
    ['a key: re-registration answers true at once', 'ACDE23', true, []],
    ['a refusal: re-registration answers false at once', 'ERR busy', false, [T.relayErrorLog('ERR busy')]],
  ])('a registration reply ahead of the send answer counts, %s', async (_, reply, expected, log) => {
    const t = setup();
    bridge.handle('plugin:udp|send', ({ target }) => {
      t.fake.deliver('relayHost', RELAY, bytes(reply));
      return target;
    });
    let answered: boolean | undefined;
    void t.session.reregisterRelaySession().then((v) => (answered = v));
    await vi.advanceTimersByTimeAsync(0);
    expect(answered).toBe(expected);
    expect(t.session.sessionKey).toBe(expected ? reply : '');
    expect(t.log).toEqual(log);
  });

  it('relayUnlisten twice is harmless and leaves the slot empty', async () => {
    const t = setup();
    await t.session.hostRelaySession('10.0.0.9', '8001');
    t.session.relayUnlisten();
    t.session.relayUnlisten();
    await expectNoListener(t);
    expect(t.session.sessionKey).toBe('');
    expect(bridge.listenerCount('plugin://udp')).toBe(1); // the page's one subscription
  });
});

describe('host wait', () => {
  it('opens with the waiting status and launches over the punched endpoint', async () => {
    const t = setup();
    await waiting(t);
    expect(t.statuses).toEqual([['waiting']]);
    expect(t.log).toEqual([T.waitingForOpponent]);
    await t.deliver('relayHost', RELAY, OPPADDR);
    expect(t.log.at(-1)).toBe(T.opponentJoined);
    expect(t.sentTexts('relayHost').slice(1)).toEqual([expect.stringMatching(/^203\.0\.113\.5:6001 PING 1 \w+$/)]);
    await vi.advanceTimersByTimeAsync(800);
    // The opponent's PING reaches the attempt and is answered.
    await t.deliver('relayHost', '203.0.113.5:40001', 'PING 1 peer0001');
    expect(t.sentTexts('relayHost')).toContain('203.0.113.5:40001 PONG 1 peer0001');
    await vi.advanceTimersByTimeAsync(1_200);
    expect(t.log.slice(-1)).toEqual([T.directEstablished]);
    expect(t.launches).toEqual([
      { kind: 'host', args: ['m-1', 'guest-uuid', 'vf4tuned', true, 3, { ip: '203.0.113.5', port: 40001 }] },
    ]);
    expect(t.session.hostWait).toBeNull();
    expect(t.fake.bound.has('relayHost')).toBe(false);
    await expectKeepalive(t, 'relayHost', '203.0.113.5:40001');
    await expectNoListener(t);
  });

  it('launches through the relay when the attempt fails', async () => {
    const t = setup();
    await waiting(t);
    await t.deliver('relayHost', RELAY, OPPADDR);
    await vi.advanceTimersByTimeAsync(2_000);
    expect(t.sentTexts('relayHost').filter((s) => s.includes(' PING '))).toHaveLength(3);
    expect(t.log.slice(-1)).toEqual([T.directFailed]);
    expect(t.launches).toEqual([{ kind: 'host', args: ['m-1', 'guest-uuid', 'vf4tuned', true, 3, null] }]);
  });

  it('with force_relay it launches through the relay and sends no PING', async () => {
    const t = setup();
    t.settings.force_relay = 'true';
    await waiting(t);
    await t.deliver('relayHost', RELAY, OPPADDR);
    expect(t.log.slice(-1)).toEqual([T.forcedRelay]);
    expect(t.sentTexts().filter((s) => s.includes('PING'))).toEqual([]);
    expect(t.launches).toEqual([{ kind: 'host', args: ['m-1', 'guest-uuid', 'vf4tuned', true, 3, null] }]);
  });

  it('a force_relay other than exactly true punches', async () => {
    const t = setup();
    t.settings.force_relay = 'TRUE';
    await waiting(t);
    await t.deliver('relayHost', RELAY, OPPADDR);
    expect(t.log.slice(-1)).toEqual([T.opponentJoined]);
  });

  it('launches through the relay after 120,000 ms without OPPADDR', async () => {
    const t = setup();
    await waiting(t);
    await vi.advanceTimersByTimeAsync(119_999);
    expect(t.launches).toEqual([]);
    await vi.advanceTimersByTimeAsync(1);
    expect(t.log.slice(-1)).toEqual([T.opponentTimeout]);
    expect(t.launches).toEqual([{ kind: 'host', args: ['m-1', 'guest-uuid', 'vf4tuned', true, 3, null] }]);
  });

  it('the 120,000 ms timer during an attempt launches at once; the late result is dropped silently', async () => {
    const t = setup();
    await waiting(t);
    await vi.advanceTimersByTimeAsync(119_000);
    await t.deliver('relayHost', RELAY, OPPADDR);
    await vi.advanceTimersByTimeAsync(1_000);
    expect(t.log.slice(-1)).toEqual([T.opponentTimeout]);
    expect(t.launches).toHaveLength(1);
    await vi.advanceTimersByTimeAsync(5_000);
    expect(t.log.slice(-2)).toEqual([T.opponentJoined, T.opponentTimeout]);
    expect(t.launches).toHaveLength(1);
    // No keep-alive was started for the dropped result.
    const from = bridge.calls.length;
    await vi.advanceTimersByTimeAsync(1_500);
    expect(t.pingsTried(from)).toEqual([]);
  });

  it.each([
    ['a second OPPADDR from the relay', RELAY, 'OPPADDR 203.0.113.5:7000:18'],
    ['a PING from a third address', STRANGER, 'PING 1 zzzz'],
  ])('%s during the attempt goes to the attempt and is dropped', async (_, addr, text) => {
    const t = setup();
    await waiting(t);
    await t.deliver('relayHost', RELAY, OPPADDR);
    const sends = t.fake.sent.length;
    await t.deliver('relayHost', addr, text);
    expect(t.fake.sent).toHaveLength(sends);
    await vi.advanceTimersByTimeAsync(2_000);
    expect(t.log.filter((l) => l === T.opponentJoined)).toHaveLength(1);
    expect(t.launches[0].args[5]).toBeNull();
  });

  it('an OPPADDR or a key from a third address is ignored during the wait', async () => {
    const t = setup();
    await waiting(t);
    await t.deliver('relayHost', STRANGER, OPPADDR);
    await t.deliver('relayHost', STRANGER, 'ACDE23');
    expect(t.log).toEqual([T.waitingForOpponent]);
    expect(t.session.sessionKey).toBe('');
    await t.deliver('relayHost', RELAY, OPPADDR);
    expect(t.log.slice(-1)).toEqual([T.opponentJoined]);
  });

  it('an acceptance during an open wait answers false after 5,000 ms while the wait goes on over the rebound socket', async () => {
    const t = setup();
    await waiting(t);
    const answer = t.session.reregisterRelaySession();
    await vi.advanceTimersByTimeAsync(0);
    expect(t.udpCalls().slice(-3)).toEqual(['unbind relayHost', 'bind relayHost', 'send relayHost']);
    await t.deliver('relayHost', RELAY, 'QRTV34'); // read by the open wait: dropped
    await vi.advanceTimersByTimeAsync(5_000);
    await expect(answer).resolves.toBe(false);
    expect(t.session.sessionKey).toBe('');
    expect(t.session.hostWait).not.toBeNull();
    await t.deliver('relayHost', RELAY, OPPADDR);
    await vi.advanceTimersByTimeAsync(2_000);
    expect(t.launches).toHaveLength(1);
  });

  it.each([
    ['away', 'away'],
    ['', 'active'],
  ])('stopRelayHost cancels an open wait and restores %j', async (before, restored) => {
    const t = setup();
    t.state.before = before;
    await waiting(t);
    await t.session.stopRelayHost();
    expect(t.statuses.at(-1)).toEqual([restored]);
    expect(t.log.slice(-1)).toEqual([T.waitCancelled]);
    expect(t.udpCalls().slice(-2)).toEqual(['unbind relayHost', 'unbind relayGuest']);
    expect(t.session.hostWait).toBeNull();
    await expectNoListener(t);
    await vi.advanceTimersByTimeAsync(120_000);
    expect(t.launches).toEqual([]);
  });

  it('stopRelayHost without a wait releases relayHost and passes a failure on', async () => {
    const t = setup();
    await registered(t);
    await t.session.stopRelayHost();
    expect(t.fake.bound.has('relayHost')).toBe(false);
    bridge.handle('plugin:udp|unbind', () => {
      throw 'unbind refused';
    });
    await expect(t.session.stopRelayHost()).rejects.toBe('unbind refused');
  });

  it('an unbind failure at the hand-off is logged and the launch goes on', async () => {
    const t = setup();
    await waiting(t);
    bridge.handle('plugin:udp|unbind', () => {
      throw 'unbind refused';
    });
    await vi.advanceTimersByTimeAsync(120_000);
    expect(t.log.slice(-2)).toEqual([T.opponentTimeout, T.releaseFailed('relayHost', 'unbind refused')]);
    expect(t.launches).toHaveLength(1);
  });
});

describe('guest join', () => {
  it('releases an idle relayHost first, joins, and launches over the punched endpoint', async () => {
    const t = setup();
    await registered(t);
    t.session.cardMatch = true;
    await joined(t);
    expect(t.udpCalls().slice(-3)).toEqual(['unbind relayHost', 'bind relayGuest', 'send relayGuest']);
    expect(t.sentTexts('relayGuest')).toEqual(['10.0.0.9:8001 rjoin|KEY234']);
    // Game, host uuid and frame delay of the join reach the launch below.
    expect(t.session).toMatchObject({ sessionKey: 'KEY234', relayIp: '10.0.0.9', relayPort: '8001' });
    await t.deliver('relayGuest', RELAY, OPPADDR);
    expect(t.log.slice(-1)).toEqual([T.attemptingDirect]);
    await t.deliver('relayGuest', OPPONENT, 'PING 1 peer0001');
    expect(t.sentTexts('relayGuest')).toContain(`${OPPONENT} PONG 1 peer0001`);
    await vi.advanceTimersByTimeAsync(2_000);
    expect(t.log.slice(-1)).toEqual([T.directEstablished]);
    expect(t.launches).toEqual([
      { kind: 'join', args: ['10.0.0.9', '8001', 'host-uuid', 'vf4tuned', 'm-2', true, 2, { ip: '203.0.113.5', port: 6001 }] },
    ]);
    expect(t.matchSession.isPlayerOne).toBe(false);
    expect(t.session.cardMatch).toBe(false);
    // The peer's keep-alive after the settle is ignored.
    const sends = t.fake.sent.length;
    await t.deliver('relayGuest', OPPONENT, 'PING 9 peer0001');
    expect(t.fake.sent.filter((s) => bytesToText(s.message).startsWith('PONG'))).toHaveLength(1);
    expect(t.fake.sent.length).toBe(sends);
    await expectKeepalive(t, 'relayGuest', OPPONENT);
  });

  it('launches through the relay when the attempt fails, and ignores a second OPPADDR', async () => {
    const t = setup();
    await joined(t);
    await t.deliver('relayGuest', RELAY, OPPADDR);
    await t.deliver('relayGuest', RELAY, 'OPPADDR 203.0.113.5:7000:18');
    await vi.advanceTimersByTimeAsync(2_000);
    expect(t.log).toEqual([T.attemptingDirect, T.directFailed]);
    expect(t.launches).toEqual([
      { kind: 'join', args: ['10.0.0.9', '8001', 'host-uuid', 'vf4tuned', 'm-2', false, 2] },
    ]);
  });

  it('with force_relay it launches through the relay and sends no PING', async () => {
    const t = setup();
    t.settings.force_relay = 'true';
    await joined(t);
    await t.deliver('relayGuest', RELAY, OPPADDR);
    expect(t.log).toEqual([T.forcedRelay]);
    expect(t.sentTexts().filter((s) => s.includes('PING'))).toEqual([]);
    expect(t.launches).toEqual([
      { kind: 'join', args: ['10.0.0.9', '8001', 'host-uuid', 'vf4tuned', 'm-2', false, 2] },
    ]);
    expect(t.matchSession.isPlayerOne).toBe(false);
  });

  it.each(['NOKEY', 'MAXCN 2', 'MAXCN'])('the refusal %j ends the join with its texts, status unchanged', async (reply) => {
    const t = setup();
    await joined(t);
    await t.deliver('relayGuest', RELAY, reply);
    expect(t.log).toEqual([T.joinRejectedLog(reply)]);
    expect(t.toasts).toEqual([T.joinRejectedToast(reply)]);
    expect(t.fake.bound.has('relayGuest')).toBe(false);
    await expectNoListener(t);
    expect(t.statuses).toEqual([]);
    expect(t.launches).toEqual([]);
  });

  it.each(['NOKEY\n', 'RELAY', 'ERR busy'])('the reply %j is a relay-only join: the guest launches through the relay', async (reply) => {
    const t = setup();
    await joined(t);
    await t.deliver('relayGuest', RELAY, reply);
    // The reply's text, untouched, in the console note.
    expect(t.notes).toEqual([T.socketNote('relayGuest', reply)]);
    expect(t.session.sessionKey).toBe('');
    expect(t.fake.bound.has('relayGuest')).toBe(false);
    expect(t.matchSession.isPlayerOne).toBe(false);
    expect(t.launches).toEqual([
      { kind: 'join', args: ['10.0.0.9', '8001', 'host-uuid', 'vf4tuned', 'm-2', false, 2] },
    ]);
    expect(t.toasts).toEqual([]);
  });

  it('replies from a third address are ignored: OPPADDR, NOKEY and a relay-only text', async () => {
    const t = setup();
    await joined(t);
    for (const text of [OPPADDR, 'NOKEY', 'RELAY']) await t.deliver('relayGuest', STRANGER, text);
    expect([...t.log, ...t.toasts, ...t.notes]).toEqual([]);
    expect(t.fake.bound.has('relayGuest')).toBe(true);
    await t.deliver('relayGuest', RELAY, 'NOKEY');
    expect(t.log).toEqual([T.joinRejectedLog('NOKEY')]);
  });

  it.each([
    ['OPPADDR starts the punch attempt', OPPADDR, [T.attemptingDirect], 0],
    ['a relay-only reply launches through the relay', 'RELAY', [], 1],
  ])('a reply ahead of the send answer is not lost: %s', async (_, reply, log, launched) => {
    const t = setup();
    bridge.handle('plugin:udp|send', ({ target }) => {
      t.fake.deliver('relayGuest', RELAY, bytes(reply));
      return target;
    });
    await t.session.joinRelaySession('10.0.0.9', '8001', 'KEY234', 'host-uuid', 'vf4tuned', 'm-2', 2);
    await vi.advanceTimersByTimeAsync(0);
    expect(t.log).toEqual(log);
    expect(t.launches).toHaveLength(launched);
    await vi.advanceTimersByTimeAsync(10_000);
    expect(t.log).not.toContain(T.joinNoAnswerLog);
    expect(t.launches).toHaveLength(1);
  });

  it('a relay answering from another port of its address is not heard: the join ends with its texts', async () => {
    const t = setup();
    await joined(t);
    for (const text of [OPPADDR, 'NOKEY', 'RELAY']) await t.deliver('relayGuest', '10.0.0.9:8002', text);
    expect([...t.log, ...t.toasts, ...t.notes]).toEqual([]);
    expect(t.launches).toEqual([]);
    await vi.advanceTimersByTimeAsync(10_000);
    expect(t.log).toEqual([T.joinNoAnswerLog]);
    expect(t.toasts).toEqual([T.joinNoAnswerToast]);
  });

  it('without an answer within 10,000 ms the join ends with its two texts', async () => {
    const t = setup();
    await joined(t);
    await vi.advanceTimersByTimeAsync(9_999);
    expect(t.log).toEqual([]);
    await vi.advanceTimersByTimeAsync(1);
    expect(t.log).toEqual([T.joinNoAnswerLog]);
    expect(t.toasts).toEqual([T.joinNoAnswerToast]);
    expect(t.fake.bound.has('relayGuest')).toBe(false);
    expect(t.statuses).toEqual([]);
    await t.deliver('relayGuest', RELAY, OPPADDR);
    expect(t.log).toHaveLength(1);
    await expectNoListener(t);
  });

  it('an answer within 10,000 ms and a replaced listener both stop the limit', async () => {
    const t = setup();
    await joined(t);
    await t.deliver('relayGuest', RELAY, OPPADDR);
    await vi.advanceTimersByTimeAsync(10_000);
    expect(t.log).not.toContain(T.joinNoAnswerLog);
    await joined(t);
    t.session.relayUnlisten();
    await vi.advanceTimersByTimeAsync(10_000);
    expect(t.log).not.toContain(T.joinNoAnswerLog);
  });

  it.each([
    ['binding relayGuest fails', '10.0.0.9', 'failed to bind 0.0.0.0:6000: Address already in use'],
    ['sending the join fails', 'nowhere.invalid', 'failed to resolve nowhere.invalid: Host not found (authoritative)'],
  ])('when %s the host texts are shown and relayGuest is not held', async (_, ip, error) => {
    const t = setup();
    if (ip === '10.0.0.9') await udpService.bind('emulator', '0.0.0.0:6000');
    await t.session.joinRelaySession(ip, '8001', 'KEY234', 'host-uuid', 'vf4tuned', 'm-2');
    expect(t.log).toEqual([T.bindFailedLog('6000', error)]);
    expect(t.toasts).toEqual([T.bindFailedToast('6000')]);
    expect(t.fake.bound.has('relayGuest')).toBe(false);
    await expectNoListener(t);
  });

  it('a key during an open host wait leaves the wait, its socket and its timer alone', async () => {
    const t = setup();
    await waiting(t);
    await t.session.joinRelaySession('10.0.0.50', '9001', 'KEY234', 'other', 'mvc2', 'm-3');
    expect(t.udpCalls().slice(-1)).toEqual(['bind relayGuest']);
    expect(t.log.slice(-1)).toEqual([T.bindFailedLog('6000', 'failed to bind 0.0.0.0:6000: Address already in use')]);
    expect(t.toasts).toEqual([T.bindFailedToast('6000')]);
    expect(t.fake.bound.get('relayHost')).toBe('0.0.0.0:6000');
    expect(t.session.relayIp).toBe('10.0.0.9');
    expect(t.session.relayPort).toBe('8001');
    await t.deliver('relayHost', RELAY, OPPADDR); // the wait's listener is still in place
    expect(t.log.slice(-1)).toEqual([T.opponentJoined]);
    await vi.advanceTimersByTimeAsync(120_000);
    expect(t.launches).toEqual([{ kind: 'host', args: ['m-1', 'guest-uuid', 'vf4tuned', true, 3, null] }]);
  });
});

describe('a match launch that does not start', () => {
  const cases: [string, (t: Setup) => Promise<void>][] = [
    [
      'the host after a punch',
      async (t) => {
        await waiting(t);
        await t.deliver('relayHost', RELAY, OPPADDR);
        await t.deliver('relayHost', OPPONENT, 'PING 1 peer0001');
        await vi.advanceTimersByTimeAsync(2_000);
      },
    ],
    [
      'the guest after a punch',
      async (t) => {
        await joined(t);
        await t.deliver('relayGuest', RELAY, OPPADDR);
        await t.deliver('relayGuest', OPPONENT, 'PING 1 peer0001');
        await vi.advanceTimersByTimeAsync(2_000);
      },
    ],
    [
      'the guest through the relay',
      async (t) => {
        await joined(t);
        await t.deliver('relayGuest', RELAY, 'RELAY');
      },
    ],
  ];
  it.each(cases)('%s releases the sockets, the keep-alive and the listener and gives the status back', async (_, play) => {
    const t = setup({ launch: () => Promise.reject(new Error('Could not start Flycast Mirel 7: refused')) });
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    t.statuses.length = 0;
    await play(t);
    expect(t.launches).toHaveLength(1);
    expect(t.statuses.slice(-1)).toEqual([['away']]);
    expect(t.session.hostWait).toBeNull();
    expect(t.fake.bound.size).toBe(0);
    expect(t.matchSession.isPlayerOne).toBe(true);
    const sends = t.fake.sent.length;
    const calls = bridge.calls.length;
    await vi.advanceTimersByTimeAsync(hostWaitMs);
    expect(t.fake.sent.length).toBe(sends);
    // No keep-alive is left: not one PING tried, even from the released sockets.
    expect(t.pingsTried(calls)).toEqual([]);
    expect(t.launches).toHaveLength(1);
    await expectNoListener(t);
    error.mockRestore();
  });
});
