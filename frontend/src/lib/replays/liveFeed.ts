// The live record feed of the page: match records of other players go into
// `knownMatches`, replay records are completed from them and merged into the
// replay list, deleted replay records leave it. Events are handled one at a
// time, each to its end, on the page's thread; the loop runs until the page's
// teardown closes the subscription.
import type { AtprotoMatchRecord, KnownMatches } from '$lib/atproto/records';
import { hosts } from '$lib/config/hosts';
import { logError } from '$lib/shell/log.svelte';
import { subscribeJetstream, type JetstreamEvent, type JetstreamSubscription } from './jetstream';
import {
  enrichReplayEvent,
  isObject,
  loadMissingProfiles,
  mergeReplayEvents,
  mergeReplayList,
  withBlobCid,
  replayEventDids,
  sanitizeReplayRecord,
  text,
  validDid,
  validRecordKey,
  wholeNumber,
} from './merge';
import { errorText, loadProfile } from './replayService';
import {
  MATCH_COLLECTION,
  REPLAY_COLLECTION,
  replayEventKey,
  replayHandles,
  replayState,
  type ReplayEvent,
} from './state.svelte';
import { replayTexts } from './texts';

export interface LiveFeedOptions {
  url?: string; // the feed's subscribe endpoint; the build's by default
  WebSocket?: unknown; // constructor; the page's own by default
  pageDestroyed?: () => boolean; // checked before each event
  subscribe?: (o: { url: string; wantedCollections: string[]; WebSocket?: unknown }) => JetstreamSubscription;
  knownMatches: KnownMatches; // where the feed's match records go, and what completes its replays
}

export { MAX_KNOWN_MATCHES } from '$lib/atproto/records';
// What the feed may leave behind however long the page lives: the oldest go first.
export const MAX_REPLAY_ROWS = 10_000;
// A feed match record's texts are cut there before they are kept.
const MATCH_TEXT_LIMIT = 256;

const UUID = /^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$/i;

function cut(v: unknown): string {
  return text(v).slice(0, MATCH_TEXT_LIMIT);
}

function nameVersion(v: unknown): { name: string; version: string } {
  const o = isObject(v) ? v : {};
  return { name: cut(o.name), version: cut(o.version) };
}

/**
 * A feed match record reduced to its known fields, or undefined when it is
 * not one its writer may post: the writer must be one of its (at most two)
 * players, and the match id a UUID.
 */
export function feedMatchRecord(did: string, record: Record<string, unknown>): AtprotoMatchRecord | undefined {
  const players = record.players;
  if (typeof record.matchUuid !== 'string' || !UUID.test(record.matchUuid)) return;
  if (!Array.isArray(players) || players.length > 2 || !players.every(isObject)) return;
  const reduced: AtprotoMatchRecord = {
    $type: MATCH_COLLECTION,
    createdAt: cut(record.createdAt),
    matchUuid: record.matchUuid,
    gameName: cut(record.gameName),
    emulator: nameVersion(record.emulator),
    players: players.map((p) => ({
      uuid: cut(p.uuid),
      did: validDid(p.did),
      displayName: cut(p.displayName),
      emailSha: cut(p.emailSha),
      playerNum: wholeNumber(p.playerNum),
      countryCode: cut(p.countryCode),
    })),
    client: nameVersion(record.client),
  };
  return reduced.players.some((p) => p.did === did) ? reduced : undefined;
}

function takeMatch(did: string, record: Record<string, unknown>, known: KnownMatches): void {
  const match = feedMatchRecord(did, record);
  if (match) known.takeFeedMatch(did, match);
}

// New entries stand in front; the list loses its oldest beyond MAX_REPLAY_ROWS.
function bounded(events: ReplayEvent[]): ReplayEvent[] {
  return events.length > MAX_REPLAY_ROWS ? events.slice(0, MAX_REPLAY_ROWS) : events;
}

async function takeReplay(e: JetstreamEvent, known: KnownMatches): Promise<void> {
  const c = e.commit!;
  const did = validDid(e.did);
  const rkey = validRecordKey(c.rkey);
  if (did === '' || rkey === '') return;
  const entry = enrichReplayEvent({
    kind: 'commit',
    did,
    time_us: e.time_us,
    commit: {
      collection: c.collection,
      rkey,
      operation: c.operation,
      rev: c.rev,
      cid: c.cid,
      record: sanitizeReplayRecord(c.record),
    },
  }, known.knownMatches);
  try {
    const merged = await mergeReplayEvents(replayState.replayEvents, replayState.replayProfiles, [entry], loadProfile);
    replayState.replayEvents = bounded(merged.events);
    if (merged.profiles !== replayState.replayProfiles)
      replayState.replayProfiles = { ...replayState.replayProfiles, ...merged.profiles };
  } catch (err) {
    // The replay still belongs in the list; its names show once a profile loads.
    logError(replayTexts.feedProfileLoadFailed(errorText(err)));
    replayState.replayEvents = bounded(mergeReplayList(replayState.replayEvents, [withBlobCid(entry)]));
  }
}

function dropReplay(e: JetstreamEvent): void {
  const key = `${e.did}:${e.commit!.rkey}`;
  replayState.replayEvents = replayState.replayEvents.filter((r: ReplayEvent) => replayEventKey(r) !== key);
}

export async function handleFeedEvent(e: JetstreamEvent, known: KnownMatches): Promise<void> {
  if (e.kind !== 'commit' || !e.commit) return;
  const { collection, operation, record } = e.commit;
  if (collection === MATCH_COLLECTION) {
    if (operation !== 'delete' && record) takeMatch(e.did, record, known);
  } else if (collection === REPLAY_COLLECTION) {
    if (operation === 'delete') dropReplay(e);
    else await takeReplay(e, known);
  }
}

/**
 * Opens the feed (held in `jetstreamSubscription` from the first moment, so
 * the teardown can close it at once), loads the profiles the list lacks, then
 * handles the events until the subscription is closed or the page is gone.
 */
export async function startLiveFeed(options: LiveFeedOptions): Promise<void> {
  const subscribe = options.subscribe ?? subscribeJetstream;
  const pageDestroyed = options.pageDestroyed ?? (() => false);
  const subscription = subscribe({
    url: options.url ?? hosts.liveFeedUrl,
    wantedCollections: [REPLAY_COLLECTION, MATCH_COLLECTION],
    WebSocket: options.WebSocket,
  });
  replayHandles.jetstreamSubscription = subscription;
  try {
    try {
      const profiles = await loadMissingProfiles(
        replayState.replayProfiles,
        replayState.replayEvents.flatMap(replayEventDids),
        loadProfile,
      );
      if (profiles !== replayState.replayProfiles)
        replayState.replayProfiles = { ...replayState.replayProfiles, ...profiles };
    } catch (err) {
      logError(replayTexts.feedProfileLoadFailed(errorText(err)));
    }
    for await (const event of subscription) {
      if (pageDestroyed()) break;
      try {
        await handleFeedEvent(event, options.knownMatches);
      } catch (err) {
        logError(replayTexts.feedEventSkipped(errorText(err)));
      }
    }
  } finally {
    subscription.close();
  }
}

/**
 * The page's form of the start: the subscription at once (for the teardown),
 * the loop running behind it. Rejects only when the feed could not be made.
 */
export async function openLiveFeed(
  pageDestroyed: () => boolean,
  options: Omit<LiveFeedOptions, 'pageDestroyed'>,
): Promise<JetstreamSubscription> {
  replayHandles.jetstreamSubscription = null;
  const loop = startLiveFeed({ ...options, pageDestroyed });
  const subscription = replayHandles.jetstreamSubscription as JetstreamSubscription | null;
  if (subscription === null) throw await loop.then(() => new Error(replayTexts.feedStopped('not opened')), (e) => e);
  void loop.catch((e) => logError(replayTexts.feedStopped(errorText(e))));
  return subscription;
}
