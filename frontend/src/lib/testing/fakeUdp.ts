// The UDP socket service on a fake bridge: ids bound to "ip:port" texts, a
// send to "127.0.0.1:<port>" or "localhost:<port>" of another bound id
// arrives there as a `plugin://udp` event; every send is recorded; a test can
// deliver datagrams from outside (a relay) with `deliver`.
import type { FakeBridge } from './fakeBridge';

export interface FakeUdp {
  bound: Map<string, string>; // id -> bindAt
  sent: { id: string; target: string; message: number[] }[];
  deliver(id: string, addr: string, data: number[]): void;
}

const port = (addr: string) => Number(addr.slice(addr.lastIndexOf(':') + 1));

export function installFakeUdp(bridge: FakeBridge): FakeUdp {
  const udp: FakeUdp = {
    bound: new Map(),
    sent: [],
    deliver(id, addr, data) {
      bridge.emit('plugin://udp', { id, addr, data });
    },
  };
  bridge.handle('plugin:udp|bind', ({ id, bindAt }) => {
    udp.bound.delete(id);
    for (const at of udp.bound.values())
      if (port(at) === port(bindAt)) throw `failed to bind ${bindAt}: Address already in use`;
    udp.bound.set(id, bindAt);
    return null;
  });
  bridge.handle('plugin:udp|send', ({ id, target, message }) => {
    const from = udp.bound.get(id);
    if (from === undefined) throw `udp socket not bound: ${id}`;
    udp.sent.push({ id, target, message });
    const host = target.slice(0, target.lastIndexOf(':'));
    if (host === '127.0.0.1' || host === 'localhost') {
      for (const [other, at] of udp.bound)
        if (port(at) === port(target)) udp.deliver(other, `127.0.0.1:${port(from)}`, [...message]);
    }
    return null;
  });
  bridge.handle('plugin:udp|unbind', ({ id }) => {
    udp.bound.delete(id);
    return null;
  });
  return udp;
}
