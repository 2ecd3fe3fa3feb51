// The replay list's plain types: a replay record as the page reads it, one
// entry of the list in the shape of a live-feed commit event, and a player's
// profile from the replay service. The replay browser fills them; the lobby's
// player table draws the replays of its players from them.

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
