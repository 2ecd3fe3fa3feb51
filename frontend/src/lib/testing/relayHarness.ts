// One relay session over the fake bridge's UDP service, with its log,
// toasts, console notes, statuses and launches recorded, for the relay
// session's tests. The session's timers are the global ones, so the tests'
// fake timers (`useRelayFakeTimers`) drive them.
import { afterEach, beforeEach, expect, vi } from 'vitest';
import { createMatchSession } from '$lib/emulators/matchSession';
import { createRelaySession } from '$lib/relay/relaySession';
import { bytesToText } from '$lib/relay/relayWire';
import { udpService, type UdpService } from '$lib/services/udp';
import { installFakeBridge, type FakeBridge } from './fakeBridge';
import { installFakeUdp, type FakeUdp } from './fakeUdp';

export const RELAY = '10.0.0.9:8001';
export const STRANGER = '10.0.0.66:8001';
export const OPPONENT = '203.0.113.5:6001';
export const OPPADDR = 'OPPADDR 203.0.113.5:6001:17';
export const bytes = (text: string) => Array.from(new TextEncoder().encode(text));

let current: FakeBridge | null = null;

/** Fake timeouts, intervals and clock for each test; the bridge of the test removed after it. */
export function useRelayFakeTimers(): void {
  beforeEach(() => {
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout', 'setInterval', 'clearInterval', 'Date'] });
  });
  afterEach(() => {
    vi.useRealTimers();
    current?.uninstall();
    current = null;
  });
}

export function setupRelay(options: { udp?: (real: UdpService) => UdpService; launch?: () => unknown } = {}) {
  const bridge = installFakeBridge();
  current = bridge;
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
    bridge,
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

export type RelaySetup = ReturnType<typeof setupRelay>;

/**
 * No datagram listener is left: the relay's key, OPPADDR, a refusal and a
 * relay-only text on either socket are read by nobody (no key taken, no
 * line, toast or note, no punch, no unbind).
 */
export async function expectNoListener(t: RelaySetup) {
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
export async function expectKeepalive(t: RelaySetup, id: string, endpoint: string) {
  let from = t.bridge.calls.length;
  await vi.advanceTimersByTimeAsync(500);
  expect(t.pingsTried(from)).toEqual([`${id} ${endpoint}`]);
  await t.session.closeRelaySockets();
  from = t.bridge.calls.length;
  await vi.advanceTimersByTimeAsync(1_500);
  expect(t.pingsTried(from)).toEqual([]);
}

/** Registered with a key held, as after a challenge's first registration. */
export async function registered(t: RelaySetup, key = 'ACDE23') {
  await t.session.hostRelaySession('10.0.0.9', '8001');
  await t.deliver('relayHost', RELAY, key);
}

/** A host wait open over a fresh registration, the `key` message sent. */
export async function waiting(t: RelaySetup) {
  await registered(t);
  t.session.sessionKey = '';
  t.session.startHostWait('m-1', 'guest-uuid', 'vf4tuned', true, 3);
}

/** Joined as guest, no reply yet. */
export async function joined(t: RelaySetup) {
  await t.session.joinRelaySession('10.0.0.9', '8001', 'KEY234', 'host-uuid', 'vf4tuned', 'm-2', 2);
}
