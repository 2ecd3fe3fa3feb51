// ATProto records of matches and replays, as written to the player's own
// repository: the match records of this run (the current one and the known
// ones), and with the replay upload (replayUpload.ts) the page's record
// service. Key order is part of the record: the fields stand in the order in
// which they are written (the request body keeps it; a PDS stores DAG-CBOR,
// which sorts the keys).
//
// Runs on the page's single thread. Every outside service (bridge, file and
// path services, settings, log, toasts, the ATProto agent, clock, ids) comes
// in through `deps`, so tests run it against fakes.
import { invoke as bridgeInvoke } from '$lib/bridge';
import { emulatorForGame } from '$lib/emulators/definitions';
import type { Player } from '$lib/model/player';
import type { MatchSession } from '$lib/emulators/matchSession';
import type { RomEntry } from '$lib/roms/types';
import { readFile as fsReadFile } from '$lib/services/fs';
import { basename as pathBasename } from '$lib/services/path';
import { readSetting as settingsRead } from '$lib/frame/settingsKeys';
import { uuidV7 as newUuidV7 } from '$lib/frame/ids';
import { windowTimers, type Timers } from '$lib/frame/timers';
import { createReplayUpload, otherPlayerNum, type CurrentMatchRecord, type ReplayUpload } from './replayUpload';
import type { AtprotoAgent } from './session';
import { recordTexts as T } from './recordTexts';

export const matchCollection = 'app.mirel.lobby.match';
export const clientName = 'mirel-lobby';

/** The emulator builds a match record names, by emulator name. */
const emulatorVersions: Record<string, string> = {
  flycast: 'mirel-7-preview4',
  supermodel: 'mirel-preview6',
};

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

/** What the live feed may leave of known matches however long the page lives: the oldest go first. */
export const MAX_KNOWN_MATCHES = 1000;

/** Match records seen during this run (own ones and the live feed's); not stored. */
export interface KnownMatches {
  readonly knownMatches: readonly AtprotoMatchRecord[];
  /** A live-feed match record written by `did`, already reduced to its known fields. */
  takeFeedMatch(did: string, match: AtprotoMatchRecord): void;
}

type Invoke = (name: string, args: Record<string, unknown>) => Promise<unknown>;

export interface MatchRecordsDeps {
  invoke: Invoke;
  readFile(path: string): Promise<Uint8Array>;
  /** The last component of a path, with its extension. */
  basename(path: string): Promise<string>;
  /** A settings value; absent as "" or null. */
  readSetting(key: string): string | null | undefined;
  authenticate(): Promise<AtprotoAgent>;
  toast: { error(text: string): unknown };
  /** A line to the log service at Info. */
  logInfo(text: string): void;
  now(): Date;
  uuidV7(): string;
  /** The program's version, read each time a record is built. */
  appVersion(): string;
  flycastRoms(): readonly RomEntry[];
  supermodelRoms(): readonly RomEntry[];
  /** The own lobby id (`activePlayer.uuid`). */
  ownUuid(): string;
  /** The lobby's player list now. */
  allPlayers(): readonly Player[];
  matchSession: Pick<MatchSession, 'currentMatchUuid' | 'isPlayerOne'>;
  timers: Timers;
}

const defaultDeps: Omit<MatchRecordsDeps, RequiredDeps> = {
  invoke: (name, args) => bridgeInvoke(name, args),
  readFile: (path) => fsReadFile(path),
  basename: (path) => pathBasename(path),
  readSetting: (key) => settingsRead(key as never),
  now: () => new Date(),
  uuidV7: newUuidV7,
  // The page's root hands in the version it loads.
  appVersion: () => '0.0.0',
  flycastRoms: () => [],
  supermodelRoms: () => [],
  ownUuid: () => '',
  allPlayers: () => [],
  timers: windowTimers,
};

/** The match record of no match: what `currentMatchRecord` holds between matches. */
export function emptyMatchRecord(version: string): AtprotoMatchRecord {
  return {
    $type: matchCollection,
    createdAt: '',
    matchUuid: '',
    gameName: '',
    emulator: { name: '', version: '' },
    players: [],
    client: { name: clientName, version },
  };
}

/** The match records of this run: the current match's and the known ones. */
export interface MatchRecordBook extends KnownMatches, CurrentMatchRecord {
  /** The page start-up's version, once `get_version` has answered. */
  setClientVersion(version: string): void;
  /**
   * Builds the match record, posts it when an agent with a DID is given, and
   * makes it current. A failed post reaches the caller and changes nothing.
   */
  writeMatchRecord(
    game: string,
    opponentUuid: string,
    playerNum: number,
    allPlayers: readonly Player[],
    agent: AtprotoAgent | null,
    matchUuid?: string,
  ): Promise<AtprotoMatchRecord>;
}

/** The page's record service: what the match flow, the start-up and the replay browser call. */
export interface MatchRecords
  extends KnownMatches, Pick<MatchRecordBook, 'setClientVersion' | 'writeMatchRecord'>, ReplayUpload {}

/** The page's identity, toasts and log, and the match session, come from the page's root. */
type RequiredDeps = 'matchSession' | 'authenticate' | 'toast' | 'logInfo';
type GivenDeps = Partial<MatchRecordsDeps> & Pick<MatchRecordsDeps, RequiredDeps>;

/** The services given, the rest filled with the page's own. */
export function matchRecordsDeps(overrides: GivenDeps): MatchRecordsDeps {
  return { ...defaultDeps, ...overrides };
}

export function createMatchRecords(overrides: GivenDeps): MatchRecords {
  const deps = matchRecordsDeps(overrides);
  const book = createMatchRecordBook(deps);
  const upload = createReplayUpload(deps, book);
  return {
    get knownMatches() {
      return book.knownMatches;
    },
    takeFeedMatch: book.takeFeedMatch,
    setClientVersion: book.setClientVersion,
    writeMatchRecord: book.writeMatchRecord,
    uploadReplayAfterGame: upload.uploadReplayAfterGame,
  };
}

export function createMatchRecordBook(deps: MatchRecordsDeps): MatchRecordBook {
  let currentMatchRecord = emptyMatchRecord(deps.appVersion());
  const knownMatches: AtprotoMatchRecord[] = [];

  // A match record replaces the known one of its match only when its writer is
  // a player of that one too: nobody else can rewrite a match's players.
  function takeFeedMatch(did: string, match: AtprotoMatchRecord): void {
    const at = knownMatches.findIndex((m) => m.matchUuid === match.matchUuid);
    if (at < 0) {
      knownMatches.push(match);
      if (knownMatches.length > MAX_KNOWN_MATCHES) knownMatches.splice(0, knownMatches.length - MAX_KNOWN_MATCHES);
    } else if (knownMatches[at].players.some((p) => p.did === did)) knownMatches[at] = match;
  }

  function setClientVersion(version: string): void {
    currentMatchRecord.client.version = version;
  }

  function playerEntry(p: Player, playerNum: number): AtprotoMatchRecord['players'][number] {
    return {
      uuid: p.uuid,
      did: p.did ?? '',
      displayName: p.player_name ?? '',
      emailSha: p.email_sha ?? '',
      playerNum,
      countryCode: p.country_code ?? '',
    };
  }

  async function writeMatchRecord(
    game: string,
    opponentUuid: string,
    playerNum: number,
    allPlayers: readonly Player[],
    agent: AtprotoAgent | null,
    matchUuid?: string,
  ): Promise<AtprotoMatchRecord> {
    const id = matchUuid || deps.uuidV7();
    const name = emulatorForGame(game, deps.flycastRoms(), deps.supermodelRoms()).name;
    const version = emulatorVersions[name];
    const own = allPlayers.find((p) => p.uuid === deps.ownUuid());
    const opponent = allPlayers.find((p) => p.uuid === opponentUuid);
    const players: AtprotoMatchRecord['players'] = [];
    if (own) players.push(playerEntry(own, playerNum));
    if (opponent) players.push(playerEntry(opponent, otherPlayerNum(playerNum)));
    const record: AtprotoMatchRecord = {
      $type: matchCollection,
      createdAt: deps.now().toISOString(),
      matchUuid: id,
      gameName: game,
      emulator: version === undefined ? { name: '', version: '' } : { name, version },
      players,
      client: { name: clientName, version: deps.appVersion() },
    };
    const did = agent?.did;
    if (agent && did) {
      const created = await agent.com.atproto.repo.createRecord({
        repo: did,
        collection: matchCollection,
        record: { ...record },
      });
      deps.logInfo(T.postedMatch(created.data.uri));
    }
    currentMatchRecord = record;
    knownMatches.push(record);
    return record;
  }

  return {
    get currentMatchRecord(): AtprotoMatchRecord {
      return currentMatchRecord;
    },
    endMatchRecord(record) {
      if (currentMatchRecord === record) currentMatchRecord = emptyMatchRecord(deps.appVersion());
    },
    get knownMatches(): readonly AtprotoMatchRecord[] {
      return knownMatches;
    },
    takeFeedMatch,
    setClientVersion,
    writeMatchRecord,
  };
}
