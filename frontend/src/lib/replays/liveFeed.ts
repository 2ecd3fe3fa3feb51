// The live record feed of the page: match records of other players go into
// the known matches (the match records' own list), replay records are completed from them and merged into
// the replay list, deleted replay records leave it. Events are handled one at
// a time, each to its end, on the page's thread; the loop runs until the
// page's teardown closes the subscription.
import type { AtprotoMatchRecord, KnownMatches } from '$lib/atproto/records';
import {
  subscribeJetstream,
  type FeedSocketConstructor,
  type JetstreamEvent,
  type JetstreamOptions,
  type JetstreamSubscription,
} from './jetstream';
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
  type ProfileLoader,
} from './merge';
import { errorText } from '$lib/frame/errors';
import {
  addReplayProfiles,
  MATCH_COLLECTION,
  REPLAY_COLLECTION,
  replayEventKey,
  type ReplayEvent,
  type ReplayState,
} from './state.svelte';
import { replayTexts } from './texts';

export interface LiveFeedDeps {
  /** The replay list the feed merges into. */
  state: ReplayState;
  /** Where the feed's match records go, and what completes its replay records. */
  knownMatches: KnownMatches;
  loadProfile: ProfileLoader;
  logError(text: string): void;
  url: string; // the feed's subscribe endpoint
  WebSocket?: FeedSocketConstructor; // the page's own when not given
  subscribe?: (o: JetstreamOptions) => JetstreamSubscription;
}

/** A started feed: its subscription at once (for the teardown), its loop behind it. */
export interface LiveFeedRun {
  subscription: JetstreamSubscription;
  /** Settles once the loop has ended and closed the subscription. */
  done: Promise<void>;
}

export interface LiveFeed {
  handleFeedEvent(e: JetstreamEvent): Promise<void>;
  /**
   * Opens the feed, loads the profiles the list lacks, then handles the events
   * until the subscription is closed or `pageDestroyed()` (checked before each
   * event).
   */
  startLiveFeed(pageDestroyed?: () => boolean): LiveFeedRun;
  /**
   * The page's form of the start: the subscription, the loop running behind
   * it. Rejects only when the feed could not be made.
   */
  openLiveFeed(pageDestroyed: () => boolean): Promise<JetstreamSubscription>;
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

// New entries stand in front; the list loses its oldest beyond MAX_REPLAY_ROWS.
function bounded(events: ReplayEvent[]): ReplayEvent[] {
  return events.length > MAX_REPLAY_ROWS ? events.slice(0, MAX_REPLAY_ROWS) : events;
}

export function createLiveFeed(deps: LiveFeedDeps): LiveFeed {
  const { state, knownMatches, loadProfile, logError } = deps;

  function takeMatch(did: string, record: Record<string, unknown>): void {
    const match = feedMatchRecord(did, record);
    if (match) knownMatches.takeFeedMatch(did, match);
  }

  async function takeReplay(e: JetstreamEvent): Promise<void> {
    const c = e.commit!;
    const did = validDid(e.did);
    const rkey = validRecordKey(c.rkey);
    if (did === '' || rkey === '') return;
    const entry = enrichReplayEvent(
      {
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
      },
      knownMatches.knownMatches,
    );
    try {
      const merged = await mergeReplayEvents(state.replayEvents, state.replayProfiles, [entry], loadProfile);
      state.replayEvents = bounded(merged.events);
      addReplayProfiles(state, merged.profiles);
    } catch (err) {
      // The replay still belongs in the list; its names show once a profile loads.
      logError(replayTexts.feedProfileLoadFailed(errorText(err)));
      state.replayEvents = bounded(mergeReplayList(state.replayEvents, [withBlobCid(entry)]));
    }
  }

  function dropReplay(e: JetstreamEvent): void {
    const key = `${e.did}:${e.commit!.rkey}`;
    state.replayEvents = state.replayEvents.filter((r: ReplayEvent) => replayEventKey(r) !== key);
  }

  async function handleFeedEvent(e: JetstreamEvent): Promise<void> {
    if (e.kind !== 'commit' || !e.commit) return;
    const { collection, operation, record } = e.commit;
    if (collection === MATCH_COLLECTION) {
      if (operation !== 'delete' && record) takeMatch(e.did, record);
    } else if (collection === REPLAY_COLLECTION) {
      if (operation === 'delete') dropReplay(e);
      else await takeReplay(e);
    }
  }

  async function run(subscription: JetstreamSubscription, pageDestroyed: () => boolean): Promise<void> {
    try {
      try {
        const profiles = await loadMissingProfiles(
          state.replayProfiles,
          state.replayEvents.flatMap(replayEventDids),
          loadProfile,
        );
        addReplayProfiles(state, profiles);
      } catch (err) {
        logError(replayTexts.feedProfileLoadFailed(errorText(err)));
      }
      for await (const event of subscription) {
        if (pageDestroyed()) break;
        try {
          await handleFeedEvent(event);
        } catch (err) {
          logError(replayTexts.feedEventSkipped(errorText(err)));
        }
      }
    } finally {
      subscription.close();
    }
  }

  function startLiveFeed(pageDestroyed: () => boolean = () => false): LiveFeedRun {
    const subscription = (deps.subscribe ?? subscribeJetstream)({
      url: deps.url,
      wantedCollections: [REPLAY_COLLECTION, MATCH_COLLECTION],
      WebSocket: deps.WebSocket,
    });
    return { subscription, done: run(subscription, pageDestroyed) };
  }

  async function openLiveFeed(pageDestroyed: () => boolean): Promise<JetstreamSubscription> {
    const { subscription, done } = startLiveFeed(pageDestroyed);
    void done.catch((e) => logError(replayTexts.feedStopped(errorText(e))));
    return subscription;
  }

  return { handleFeedEvent, startLiveFeed, openLiveFeed };
}
