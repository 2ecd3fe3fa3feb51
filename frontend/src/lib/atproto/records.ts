// ATProto records of matches and replays, as written to the player's own
// repository, and the replay upload after a game. Key order is part of the
// record: the fields stand in the order in which they are written (the
// request body keeps it; a PDS stores DAG-CBOR, which sorts the keys).
//
// Runs on the page's single thread. Every outside service (bridge, file and
// path services, settings, log, toasts, the ATProto agent, clock, ids) comes
// in through `deps`, so tests run it against fakes.
import { invoke as bridgeInvoke } from '$lib/bridge';
import { emulatorForGame, supermodelEmulator } from '$lib/emulators/definitions';
import type { Player } from '$lib/model/player';
import type { MatchSession } from '$lib/emulators/matchSession';
import type { RomEntry } from '$lib/roms/types';
import { readFile as fsReadFile } from '$lib/services/fs';
import { basename as pathBasename } from '$lib/services/path';
import { readSetting as settingsRead, SettingsKey } from '$lib/frame/settingsKeys';
import { errorMessage } from '$lib/frame/errors';
import { uuidV7 as newUuidV7 } from '$lib/frame/ids';
import type { AtprotoAgent } from './session';
import { recordTexts as T } from './recordTexts';

export const matchCollection = 'app.mirel.lobby.match';
export const replayCollection = 'app.mirel.lobby.replay';
export const clientName = 'mirel-lobby';

/** The emulator builds a match record names, by emulator name. */
const emulatorVersions: Record<string, string> = {
  flycast: 'mirel-7-preview4',
  supermodel: 'mirel-preview6',
};

/** Replays shorter than this many frames (60 s at 60 frames a second) are not uploaded. */
export const minUploadFrames = 3600;
/** An upload after a game is abandoned after this many ms, plus uploadMsPerChunk for each started uploadChunkBytes of the replay file. */
export const uploadBaseMs = 60_000;
export const uploadMsPerChunk = 1_000;
export const uploadChunkBytes = 64 * 1024;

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

/** What the live feed may leave of known matches however long the page lives: the oldest go first. */
export const MAX_KNOWN_MATCHES = 1000;

/** Match records seen during this run (own ones and the live feed's); not stored. */
export interface KnownMatches {
  readonly knownMatches: readonly AtprotoMatchRecord[];
  /** A live-feed match record written by `did`, already reduced to its known fields. */
  takeFeedMatch(did: string, match: AtprotoMatchRecord): void;
}

/** What `summarize_replay` answers. */
export interface ReplaySummary {
  score: [number, number];
  duration: number; // frames
}

/** An opponent of a replay record before its number is set (copied from the match record). */
export type ReplayOpponent = Omit<AtprotoReplayRecord['opponents'][number], 'playerNum'>;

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
  timers: {
    setTimeout(fn: () => void, ms: number): unknown;
    clearTimeout(handle: unknown): void;
  };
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
  timers: {
    setTimeout: (fn, ms) => setTimeout(fn, ms),
    clearTimeout: (h) => clearTimeout(h as ReturnType<typeof setTimeout>),
  },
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

/** `validate_replay` with `path`; a rejection fails with "<label> is not valid: <reason>". */
export async function validateReplayFile(path: string, label: string, invoke: Invoke = bridgeInvoke): Promise<void> {
  try {
    await invoke('validate_replay', { path });
  } catch (e) {
    throw new Error(T.notValid(label, errorMessage(e, T.validationFallback)));
  }
}

/** The replay's summary; an empty path gives zeros without asking the backend. */
export async function summarizeReplayOrZero(path: string, invoke: Invoke = bridgeInvoke): Promise<ReplaySummary> {
  if (path === '') return { score: [0, 0], duration: 0 };
  return (await invoke('summarize_replay', { path })) as ReplaySummary;
}

const otherPlayerNum = (playerNum: number) => (playerNum === 1 ? 2 : 1);

/** The time limit of one upload, as `uploadReplay` reports to it. */
export interface UploadLimit {
  /** The replay's size is known: the limit grows by its share. */
  sized(bytes: number): void;
  /** Fails once the limit has passed. */
  check(): void;
}

export type MatchRecords = ReturnType<typeof createMatchRecords>;

/** The page's identity, toasts and log, and the match session, come from the page's root. */
type RequiredDeps = 'matchSession' | 'authenticate' | 'toast' | 'logInfo';

export function createMatchRecords(overrides: Partial<MatchRecordsDeps> & Pick<MatchRecordsDeps, RequiredDeps>) {
  const deps: MatchRecordsDeps = { ...defaultDeps, ...overrides };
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

  /** The page start-up's version, once `get_version` has answered. */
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

  /**
   * Builds the match record, posts it when an agent with a DID is given, and
   * makes it current. A failed post reaches the caller and changes nothing.
   */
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
      const created = await agent.com.atproto.repo.createRecord({ repo: did, collection: matchCollection, record: { ...record } });
      deps.logInfo(T.postedMatch(created.data.uri));
    }
    currentMatchRecord = record;
    knownMatches.push(record);
    return record;
  }

  /** Uploads the replay file as a blob and writes its replay record in the agent's repository. */
  async function uploadReplay(
    agent: AtprotoAgent,
    matchUuid: string,
    path: string,
    game: string,
    emulatorName: string,
    playerNum: number,
    countryCode: string,
    opponents: readonly ReplayOpponent[],
    duration: number,
    limit?: UploadLimit,
  ): Promise<void> {
    const did = agent.did;
    if (!did) throw new Error(T.noDid);
    await validateReplayFile(path, T.replayFileLabel, deps.invoke);
    const bytes = await deps.readFile(path);
    limit?.sized(bytes.length);
    limit?.check();
    const uploaded = await agent.com.atproto.repo.uploadBlob(bytes, { encoding: 'application/octet-stream' });
    limit?.check();
    const blob = uploaded.data.blob;
    const filename = await deps.basename(path);
    const record: AtprotoReplayRecord = {
      $type: replayCollection,
      createdAt: deps.now().toISOString(),
      matchUuid,
      gameName: game,
      emulator: emulatorName,
      playerNum,
      countryCode,
      filename,
      text: filename,
      replay: { $type: 'blob', ref: { $link: blob.ref.toString() }, mimeType: blob.mimeType, size: blob.size },
      opponents: opponents.map((o) => ({
        did: o.did,
        displayName: o.displayName,
        emailSha: o.emailSha,
        playerNum: otherPlayerNum(playerNum),
        countryCode: o.countryCode,
      })),
      duration,
    };
    const created = await agent.com.atproto.repo.createRecord({ repo: did, collection: replayCollection, record: { ...record } });
    deps.logInfo(T.postedReplay(created.data.uri));
  }

  // The time an upload may take: 60 s, plus 1 s per started 64 KiB once the
  // replay's size is known. Past it the upload is abandoned: what is still in
  // flight may end, but nothing more is sent.
  function uploadLimit(): UploadLimit & { expired: Promise<never>; clear(): void } {
    const started = deps.now().getTime();
    let timer: unknown = null;
    let over = false;
    let expire!: () => void;
    const expired = new Promise<never>((_, reject) => {
      // No message: the toast shows its fixed text.
      expire = () => {
        over = true;
        reject(undefined);
      };
    });
    const arm = (ms: number) => {
      deps.timers.clearTimeout(timer);
      timer = deps.timers.setTimeout(expire, Math.max(0, ms));
    };
    arm(uploadBaseMs);
    return {
      expired,
      sized(bytes) {
        const allowed = uploadBaseMs + Math.ceil(bytes / uploadChunkBytes) * uploadMsPerChunk;
        arm(allowed - (deps.now().getTime() - started));
      },
      check() {
        if (over) throw new Error(T.uploadFailed);
      },
      clear: () => deps.timers.clearTimeout(timer),
    };
  }

  /**
   * After a game: uploads the replay the emulator wrote during the match. The
   * game-closed handling does not wait for it: everything it needs (match id,
   * player number, its match record) is read before the first wait, so the
   * clean-up may clear the match state at once. Never rejects; every failure,
   * the time limit included, is one error toast. Past the first gate its own
   * match record is set back to the empty one, never a later match's.
   */
  async function uploadReplayAfterGame(game: string, upload: boolean): Promise<void> {
    if (!upload || deps.readSetting(SettingsKey.loginMethod) !== 'atmosphere') return;
    const matchUuid = deps.matchSession.currentMatchUuid;
    const playerNum = deps.matchSession.isPlayerOne ? 1 : 2;
    const ownUuid = deps.ownUuid();
    const matchRecord = currentMatchRecord;
    const limit = uploadLimit();
    const attempt = (async () => {
      const emulator = emulatorForGame(game, deps.flycastRoms(), deps.supermodelRoms());
      const supermodel = emulator.name === supermodelEmulator.name;
      const noted = deps.readSetting(supermodel ? SettingsKey.latestSupermodelReplay : SettingsKey.latestFlycastReplay) ?? '';
      const newest = String((await deps.invoke(`get_latest_${emulator.name}_replay`, { gameName: game })) ?? '');
      const opponent = matchRecord.players.find((p) => p.uuid !== ownUuid);
      const opponents: ReplayOpponent[] = opponent
        ? [{ did: opponent.did, displayName: opponent.displayName, emailSha: opponent.emailSha, countryCode: opponent.countryCode }]
        : [];
      const countryCode = deps.allPlayers().find((p) => p.uuid === ownUuid)?.country_code ?? '';
      if (noted === newest) return; // the emulator wrote no replay during this game
      const summary = await summarizeReplayOrZero(newest, deps.invoke);
      if (summary.duration < minUploadFrames) {
        deps.logInfo(T.tooShort);
        return;
      }
      // Only now: a game with nothing to upload needs no log-in.
      const agent = await deps.authenticate();
      limit.check();
      await uploadReplay(agent, matchUuid, newest, game, emulator.name, playerNum, countryCode, opponents, summary.duration, limit);
    })();
    try {
      await Promise.race([attempt, limit.expired]);
    } catch (e) {
      attempt.catch(() => {}); // abandoned; its own end has nothing more to say
      deps.toast.error(errorMessage(e, T.uploadFailed));
    } finally {
      limit.clear();
      if (currentMatchRecord === matchRecord) currentMatchRecord = emptyMatchRecord(deps.appVersion());
    }
  }

  return {
    /** The match record of the current match; the empty record between matches. */
    get currentMatchRecord(): AtprotoMatchRecord {
      return currentMatchRecord;
    },
    get knownMatches(): readonly AtprotoMatchRecord[] {
      return knownMatches;
    },
    takeFeedMatch,
    setClientVersion,
    writeMatchRecord,
    uploadReplay,
    uploadReplayAfterGame,
    validateReplayFile: (path: string, label: string) => validateReplayFile(path, label, deps.invoke),
    summarizeReplayOrZero: (path: string) => summarizeReplayOrZero(path, deps.invoke),
  };
}
