// The replay browser's page state: the replay list in the shape of live-feed
// commit events, the profiles of the players in it, and the paging of the
// replay service. Components read `replayState`; the actions of
// replayService.ts and liveFeed.ts write it.
import type { JetstreamSubscription } from './jetstream';

export const REPLAY_COLLECTION = 'app.mirel.lobby.replay';
export const MATCH_COLLECTION = 'app.mirel.lobby.match';

export interface ReplayOpponent {
  did: string; // empty for an opponent without ATProto
  displayName: string;
  emailSha: string;
  playerNum: number;
  countryCode: string;
}

/** The replay record's fields as far as the page uses them, each type-checked. */
export interface ReplayRecord {
  matchUuid: string;
  gameName: string;
  emulator: string;
  playerNum: number;
  filename: string;
  createdAt: string;
  countryCode: string;
  opponents: ReplayOpponent[];
  duration: number; // frames
  blobCid: string; // empty when the record has no usable blob reference
  // Kept from feed records as they came, for the blob-reference rule of the merge.
  $type?: string;
  text?: string;
  replay?: Record<string, unknown>;
}

/** One entry of the replay list, keyed by `<did>:<rkey>`. */
export interface ReplayEvent {
  kind: 'commit';
  did: string; // the uploader's repository
  time_us?: number; // feed events only
  commit: {
    collection: string;
    rkey: string;
    operation: string; // `create` for entries made here, the feed's own value otherwise
    rev?: string;
    cid?: string;
    record: ReplayRecord;
  };
}

/** The replay service's profile of one DID; `avatar` only ever an https URL. */
export interface ReplayProfile {
  did: string;
  handle: string;
  displayName: string;
  avatar: string;
}

export const replayState = $state({
  replayEvents: [] as ReplayEvent[],
  replayProfiles: {} as Record<string, ReplayProfile>,
  replayLoading: false,
  replayApiError: '',
  replayPage: 1,
  replayPageSize: 50,
  replayTotalPages: 1,
});

// Handles that nothing draws, so not reactive.
export const replayHandles: {
  pageRequest: AbortController | null; // the running page request
  jetstreamSubscription: JetstreamSubscription | null;
} = { pageRequest: null, jetstreamSubscription: null };

export function replayEventKey(e: ReplayEvent): string {
  return `${e.did}:${e.commit.rkey}`;
}

/** Page teardown: cancels the running page request; it then changes nothing. */
export function cancelReplayPageRequest(): void {
  replayHandles.pageRequest?.abort();
}

/** Page teardown: ends the live feed at once. */
export function closeLiveFeed(): void {
  replayHandles.jetstreamSubscription?.close();
}
