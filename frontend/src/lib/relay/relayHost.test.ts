// The relay host's registration: key and refusal, re-registration with its
// key wait, and the replies that do not count.
import { describe, expect, it, vi } from 'vitest';
import { relayTexts as T } from './texts';
import { udpService } from '$lib/services/udp';
import {
  bytes,
  expectNoListener,
  OPPONENT,
  registered,
  RELAY,
  setupRelay,
  STRANGER,
  useRelayFakeTimers,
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
  ])(
    'with an empty server field re-registration sends nothing and answers from the key held (%j)',
    async (key, expected) => {
      const t = setupRelay();
      if (key) await registered(t, key);
      const sends = t.fake.sent.length;
      t.player.server = '';
      await expect(t.session.reregisterRelaySession()).resolves.toBe(expected);
      expect(t.fake.sent).toHaveLength(sends);
    },
  );

  it.each([
    ['the port is taken', 'relay.test', 'failed to bind 0.0.0.0:6000: Address already in use'],
    [
      'the relay name does not resolve',
      'nowhere.invalid',
      'failed to resolve nowhere.invalid: Host not found (authoritative)',
    ],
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
