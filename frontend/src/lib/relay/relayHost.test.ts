// The relay host: registration, key and refusal, re-registration, and the
// host's wait for the guest up to its launch.
import { describe, expect, it, vi } from 'vitest';
import { relayTexts as T } from './texts';
import { udpService } from '$lib/services/udp';
import {
  bytes,
  expectKeepalive,
  expectNoListener,
  OPPADDR,
  OPPONENT,
  registered,
  RELAY,
  setupRelay,
  STRANGER,
  useRelayFakeTimers,
  waiting,
} from '$lib/testing/relayHarness';
import { REFUSAL_TEXT_LIMIT } from './relayLink';

useRelayFakeTimers();

describe('host registration', () => {
  it('rebinds relayHost, sends the token, and takes a key from the relay', async () => {
    const t = setupRelay();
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
    const t = setupRelay();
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
    const t = setupRelay();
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
    const t = setupRelay();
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
    const t = setupRelay();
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
    const t = setupRelay();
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
    const t = setupRelay();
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
    const t = setupRelay();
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
    const t = setupRelay({
      udp: (real) => ({
        ...real,
        onDatagram: (h) => new Promise((r) => setTimeout(() => r(real.onDatagram(h)), 0)),
      }),
    });
    t.bridge.handle('plugin:udp|send', ({ target }) => {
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
    const t = setupRelay();
    t.bridge.handle('plugin:udp|send', ({ target }) => {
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
    const t = setupRelay();
    await t.session.hostRelaySession('10.0.0.9', '8001');
    t.session.relayUnlisten();
    t.session.relayUnlisten();
    await expectNoListener(t);
    expect(t.session.sessionKey).toBe('');
    expect(t.bridge.listenerCount('plugin://udp')).toBe(1); // the page's one subscription
  });
});

describe('host wait', () => {
  it('opens with the waiting status and launches over the punched endpoint', async () => {
    const t = setupRelay();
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
    const t = setupRelay();
    await waiting(t);
    await t.deliver('relayHost', RELAY, OPPADDR);
    await vi.advanceTimersByTimeAsync(2_000);
    expect(t.sentTexts('relayHost').filter((s) => s.includes(' PING '))).toHaveLength(3);
    expect(t.log.slice(-1)).toEqual([T.directFailed]);
    expect(t.launches).toEqual([{ kind: 'host', args: ['m-1', 'guest-uuid', 'vf4tuned', true, 3, null] }]);
  });

  it('with force_relay it launches through the relay and sends no PING', async () => {
    const t = setupRelay();
    t.settings.force_relay = 'true';
    await waiting(t);
    await t.deliver('relayHost', RELAY, OPPADDR);
    expect(t.log.slice(-1)).toEqual([T.forcedRelay]);
    expect(t.sentTexts().filter((s) => s.includes('PING'))).toEqual([]);
    expect(t.launches).toEqual([{ kind: 'host', args: ['m-1', 'guest-uuid', 'vf4tuned', true, 3, null] }]);
  });

  it('a force_relay other than exactly true punches', async () => {
    const t = setupRelay();
    t.settings.force_relay = 'TRUE';
    await waiting(t);
    await t.deliver('relayHost', RELAY, OPPADDR);
    expect(t.log.slice(-1)).toEqual([T.opponentJoined]);
  });

  it('launches through the relay after 120,000 ms without OPPADDR', async () => {
    const t = setupRelay();
    await waiting(t);
    await vi.advanceTimersByTimeAsync(119_999);
    expect(t.launches).toEqual([]);
    await vi.advanceTimersByTimeAsync(1);
    expect(t.log.slice(-1)).toEqual([T.opponentTimeout]);
    expect(t.launches).toEqual([{ kind: 'host', args: ['m-1', 'guest-uuid', 'vf4tuned', true, 3, null] }]);
  });

  it('the 120,000 ms timer during an attempt launches at once; the late result is dropped silently', async () => {
    const t = setupRelay();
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
    const from = t.bridge.calls.length;
    await vi.advanceTimersByTimeAsync(1_500);
    expect(t.pingsTried(from)).toEqual([]);
  });

  it.each([
    ['a second OPPADDR from the relay', RELAY, 'OPPADDR 203.0.113.5:7000:18'],
    ['a PING from a third address', STRANGER, 'PING 1 zzzz'],
  ])('%s during the attempt goes to the attempt and is dropped', async (_, addr, text) => {
    const t = setupRelay();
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
    const t = setupRelay();
    await waiting(t);
    await t.deliver('relayHost', STRANGER, OPPADDR);
    await t.deliver('relayHost', STRANGER, 'ACDE23');
    expect(t.log).toEqual([T.waitingForOpponent]);
    expect(t.session.sessionKey).toBe('');
    await t.deliver('relayHost', RELAY, OPPADDR);
    expect(t.log.slice(-1)).toEqual([T.opponentJoined]);
  });

  it('an acceptance during an open wait answers false after 5,000 ms while the wait goes on over the rebound socket', async () => {
    const t = setupRelay();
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
    const t = setupRelay();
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
    const t = setupRelay();
    await registered(t);
    await t.session.stopRelayHost();
    expect(t.fake.bound.has('relayHost')).toBe(false);
    t.bridge.handle('plugin:udp|unbind', () => {
      throw 'unbind refused';
    });
    await expect(t.session.stopRelayHost()).rejects.toBe('unbind refused');
  });

  it('an unbind failure at the hand-off is logged and the launch goes on', async () => {
    const t = setupRelay();
    await waiting(t);
    t.bridge.handle('plugin:udp|unbind', () => {
      throw 'unbind refused';
    });
    await vi.advanceTimersByTimeAsync(120_000);
    expect(t.log.slice(-2)).toEqual([T.opponentTimeout, T.releaseFailed('relayHost', 'unbind refused')]);
    expect(t.launches).toHaveLength(1);
  });
});
