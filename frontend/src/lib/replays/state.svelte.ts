// The replay browser's page state: the replay list in the shape of live-feed
// commit events, the profiles of the players in it, and the paging of the
// replay service. The replay browser makes one; components read it, and only
// the actions of replayService.ts and liveFeed.ts write it.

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

export interface ReplayState {
  replayEvents: ReplayEvent[];
  replayProfiles: Record<string, ReplayProfile>;
  replayLoading: boolean;
  replayApiError: string;
  replayPage: number;
  replayPageSize: number;
  replayTotalPages: number;
}

export function createReplayState(initial: Partial<ReplayState> = {}): ReplayState {
  const state = $state<ReplayState>({
    replayEvents: [],
    replayProfiles: {},
    replayLoading: false,
    replayApiError: '',
    replayPage: 1,
    replayPageSize: 50,
    replayTotalPages: 1,
    ...initial,
  });
  return state;
}

// Profiles land on the map as it is when they arrive, so profiles that other
// merges added meanwhile stay.
export function addReplayProfiles(state: ReplayState, loaded: Record<string, ReplayProfile>): void {
  if (loaded !== state.replayProfiles) state.replayProfiles = { ...state.replayProfiles, ...loaded };
}

export function replayEventKey(e: ReplayEvent): string {
  return `${e.did}:${e.commit.rkey}`;
}
