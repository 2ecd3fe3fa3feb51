// The `udpSocketService` of the page: sockets named by an id, bound, sent
// from and unbound through the backend; every datagram received on any of
// them arrives as the `plugin://udp` event. Bytes travel as number arrays.
import { invoke, listen, type UnlistenFn } from '$lib/bridge';

export const UDP_EVENT = 'plugin://udp';

export interface Datagram {
  id: string;
  addr: string; // "ip:port" of the sender
  data: number[];
}

// Fails when the address cannot be bound (the port is in use, for example).
// Binding an id that is bound closes its old socket first.
export async function bind(id: string, bindAt: string, broadcast = false): Promise<void> {
  await invoke('plugin:udp|bind', { id, bindAt, broadcast });
}

// `target` is "host:port"; a host name is resolved (IPv4) by the backend.
// Answers the "ip:port" the datagram went to (`localhost:8001` answers
// `127.0.0.1:8001`), the address a reply from that peer comes from.
export async function send(id: string, target: string, message: number[] | Uint8Array): Promise<string> {
  return await invoke<string>('plugin:udp|send', { id, target, message: Array.from(message) });
}

// Once answered, the socket is closed and its port is free.
export async function unbind(id: string): Promise<void> {
  await invoke('plugin:udp|unbind', { id });
}

export function onDatagram(handler: (d: Datagram) => void): Promise<UnlistenFn> {
  return listen<Datagram>(UDP_EVENT, (e) => handler(e.payload));
}

/** The service as one object, so relay code can take it (or a test's stand-in) as an argument. */
export interface UdpService {
  bind(id: string, bindAt: string, broadcast?: boolean): Promise<void>;
  send(id: string, target: string, message: number[] | Uint8Array): Promise<string>;
  unbind(id: string): Promise<void>;
  onDatagram(handler: (d: Datagram) => void): Promise<UnlistenFn>;
}

export const udpService: UdpService = { bind, send, unbind, onDatagram };

export function textToBytes(text: string): number[] {
  return Array.from(new TextEncoder().encode(text));
}
