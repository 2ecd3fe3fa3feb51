// The relay guest: the join, the relay's first answer, the punch attempt and
// the launch; and a match launch that does not start, on either side.
import { describe, expect, it, vi } from 'vitest';
import { relayTexts as T } from './texts';
import { udpService } from '$lib/services/udp';
import {
  bytes,
  expectKeepalive,
  expectNoListener,
  joined,
  OPPADDR,
  OPPONENT,
  registered,
  RELAY,
  type RelaySetup,
  setupRelay,
  STRANGER,
  useRelayFakeTimers,
  waiting,
} from '$lib/testing/relayHarness';
import { hostWaitMs } from './relayHost';
import { bytesToText } from './relayWire';

useRelayFakeTimers();

describe('guest join', () => {
  it('releases an idle relayHost first, joins, and launches over the punched endpoint', async () => {
    const t = setupRelay();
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
      {
        kind: 'join',
        args: ['10.0.0.9', '8001', 'host-uuid', 'vf4tuned', 'm-2', true, 2, { ip: '203.0.113.5', port: 6001 }],
      },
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
    const t = setupRelay();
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
    const t = setupRelay();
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

  it.each(['NOKEY', 'MAXCN 2', 'MAXCN'])(
    'the refusal %j ends the join with its texts, status unchanged',
    async (reply) => {
      const t = setupRelay();
      await joined(t);
      await t.deliver('relayGuest', RELAY, reply);
      expect(t.log).toEqual([T.joinRejectedLog(reply)]);
      expect(t.toasts).toEqual([T.joinRejectedToast(reply)]);
      expect(t.fake.bound.has('relayGuest')).toBe(false);
      await expectNoListener(t);
      expect(t.statuses).toEqual([]);
      expect(t.launches).toEqual([]);
    },
  );

  it.each(['NOKEY\n', 'RELAY', 'ERR busy'])(
    'the reply %j is a relay-only join: the guest launches through the relay',
    async (reply) => {
      const t = setupRelay();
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
    },
  );

  it('replies from a third address are ignored: OPPADDR, NOKEY and a relay-only text', async () => {
    const t = setupRelay();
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
    const t = setupRelay();
    t.bridge.handle('plugin:udp|send', ({ target }) => {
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
    const t = setupRelay();
    await joined(t);
    for (const text of [OPPADDR, 'NOKEY', 'RELAY']) await t.deliver('relayGuest', '10.0.0.9:8002', text);
    expect([...t.log, ...t.toasts, ...t.notes]).toEqual([]);
    expect(t.launches).toEqual([]);
    await vi.advanceTimersByTimeAsync(10_000);
    expect(t.log).toEqual([T.joinNoAnswerLog]);
    expect(t.toasts).toEqual([T.joinNoAnswerToast]);
  });

  it('without an answer within 10,000 ms the join ends with its two texts', async () => {
    const t = setupRelay();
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
    const t = setupRelay();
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
    const t = setupRelay();
    if (ip === '10.0.0.9') await udpService.bind('emulator', '0.0.0.0:6000');
    await t.session.joinRelaySession(ip, '8001', 'KEY234', 'host-uuid', 'vf4tuned', 'm-2');
    expect(t.log).toEqual([T.bindFailedLog('6000', error)]);
    expect(t.toasts).toEqual([T.bindFailedToast('6000')]);
    expect(t.fake.bound.has('relayGuest')).toBe(false);
    await expectNoListener(t);
  });

  it('a key during an open host wait leaves the wait, its socket and its timer alone', async () => {
    const t = setupRelay();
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
  const cases: [string, (t: RelaySetup) => Promise<void>][] = [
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
  it.each(cases)(
    '%s releases the sockets, the keep-alive and the listener and gives the status back',
    async (_, play) => {
      const t = setupRelay({ launch: () => Promise.reject(new Error('Could not start Flycast Mirel 7: refused')) });
      const error = vi.spyOn(console, 'error').mockImplementation(() => {});
      t.statuses.length = 0;
      await play(t);
      expect(t.launches).toHaveLength(1);
      expect(t.statuses.slice(-1)).toEqual([['away']]);
      expect(t.session.hostWait).toBeNull();
      expect(t.fake.bound.size).toBe(0);
      expect(t.matchSession.isPlayerOne).toBe(true);
      const sends = t.fake.sent.length;
      const calls = t.bridge.calls.length;
      await vi.advanceTimersByTimeAsync(hostWaitMs);
      expect(t.fake.sent.length).toBe(sends);
      // No keep-alive is left: not one PING tried, even from the released sockets.
      expect(t.pingsTried(calls)).toEqual([]);
      expect(t.launches).toHaveLength(1);
      await expectNoListener(t);
      error.mockRestore();
    },
  );
});
