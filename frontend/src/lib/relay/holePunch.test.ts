import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { createHolePunch, makeNonce, parseOppAddr, punchSettleMs, type Endpoint, type PunchResult } from './holePunch';

const opponent: Endpoint = { ip: '203.0.113.7', port: 6000 };
const natted: Endpoint = { ip: '203.0.113.7', port: 41234 };
const relay: Endpoint = { ip: '198.51.100.1', port: 8001 };

function setup() {
  const sent: { text: string; to: Endpoint }[] = [];
  const punch = createHolePunch({ send: (text, to) => sent.push({ text, to: { ...to } }), opponent });
  let result: PunchResult | undefined;
  const started = () => {
    void punch.start().then((r) => (result = r));
  };
  // The attempt's nonce, read from its first PING.
  const nonce = () => sent.find((s) => s.text.startsWith('PING '))!.text.split(' ')[2];
  const pings = () => sent.filter((s) => s.text.startsWith('PING '));
  const pongs = () => sent.filter((s) => s.text.startsWith('PONG '));
  return { punch, sent, started, result: () => result, nonce, pings, pongs };
}

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

describe('hole punch attempt', () => {
  it('sends three PINGs to the announced address and settles unpunched at 2,000 ms', async () => {
    const t = setup();
    t.started();
    await vi.advanceTimersByTimeAsync(0);
    expect(t.pings()).toHaveLength(1);
    await vi.advanceTimersByTimeAsync(1400);
    expect(t.pings().map((p) => p.text.split(' ')[1])).toEqual(['1', '2', '3']);
    expect(t.pings().every((p) => p.to.port === opponent.port)).toBe(true);
    expect(t.nonce()).toMatch(/^[0-9a-z]{8}$/);
    await vi.advanceTimersByTimeAsync(punchSettleMs - 1400 - 1);
    expect(t.result()).toBeUndefined();
    await vi.advanceTimersByTimeAsync(1);
    expect(t.result()).toEqual({ punched: false, endpoint: null });
  });

  it('punches through a PING of the opponent and answers it with PONG', async () => {
    const t = setup();
    t.started();
    t.punch.handleDatagram('PING 1 zzzzzzzz', natted);
    expect(t.pongs()).toEqual([{ text: 'PONG 1 zzzzzzzz', to: natted }]);
    await vi.advanceTimersByTimeAsync(punchSettleMs);
    expect(t.result()).toEqual({ punched: true, endpoint: natted });
    // Every own PING went to the learned endpoint once it was known.
    expect(t.pings().every((p) => p.to.port === natted.port)).toBe(true);
  });

  it('punches through a PONG that answers one of its own PINGs', async () => {
    const t = setup();
    t.started();
    await vi.advanceTimersByTimeAsync(0);
    t.punch.handleDatagram(`PONG 1 ${t.nonce()}`, natted);
    await vi.advanceTimersByTimeAsync(punchSettleMs);
    expect(t.result()).toEqual({ punched: true, endpoint: natted });
    expect(t.pongs()).toEqual([]);
  });

  it('learns an endpoint at 1,500 ms: three sends to the announced address, the result at 2,000 ms', async () => {
    const t = setup();
    t.started();
    await vi.advanceTimersByTimeAsync(1500);
    t.punch.handleDatagram(`PONG 3 ${t.nonce()}`, natted);
    await vi.advanceTimersByTimeAsync(499);
    expect(t.result()).toBeUndefined();
    await vi.advanceTimersByTimeAsync(1);
    expect(t.result()).toEqual({ punched: true, endpoint: natted });
    expect(t.pings().map((p) => p.to)).toEqual([opponent, opponent, opponent]);
  });

  it.each([
    ['a repeated OPPADDR from the relay', 'OPPADDR 203.0.113.7:6000:s1', relay],
    ['a PING from another ip', 'PING 1 zzzzzzzz', { ip: '203.0.113.8', port: 6000 }],
    ['a PONG with another nonce', 'PONG 1 zzzzzzzz', natted],
    ['a bare PING', 'PING', natted],
    ['a text with PING later on', 'HELLO PING 1 x', natted],
  ])('ignores %s', async (_name, text, source) => {
    const t = setup();
    t.started();
    t.punch.handleDatagram(text, source);
    await vi.advanceTimersByTimeAsync(punchSettleMs);
    expect(t.pongs()).toEqual([]);
    expect(t.result()).toEqual({ punched: false, endpoint: null });
  });

  it('trims a PING with surrounding blanks before answering it', () => {
    const t = setup();
    t.started();
    t.punch.handleDatagram('  PING 4 abc \r\n', natted);
    expect(t.pongs().map((p) => p.text)).toEqual(['PONG 4 abc']);
  });

  it('answers a PING after the endpoint is known without changing the endpoint', async () => {
    const t = setup();
    t.started();
    t.punch.handleDatagram('PING 1 abc', natted);
    t.punch.handleDatagram('PING 2 abc', opponent);
    expect(t.pongs()).toEqual([
      { text: 'PONG 1 abc', to: natted },
      { text: 'PONG 2 abc', to: opponent },
    ]);
    await vi.advanceTimersByTimeAsync(punchSettleMs);
    expect(t.result()).toEqual({ punched: true, endpoint: natted });
  });

  it('answers nothing after the settle', async () => {
    const t = setup();
    t.started();
    await vi.advanceTimersByTimeAsync(punchSettleMs);
    const before = t.sent.length;
    t.punch.handleDatagram('PING 1 abc', natted);
    expect(t.sent.length).toBe(before);
  });

  it('answers a second start while the first is pending with an unpunched result', async () => {
    const t = setup();
    t.started();
    await expect(t.punch.start()).resolves.toEqual({ punched: false, endpoint: null });
    await vi.advanceTimersByTimeAsync(punchSettleMs);
    expect(t.pings()).toHaveLength(3);
  });
});

describe('keep-alive', () => {
  it('starts one timer however often it is called; either stop ends it', async () => {
    for (const stopWith of [0, 1]) {
      const t = setup();
      t.started();
      t.punch.handleDatagram('PING 1 abc', natted);
      await vi.advanceTimersByTimeAsync(punchSettleMs);
      const punchPings = t.pings().length;
      const stops = [t.punch.startKeepalive(), t.punch.startKeepalive()];
      await vi.advanceTimersByTimeAsync(499);
      expect(t.pings()).toHaveLength(punchPings);
      await vi.advanceTimersByTimeAsync(1);
      await vi.advanceTimersByTimeAsync(1000);
      const keepalives = t.pings().slice(punchPings);
      // Counted from 1, apart from the attempt's own PINGs, and sent to the punched endpoint.
      expect(keepalives.map((p) => p.text)).toEqual([1, 2, 3].map((n) => `PING ${n} ${t.nonce()}`));
      expect(keepalives.every((p) => p.to.port === natted.port)).toBe(true);
      stops[stopWith]();
      stops[stopWith]();
      await vi.advanceTimersByTimeAsync(2000);
      expect(t.pings().length).toBe(punchPings + 3);
      expect(vi.getTimerCount()).toBe(0);
    }
  });

  it('keeps the given period', async () => {
    const t = setup();
    const stop = t.punch.startKeepalive(200);
    await vi.advanceTimersByTimeAsync(600);
    expect(t.pings().map((p) => p.to)).toEqual([opponent, opponent, opponent]);
    stop();
  });
});

describe('parseOppAddr', () => {
  it.each([
    ['OPPADDR 1.2.3.4:6000:abc', { ip: '1.2.3.4', port: 6000, sessionId: 'abc' }],
    ['  OPPADDR   1.2.3.4: 80 :abc  \n', { ip: '1.2.3.4', port: 80, sessionId: 'abc' }],
    ['OPPADDR 255.255.255.255:65535:a:b:c', { ip: '255.255.255.255', port: 65535, sessionId: 'a:b:c' }],
    ['OPPADDR 0.0.0.0:1:', { ip: '0.0.0.0', port: 1, sessionId: '' }],
  ])('reads %j', (text, want) => {
    expect(parseOppAddr(text)).toEqual(want);
  });

  it.each([
    ['port 0x10', 'OPPADDR 1.2.3.4:0x10:s'],
    ['port 1e3', 'OPPADDR 1.2.3.4:1e3:s'],
    ['port +80', 'OPPADDR 1.2.3.4:+80:s'],
    ['port 80.0', 'OPPADDR 1.2.3.4:80.0:s'],
    ['port 0', 'OPPADDR 1.2.3.4:0:s'],
    ['port 65536', 'OPPADDR 1.2.3.4:65536:s'],
    ['empty port', 'OPPADDR 1.2.3.4::s'],
    ['host name', 'OPPADDR host:80:s'],
    ['three parts', 'OPPADDR 1.2.3:80:s'],
    ['part above 255', 'OPPADDR 256.1.1.1:80:s'],
    ['leading zero', 'OPPADDR 01.2.3.4:80:s'],
    ['empty ip', 'OPPADDR :80:s'],
    ['two fields', 'OPPADDR 1.2.3.4:80'],
    ['no blank after OPPADDR', 'OPPADDR1.2.3.4:80:s'],
    ['tab after OPPADDR', 'OPPADDR\t1.2.3.4:80:s'],
    ['other datagram', 'NOKEY'],
  ])('rejects %s', (_name, text) => {
    expect(parseOppAddr(text)).toBeNull();
  });
});

describe('makeNonce', () => {
  it('gives eight base-36 characters from the random source', () => {
    const spy = vi.spyOn(crypto, 'getRandomValues');
    const nonces = new Set(Array.from({ length: 50 }, makeNonce));
    expect(spy).toHaveBeenCalled();
    spy.mockRestore();
    for (const n of nonces) expect(n).toMatch(/^[0-9a-z]{8}$/);
    expect(nonces.size).toBe(50);
  });
});
