// ATProto records of matches and replays, as written to the player's own
// repository. Key order is part of the record: the fields stand in the order
// in which they are written.

/** A match record, collection `app.mirel.lobby.match`. */
export interface AtprotoMatchRecord {
  $type: 'app.mirel.lobby.match';
  createdAt: string; // ISO 8601 UTC with milliseconds and a closing Z
  matchUuid: string;
  gameName: string;
  emulator: { name: string; version: string };
  players: {
    uuid: string;
    did: string;
    displayName: string;
    emailSha: string;
    playerNum: number;
    countryCode: string;
  }[];
  client: { name: string; version: string };
}

/** A replay record, collection `app.mirel.lobby.replay`. */
export interface AtprotoReplayRecord {
  $type: 'app.mirel.lobby.replay';
  createdAt: string;
  matchUuid: string;
  gameName: string;
  emulator: string; // `flycast` or `supermodel`
  playerNum: number;
  countryCode: string;
  filename: string;
  text: string;
  replay: { $type: 'blob'; ref: { $link: string }; mimeType: string; size: number };
  opponents: {
    did: string;
    displayName: string;
    emailSha: string;
    playerNum: number;
    countryCode: string;
  }[];
  duration: number; // frames
}

/** Match records seen during this run (own ones and the live feed's); not stored. */
export const knownMatches: AtprotoMatchRecord[] = [];
