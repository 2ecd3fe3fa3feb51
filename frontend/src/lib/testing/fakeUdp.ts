// The UDP socket service on a fake bridge: ids bound to "ip:port" texts, a
// send to "127.0.0.1:<port>" or "localhost:<port>" of another bound id
// arrives there as a `plugin://udp` event; every send is recorded; a test can
// deliver datagrams from outside (a relay) with `deliver`. A send answers the
// address it went to, as the service does: the target for an IPv4 literal,
// `127.0.0.1:<port>` for `localhost`, the `resolve` map's ip for other names;
// an unknown name fails.
import type { FakeBridge } from './fakeBridge';

export interface FakeUdp {
  bound: Map<string, string>; // id -> bindAt
  sent: { id: string; target: string; message: number[] }[];
  deliver(id: string, addr: string, data: number[]): void;
}

export interface FakeUdpOptions {
  /** Host name -> IPv4 address, for targets other than literals and `localhost`. */
  resolve?: Record<string, string>;
}

const port = (addr: string) => Number(addr.slice(addr.lastIndexOf(':') + 1));
const IPV4 = /^\d{1,3}(\.\d{1,3}){3}$/;

export function installFakeUdp(bridge: FakeBridge, options: FakeUdpOptions = {}): FakeUdp {
  const names: Record<string, string> = { localhost: '127.0.0.1', ...options.resolve };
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
    const host = target.slice(0, target.lastIndexOf(':'));
    const ip = IPV4.test(host) ? host : Object.hasOwn(names, host) ? names[host] : undefined;
    if (ip === undefined) throw `failed to resolve ${host}: Host not found (authoritative)`;
    udp.sent.push({ id, target, message });
    if (ip === '127.0.0.1') {
      for (const [other, at] of udp.bound)
        if (port(at) === port(target)) udp.deliver(other, `127.0.0.1:${port(from)}`, [...message]);
    }
    return `${ip}:${port(target)}`;
  });
  bridge.handle('plugin:udp|unbind', ({ id }) => {
    udp.bound.delete(id);
    return null;
  });
  return udp;
}
