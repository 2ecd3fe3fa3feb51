// The lobby protocol's messages: one JSON object per WebSocket text frame,
// `type` first, the other keys in the protocol's order (JSON.stringify keeps
// the insertion order of these literals). The builders make what the client
// sends (client -> lobby); the readers turn a received object (lobby ->
// client) into a fresh object of its type's known keys, so no foreign key or
// value reaches the page's state.
import { MAX_GAME_ENTRIES } from '$lib/roms/games';
import { playerFields, type Player } from '$lib/model/player';

export type PlayerMessage = { type: 'player' } & Player;

export interface StatusMessage {
  type: 'status';
  uuid: string;
  status: string;
  game_name: string;
  opponent_uuid: string;
  match_uuid: string;
}

export interface RequestMessage {
  type: 'request';
  target_uuid: string;
  uuid: string;
  game_name: string;
  player_name: string;
  cxn_method: string;
  server: string;
  port: string;
  mod?: string;
}

export interface AcceptMessage {
  type: 'accept';
  target_uuid: string;
  uuid: string;
  game_name: string;
  player_name: string;
  cxn_method: string;
  mod?: string;
}

export interface RejectMessage {
  type: 'reject';
  uuid: string;
}

export interface RevokeMessage {
  type: 'revoke';
  uuid: string;
}

export interface KeyMessage {
  type: 'key';
  uuid: string;
  cxn_method: string;
  key: string;
  server: string;
  port: string;
  opponent_uuid: string;
  game_name: string;
  match_uuid: string;
  delay: number | string; // a number when sent; passed on as received
}

export interface RemoveMessage {
  type: 'remove';
  uuid: string;
}

export type OutgoingMessage =
  PlayerMessage | StatusMessage | RequestMessage | AcceptMessage | RejectMessage | RevokeMessage | KeyMessage;

// ---- client -> lobby ----

/** The own player, its 15 fields in Player order. */
export function playerMessage(p: Player): PlayerMessage {
  const msg = { type: 'player' } as PlayerMessage;
  for (const f of playerFields) msg[f] = p[f];
  return msg;
}

export function statusMessage(
  uuid: string,
  status: string,
  game_name = '',
  opponent_uuid = '',
  match_uuid = '',
): StatusMessage {
  return { type: 'status', uuid, status, game_name, opponent_uuid, match_uuid };
}

/** A challenge of `target_uuid` in `game_name` (the game's value in the target's list). */
export function requestMessage(
  own: Pick<Player, 'uuid' | 'player_name' | 'cxn_method' | 'server' | 'port'>,
  target_uuid: string,
  game_name: string,
  mod = '',
): RequestMessage {
  return {
    type: 'request',
    target_uuid,
    uuid: own.uuid,
    game_name,
    player_name: own.player_name,
    cxn_method: own.cxn_method,
    server: own.server,
    port: own.port,
    mod,
  };
}

/** The answer to a received request; `mod` copied as received, left out when the request had none. */
export function acceptMessage(
  own: Pick<Player, 'uuid' | 'player_name' | 'cxn_method'>,
  request: { uuid?: string; game_name?: string; mod?: string },
): AcceptMessage {
  const msg: AcceptMessage = {
    type: 'accept',
    target_uuid: request.uuid ?? '',
    uuid: own.uuid,
    game_name: request.game_name ?? '',
    player_name: own.player_name,
    cxn_method: own.cxn_method,
  };
  if (Object.prototype.hasOwnProperty.call(request, 'mod')) msg.mod = request.mod;
  return msg;
}

/** `uuid` is the addressee. */
export function rejectMessage(uuid: string): RejectMessage {
  return { type: 'reject', uuid };
}

/** `uuid` is the addressee (the challenged player). */
export function revokeMessage(uuid: string): RevokeMessage {
  return { type: 'revoke', uuid };
}

/** The relay session key for the opponent `uuid`; `delay` is the frame delay, -1 when none. */
export function keyMessage(fields: Omit<KeyMessage, 'type' | 'cxn_method' | 'delay'> & { delay: number }): KeyMessage {
  return {
    type: 'key',
    uuid: fields.uuid,
    cxn_method: 'relay',
    key: fields.key,
    server: fields.server,
    port: fields.port,
    opponent_uuid: fields.opponent_uuid,
    game_name: fields.game_name,
    match_uuid: fields.match_uuid,
    delay: fields.delay,
  };
}

// ---- lobby -> client ----

/** A parsed frame that is a plain JSON object, or null (null, numbers, lists, strings). */
export function asMessageObject(value: unknown): Record<string, unknown> | null {
  return typeof value === 'object' && value !== null && !Array.isArray(value)
    ? (value as Record<string, unknown>)
    : null;
}

/** A received field as text: a string as it is, a finite number or a boolean as its text; else undefined. */
export function fieldText(value: unknown): string | undefined {
  if (typeof value === 'string') return value;
  if ((typeof value === 'number' && Number.isFinite(value)) || typeof value === 'boolean') return String(value);
  return undefined;
}

// Longest kept text of a received field, in UTF-16 units; `games` is bounded
// by its entries instead.
export const FIELD_TEXT_LIMITS: Readonly<Record<string, number>> = { player_name: 64, location: 64 };
export const FIELD_TEXT_LIMIT = 256;

/** Another player's list cut to its first MAX_GAME_ENTRIES entries; any other text as it is. */
export function boundGames(text: string): string {
  // Each entry takes at least two characters ("0,"), so a shorter text is within the bound.
  if (text.length <= 2 * MAX_GAME_ENTRIES) return text;
  let parsed: unknown;
  try {
    parsed = JSON.parse(text);
  } catch {
    return text;
  }
  return Array.isArray(parsed) && parsed.length > MAX_GAME_ENTRIES
    ? JSON.stringify(parsed.slice(0, MAX_GAME_ENTRIES))
    : text;
}

/** A received field's text as it is kept: cut to its field's limit, never inside a surrogate pair. */
export function boundField(key: string, text: string): string {
  if (key === 'games') return boundGames(text);
  const max = FIELD_TEXT_LIMITS[key] ?? FIELD_TEXT_LIMIT;
  if (text.length <= max) return text;
  const end = /[\uD800-\uDBFF]/.test(text[max - 1]) ? max - 1 : max;
  return text.slice(0, end);
}

/** The keys of `keys` that `msg` carries as own properties, each through `fieldText` and `boundField`; others left out. */
export function pickTextFields<K extends string>(
  msg: Record<string, unknown>,
  keys: readonly K[],
): Partial<Record<K, string>> {
  const out: Partial<Record<K, string>> = {};
  for (const k of keys) {
    if (!Object.prototype.hasOwnProperty.call(msg, k)) continue;
    const v = fieldText(msg[k]);
    if (v !== undefined) out[k] = boundField(k, v);
  }
  return out;
}

const statusKeys = ['uuid', 'status', 'game_name', 'opponent_uuid', 'match_uuid'] as const;
const requestKeys = ['target_uuid', 'uuid', 'game_name', 'player_name', 'cxn_method', 'server', 'port', 'mod'] as const;
const acceptKeys = ['target_uuid', 'uuid', 'game_name', 'player_name', 'cxn_method', 'mod'] as const;
const keyKeys = ['uuid', 'cxn_method', 'key', 'server', 'port', 'opponent_uuid', 'game_name', 'match_uuid'] as const;

// Keys the sender left out (or sent as something else than text) stay absent.
export type Received<T> = { [K in keyof T]?: T[K] } & { type: T extends { type: infer U } ? U : never };

export function readStatus(msg: Record<string, unknown>): Received<StatusMessage> {
  return { type: 'status', ...pickTextFields(msg, statusKeys) };
}

export function readRemove(msg: Record<string, unknown>): Received<RemoveMessage> {
  return { type: 'remove', ...pickTextFields(msg, ['uuid']) };
}

export function readRequest(msg: Record<string, unknown>): Received<RequestMessage> {
  return { type: 'request', ...pickTextFields(msg, requestKeys) };
}

export function readAccept(msg: Record<string, unknown>): Received<AcceptMessage> {
  return { type: 'accept', ...pickTextFields(msg, acceptKeys) };
}

export function readReject(msg: Record<string, unknown>): Received<RejectMessage> {
  return { type: 'reject', ...pickTextFields(msg, ['uuid']) };
}

export function readRevoke(msg: Record<string, unknown>): Received<RevokeMessage> {
  return { type: 'revoke', ...pickTextFields(msg, ['uuid']) };
}

export function readKey(msg: Record<string, unknown>): Received<KeyMessage> {
  const out: Received<KeyMessage> = { type: 'key', ...pickTextFields(msg, keyKeys) };
  const delay = Object.prototype.hasOwnProperty.call(msg, 'delay') ? msg.delay : undefined;
  if (typeof delay === 'number') out.delay = delay;
  else if (typeof delay === 'string') out.delay = boundField('delay', delay);
  return out;
}

/** The Player fields that a received `player` message carries, by the text rule of `fieldText`. */
export function readPlayerFields(msg: Record<string, unknown>): Partial<Player> {
  return pickTextFields(msg, playerFields);
}

// A received field as an entry's text: absent, or not text by `fieldText`, is ''.
function entryText(msg: Record<string, unknown>, key: keyof Player): string {
  return Object.prototype.hasOwnProperty.call(msg, key) ? boundField(key, fieldText(msg[key]) ?? '') : '';
}

/**
 * A new list entry from a received `player` message: `newPlayer()` with the
 * fields of `readPlayerFields` over it, built as one object of one shape (a
 * lobby sends a thousand of these at once).
 */
export function readNewPlayer(msg: Record<string, unknown>): Player {
  return {
    uuid: entryText(msg, 'uuid'),
    player_name: entryText(msg, 'player_name'),
    games: entryText(msg, 'games'),
    game_name: entryText(msg, 'game_name'),
    status: entryText(msg, 'status'),
    opponent_uuid: entryText(msg, 'opponent_uuid'),
    cxn_method: entryText(msg, 'cxn_method'),
    server: entryText(msg, 'server'),
    port: entryText(msg, 'port'),
    location: entryText(msg, 'location'),
    country_code: entryText(msg, 'country_code'),
    email_sha: entryText(msg, 'email_sha'),
    did: entryText(msg, 'did'),
    identifier: entryText(msg, 'identifier'),
    avatar: entryText(msg, 'avatar'),
  };
}
