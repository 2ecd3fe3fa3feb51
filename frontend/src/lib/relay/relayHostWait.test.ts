// The relay host's wait for the guest: OPPADDR, the punch attempt, the
// 120,000 ms limit, cancelling, and the hand-off to the host launch.
import { describe, expect, it, vi } from 'vitest';
import { relayTexts as T } from './texts';
import {
  expectKeepalive,
  expectNoListener,
  OPPADDR,
  registered,
  RELAY,
  setupRelay,
  STRANGER,
  useRelayFakeTimers,
  waiting,
} from '$lib/testing/relayHarness';

useRelayFakeTimers();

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
