// The page's UDP socket service over Node's `dgram`, for tests that talk to a
// fake server through real loopback sockets. One per client: ids are this
// object's own, as the backend keeps them per window. Errors are plain
// strings, as the bridge rejects. Test files that use it run with
// `// @vitest-environment node`.
import dgram from 'node:dgram';
import dns from 'node:dns/promises';
import type { UnlistenFn } from '$lib/bridge';
import type { Datagram, UdpService } from '$lib/services/udp';

export interface DgramUdp extends UdpService {
  /** Closes every socket of this client. */
  closeAll(): Promise<void>;
}

function split(addr: string): { host: string; port: number } {
  const colon = addr.lastIndexOf(':');
  return { host: addr.slice(0, colon), port: Number(addr.slice(colon + 1)) };
}

const message = (e: unknown) => (e instanceof Error ? e.message : String(e));

function close(socket: dgram.Socket): Promise<void> {
  return new Promise((resolve) => {
    try {
      socket.close(() => resolve());
    } catch {
      resolve(); // already closed
    }
  });
}

export function createDgramUdp(): DgramUdp {
  const sockets = new Map<string, dgram.Socket>();
  const handlers = new Set<(d: Datagram) => void>();

  async function unbind(id: string): Promise<void> {
    const s = sockets.get(id);
    if (!s) return;
    sockets.delete(id);
    await close(s);
  }

  return {
    async bind(id, bindAt, broadcast = false) {
      await unbind(id);
      const { host, port } = split(bindAt);
      const s = dgram.createSocket('udp4');
      await new Promise<void>((resolve, reject) => {
        s.once('error', (e) => reject(`failed to bind ${bindAt}: ${message(e)}`));
        s.bind(port, host, () => resolve());
      }).catch(async (e) => {
        await close(s);
        throw e;
      });
      s.removeAllListeners('error');
      s.on('error', () => {});
      if (broadcast) s.setBroadcast(true);
      s.on('message', (data, rinfo) => {
        if (sockets.get(id) !== s) return;
        const d: Datagram = { id, addr: `${rinfo.address}:${rinfo.port}`, data: Array.from(data) };
        for (const h of [...handlers]) h(d);
      });
      sockets.set(id, s);
    },

    async send(id, target, bytes) {
      const s = sockets.get(id);
      if (!s) throw `udp socket not bound: ${id}`;
      const { host, port } = split(target);
      let ip: string;
      try {
        ip = (await dns.lookup(host, { family: 4 })).address;
      } catch (e) {
        throw `failed to resolve ${host}: ${message(e)}`;
      }
      if (sockets.get(id) !== s) throw `udp socket not bound: ${id}`;
      await new Promise<void>((resolve, reject) =>
        s.send(Uint8Array.from(bytes), port, ip, (e) =>
          e ? reject(`failed to send to ${ip}:${port}: ${message(e)}`) : resolve(),
        ),
      );
      return `${ip}:${port}`;
    },

    unbind,

    async onDatagram(handler): Promise<UnlistenFn> {
      handlers.add(handler);
      return () => handlers.delete(handler);
    },

    async closeAll() {
      await Promise.all([...sockets.keys()].map(unbind));
    },
  };
}
