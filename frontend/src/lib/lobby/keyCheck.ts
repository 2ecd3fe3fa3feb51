// The accepting side's checks of a received `key` (lobby -> client): only a
// relay session this side can join, for the accepted game, is acted on.
import { isIpv4DottedQuad } from '$lib/relay/holePunch';
import { sessionKeyPattern } from '$lib/relay/relaySession';
import type { KeyMessage, Received } from './messages';

/** The largest delay a received key may carry and still be played as sent. */
export const keyDelayMax = 1_000;

const UUID_SYNTAX = /^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$/i;

const isPort = (text: string) => /^[0-9]{1,5}$/.test(text) && Number(text) >= 1 && Number(text) <= 65535;

/** A received key's delay as played: a whole number 0..1000 (or its decimal text) as sent, anything else -1. */
export function keyDelay(value: unknown): number {
  if (typeof value === 'number') return Number.isInteger(value) && value >= 0 && value <= keyDelayMax ? value : -1;
  if (typeof value === 'string' && /^[0-9]+$/.test(value)) {
    const n = Number(value);
    return n <= keyDelayMax ? n : -1;
  }
  return -1;
}

/** The relay session a key hands over, as the guest joins it. */
export interface ReceivedKey {
  server: string;
  port: string;
  key: string;
  matchUuid: string;
  delay: number;
}

/**
 * The key's relay session when its relay address, port, session key and
 * match id are well formed and it is for `game`; null otherwise. The delay is
 * never a reason to refuse: anything but a plain whole number is "none".
 */
export function readKey(msg: Received<KeyMessage>, game: string): ReceivedKey | null {
  const { server = '', port = '', key = '', match_uuid: matchUuid = '' } = msg;
  if (
    !isIpv4DottedQuad(server) ||
    !isPort(port) ||
    !sessionKeyPattern.test(key) ||
    !UUID_SYNTAX.test(matchUuid) ||
    msg.game_name !== game
  ) {
    return null;
  }
  return { server, port, key, matchUuid, delay: keyDelay(msg.delay) };
}
