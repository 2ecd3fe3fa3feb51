// The page's one datagram subscription and its listener slot, over a
// stand-in for the UDP service's datagram event.
import { describe, expect, it, vi } from 'vitest';
import type { Datagram } from '$lib/services/udp';
import { createDatagramRouter, type DatagramListener } from './datagramRouter';

function setup(subscribe: () => Promise<() => void> = async () => () => {}) {
  let emit: (d: Datagram) => void = () => {};
  const onDatagram = vi.fn((handler: (d: Datagram) => void) => {
    emit = handler;
    return subscribe();
  });
  const router = createDatagramRouter({ onDatagram });
  const seen: string[] = [];
  const listener = (name: string, handle?: (d: Datagram) => void) => {
    const l: DatagramListener & { disposed: number } = {
      disposed: 0,
      handle: handle ?? ((d) => void seen.push(`${name} ${d.addr}`)),
      dispose: () => void (l.disposed += 1),
    };
    return l;
  };
  const send = (addr: string) => emit({ id: 'relayHost', addr, data: [] });
  const settle = async () => {
    for (let i = 0; i < 5; i++) await Promise.resolve();
  };
  return { router, onDatagram, seen, listener, send, settle };
}

describe('datagram router', () => {
  it('subscribes once, and again after a subscription that failed', async () => {
    let fail = true;
    const t = setup(async () => {
      if (fail) throw 'listen refused';
      return () => {};
    });
    await expect(t.router.ensureSubscribed()).rejects.toBe('listen refused');
    fail = false;
    await t.router.ensureSubscribed();
    await t.router.ensureSubscribed();
    expect(t.onDatagram).toHaveBeenCalledTimes(2);
  });

  it('hands each datagram to the listener in the slot, and none once the slot is empty', async () => {
    const t = setup();
    await t.router.ensureSubscribed();
    t.send('a:1'); // no listener yet
    const first = t.listener('first');
    t.router.setListener(first);
    t.send('b:2');
    await t.settle();
    const second = t.listener('second');
    t.router.setListener(second);
    expect([first.disposed, t.router.isListening(first), t.router.isListening(second)]).toEqual([1, false, true]);
    t.send('c:3');
    await t.settle();
    t.router.relayUnlisten();
    t.router.relayUnlisten();
    t.send('d:4');
    await t.settle();
    expect(t.seen).toEqual(['first b:2', 'second c:3']);
    expect([first.disposed, second.disposed, t.router.isListening(second)]).toEqual([1, 1, false]);
  });

  it('holds datagrams until the last hold is released, then hands them in order to the listener then in place', async () => {
    const t = setup();
    await t.router.ensureSubscribed();
    t.router.setListener(t.listener('old'));
    const outer = t.router.holdDatagrams();
    const inner = t.router.holdDatagrams();
    t.send('a:1');
    t.send('b:2');
    inner();
    inner(); // a second release counts once
    t.send('c:3');
    await t.settle();
    expect(t.seen).toEqual([]);
    t.router.setListener(t.listener('new'));
    outer();
    await t.settle();
    expect(t.seen).toEqual(['new a:1', 'new b:2', 'new c:3']);
    t.send('d:4');
    await t.settle();
    expect(t.seen.at(-1)).toBe('new d:4');
  });

  it('a listener that fails is logged and the next datagram still reaches it', async () => {
    const t = setup();
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    await t.router.ensureSubscribed();
    let calls = 0;
    t.router.setListener(
      t.listener('failing', () => {
        calls += 1;
        if (calls === 1) throw new Error('handler broke');
      }),
    );
    t.send('a:1');
    t.send('b:2');
    await t.settle();
    expect(calls).toBe(2);
    expect(error).toHaveBeenCalledWith('relay datagram handling failed:', new Error('handler broke'));
    error.mockRestore();
  });
});
