// The replay list's pure rules: records from the service and the feed checked
// field by field, the merge of new entries into the list, the search filter
// and the completion of feed entries from known match records.
//
// DIDs, record keys and blob CIDs from other players end up in URL paths of
// the replay service, so each is checked here before it enters the list.
import { isValidDid, isValidRecordKey } from '@atproto/syntax';
import type { AtprotoMatchRecord } from '$lib/atproto/records';
import { ProfileLoadDeferred } from './profileLoads';
import {
  replayEventKey,
  replayState,
  type ReplayEvent,
  type ReplayOpponent,
  type ReplayProfile,
  type ReplayRecord,
} from './state.svelte';

type Loose = Record<string, unknown>;

export function isObject(v: unknown): v is Loose {
  return typeof v === 'object' && v !== null && !Array.isArray(v);
}

export function text(v: unknown): string {
  return typeof v === 'string' ? v : '';
}

export function wholeNumber(v: unknown): number {
  return typeof v === 'number' && Number.isInteger(v) ? v : 0;
}

export function validDid(v: unknown): string {
  return typeof v === 'string' && isValidDid(v) ? v : '';
}

export function validRecordKey(v: unknown): string {
  return typeof v === 'string' && isValidRecordKey(v) ? v : '';
}

// CIDv1 in base32 ("b" + at least 50 of a-z2-7) or CIDv0 ("Qm" + 44 base58).
const CID_V1 = /^b[a-z2-7]{50,}$/;
const CID_V0 = /^Qm[1-9A-HJ-NP-Za-km-z]{44}$/;

export function validBlobCid(v: unknown): string {
  return typeof v === 'string' && v.length <= 128 && (CID_V1.test(v) || CID_V0.test(v)) ? v : '';
}

function opponent(v: Loose): ReplayOpponent {
  return {
    did: validDid(v.did),
    displayName: text(v.displayName),
    emailSha: text(v.emailSha),
    playerNum: wholeNumber(v.playerNum),
    countryCode: text(v.countryCode),
  };
}

/** A replay record from the service or the feed with every field of the wrong type made empty. */
export function sanitizeReplayRecord(value: unknown): ReplayRecord {
  const v = isObject(value) ? value : {};
  const duration = wholeNumber(v.duration);
  const record: ReplayRecord = {
    matchUuid: text(v.matchUuid),
    gameName: text(v.gameName),
    emulator: text(v.emulator),
    playerNum: wholeNumber(v.playerNum),
    filename: text(v.filename),
    createdAt: text(v.createdAt),
    countryCode: text(v.countryCode),
    opponents: Array.isArray(v.opponents) ? v.opponents.filter(isObject).map(opponent) : [],
    duration: duration >= 0 ? duration : 0,
    blobCid: validBlobCid(v.blobCid),
  };
  if (typeof v.$type === 'string') record.$type = v.$type;
  if (typeof v.text === 'string') record.text = v.text;
  if (isObject(v.replay)) record.replay = v.replay;
  return record;
}

/**
 * The CID text of a record's replay blob reference: `$link` in its `ref`,
 * else `$link` of the reference itself, else its `link`; empty when none is a valid CID.
 */
export function replayBlobCid(record: { replay?: unknown }): string {
  const replay = record.replay;
  if (!isObject(replay)) return '';
  const ref = replay.ref;
  if (isObject(ref) && typeof ref.$link === 'string') return validBlobCid(ref.$link);
  if (typeof replay.$link === 'string') return validBlobCid(replay.$link);
  return validBlobCid(replay.link);
}

/** The uploader's DID, then the non-empty DIDs of the opponents. */
export function replayEventDids(e: ReplayEvent): string[] {
  return [e.did, ...e.commit.record.opponents.map((o) => o.did).filter((d) => d !== '')];
}

export type ProfileLoader = (did: string) => Promise<ReplayProfile>;

/**
 * The map with the DIDs it lacks loaded, all at once; the same map and no
 * request when none is missing. One failed load fails the whole step; a
 * deferred load (the loader's own bound) only leaves its DID out.
 */
export async function loadMissingProfiles(
  profiles: Record<string, ReplayProfile>,
  dids: string[],
  loader: ProfileLoader,
): Promise<Record<string, ReplayProfile>> {
  const missing = [...new Set(dids)].filter((d) => !Object.hasOwn(profiles, d));
  if (missing.length === 0) return profiles;
  const loaded = await Promise.allSettled(missing.map((d) => loader(d)));
  const failed = loaded.find((r) => r.status === 'rejected' && !(r.reason instanceof ProfileLoadDeferred));
  if (failed?.status === 'rejected') throw failed.reason;
  const next = { ...profiles };
  missing.forEach((d, i) => {
    const r = loaded[i];
    if (r.status === 'fulfilled') next[d] = r.value;
  });
  return next;
}

/** The entry with the `blobCid` of its blob reference when its record has none. */
export function withBlobCid(e: ReplayEvent): ReplayEvent {
  if (e.commit.record.blobCid !== '') return e;
  const blobCid = replayBlobCid(e.commit.record);
  if (blobCid === '') return e;
  return { ...e, commit: { ...e.commit, record: { ...e.commit.record, blobCid } } };
}

/**
 * The list part of the merge: an entry whose key is listed replaces it in
 * place; the others, a later one replacing an earlier of the same key, go in
 * front in reverse arrival order.
 */
export function mergeReplayList(events: ReplayEvent[], incoming: ReplayEvent[]): ReplayEvent[] {
  if (incoming.length === 0) return events;
  const index = new Map(events.map((e, i) => [replayEventKey(e), i]));
  const result = [...events];
  const fresh = new Map<string, ReplayEvent>();
  for (const e of incoming) {
    const key = replayEventKey(e);
    const at = index.get(key);
    if (at !== undefined) result[at] = e;
    else fresh.set(key, e); // a repeated key keeps the place of its first arrival
  }
  return [...[...fresh.values()].reverse(), ...result];
}

export async function mergeReplayEvents(
  events: ReplayEvent[],
  profiles: Record<string, ReplayProfile>,
  incomingEvents: ReplayEvent[],
  loadProfile: ProfileLoader,
): Promise<{ events: ReplayEvent[]; profiles: Record<string, ReplayProfile> }> {
  const incoming = incomingEvents.map(withBlobCid);
  const merged = mergeReplayList(events, incoming);
  const loaded = await loadMissingProfiles(profiles, incoming.flatMap(replayEventDids), loadProfile);
  return { events: merged, profiles: loaded };
}

/**
 * Search words are split at single blanks. Each `did:` word keeps the entries
 * of that uploader or opponent and leaves the text; the rest of the text must
 * stand in the file name.
 */
export function filterReplayEvents(entries: ReplayEvent[], searchText: string): ReplayEvent[] {
  let words = searchText.toLowerCase().split(' ');
  let kept = entries;
  for (const word of [...new Set(words.filter((w) => w.startsWith('did:')))]) {
    kept = kept.filter(
      (e) =>
        e.did.toLowerCase() === word ||
        e.commit.record.opponents.some((o) => o.did !== '' && o.did.toLowerCase() === word),
    );
    words = words.filter((w) => w !== word);
  }
  const rest = words.join(' ');
  return kept.filter((e) => e.commit.record.filename.toLowerCase().includes(rest));
}

/** The replay list narrowed by the page's search text. */
export function activeReplayEvents(searchTerm: string): ReplayEvent[] {
  return filterReplayEvents(replayState.replayEvents, searchTerm);
}

/**
 * A feed entry completed from the known match record of its match: the
 * uploader's country code and the first opponent's details. The event itself
 * is not changed; without a known match it is answered as it came.
 */
export function enrichReplayEvent(
  event: ReplayEvent,
  matches: readonly AtprotoMatchRecord[],
): ReplayEvent {
  const record = event.commit.record;
  if (record.matchUuid === '') return event;
  const match = matches.find((m) => m.matchUuid === record.matchUuid);
  if (!match) return event;
  const own = match.players.find((p) => p.did === event.did);
  const other = match.players.find((p) => p.did !== event.did);
  const next: ReplayRecord = { ...record, opponents: [...record.opponents] };
  if (own) next.countryCode = own.countryCode;
  if (other && next.opponents.length > 0) {
    const first = { ...next.opponents[0] };
    if (other.did) first.did = other.did;
    if (other.displayName) first.displayName = other.displayName;
    if (other.emailSha) first.emailSha = other.emailSha;
    if (other.countryCode) first.countryCode = other.countryCode;
    if (typeof other.playerNum === 'number') first.playerNum = other.playerNum;
    next.opponents[0] = first;
  }
  return { ...event, commit: { ...event.commit, record: next } };
}
