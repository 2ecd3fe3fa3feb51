// The relay traffic's wire forms: the two socket ids, the session key's
// shape and the conversions between datagram bytes, texts and addresses.
// Datagrams are sent as the text's UTF-8 bytes (`textToBytes` of the UDP
// service); received bytes are read one character per byte.
import type { Endpoint } from './holePunch';

/** The host's socket (the challenger), bound on the local game port. */
export const RELAY_HOST_ID = 'relayHost';
/** The guest's socket (the accepter), bound on the same local game port. */
export const RELAY_GUEST_ID = 'relayGuest';

/** A session key: exactly six of these 26 characters, case-sensitive, untrimmed. */
export const sessionKeyPattern = /^[234679ACDEFGHJKMNPQRTVWXYZ]{6}$/;

/** One character per byte, the byte's value as its code (not UTF-8 decoding). */
export function bytesToText(bytes: ArrayLike<number>): string {
  let out = '';
  for (let i = 0; i < bytes.length; i++) out += String.fromCharCode(bytes[i] & 0xff);
  return out;
}

/** "ip:port" -> endpoint: the ip before the last colon, the port after it. */
export function parseEndpoint(addr: string): Endpoint {
  const colon = addr.lastIndexOf(':');
  return { ip: addr.slice(0, colon), port: Number(addr.slice(colon + 1)) };
}

/** The ip of a source address: the text before its first colon. */
export const ipOf = (addr: string): string => addr.split(':')[0];
