// The replay upload after a game: the replay the emulator wrote during the
// match goes up as a blob, and its replay record into the player's own
// repository, within a time limit that grows with the file. Key order is part
// of the record (see records.ts).
//
// Runs on the page's single thread; the match's state is read before the
// first wait, so the game-end clean-up may clear it while the upload runs.
import { invoke as bridgeInvoke } from '$lib/bridge';
import { emulatorForGame, supermodelEmulator } from '$lib/emulators/definitions';
import { SettingsKey } from '$lib/frame/settingsKeys';
import { errorMessage } from '$lib/frame/errors';
import type { AtprotoMatchRecord, MatchRecordsDeps } from './records';
import type { AtprotoAgent } from './session';
import { recordTexts as T } from './recordTexts';

export const replayCollection = 'app.mirel.lobby.replay';

/** Replays shorter than this many frames (60 s at 60 frames a second) are not uploaded. */
export const minUploadFrames = 3600;
/** An upload after a game is abandoned after this many ms, plus uploadMsPerChunk for each started uploadChunkBytes of the replay file. */
export const uploadBaseMs = 60_000;
export const uploadMsPerChunk = 1_000;
export const uploadChunkBytes = 64 * 1024;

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

/** What `summarize_replay` answers. */
export interface ReplaySummary {
  score: [number, number];
  duration: number; // frames
}

/** An opponent of a replay record before its number is set (copied from the match record). */
export type ReplayOpponent = Omit<AtprotoReplayRecord['opponents'][number], 'playerNum'>;

type Invoke = (name: string, args: Record<string, unknown>) => Promise<unknown>;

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

export const otherPlayerNum = (playerNum: number) => (playerNum === 1 ? 2 : 1);

/** The time limit of one upload, as `uploadReplay` reports to it. */
export interface UploadLimit {
  /** The replay's size is known: the limit grows by its share. */
  sized(bytes: number): void;
  /** Fails once the limit has passed. */
  check(): void;
}

/** The current match's record, as the upload reads it and ends it. */
export interface CurrentMatchRecord {
  /** The match record of the current match; the empty record between matches. */
  readonly currentMatchRecord: AtprotoMatchRecord;
  /** Back to the empty record, unless a later match's record has taken the place of `record`. */
  endMatchRecord(record: AtprotoMatchRecord): void;
}

export interface ReplayUpload {
  /**
   * After a game: uploads the replay the emulator wrote during the match. The
   * game-closed handling does not wait for it: everything it needs (match id,
   * player number, its match record) is read before the first wait, so the
   * clean-up may clear the match state at once. Never rejects; every failure,
   * the time limit included, is one error toast. Past the first gate its own
   * match record is set back to the empty one, never a later match's.
   */
  uploadReplayAfterGame(game: string, upload: boolean): Promise<void>;
}

export function createReplayUpload(deps: MatchRecordsDeps, records: CurrentMatchRecord): ReplayUpload {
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
    const created = await agent.com.atproto.repo.createRecord({
      repo: did,
      collection: replayCollection,
      record: { ...record },
    });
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

  async function uploadReplayAfterGame(game: string, upload: boolean): Promise<void> {
    if (!upload || deps.readSetting(SettingsKey.loginMethod) !== 'atmosphere') return;
    const matchUuid = deps.matchSession.currentMatchUuid;
    const playerNum = deps.matchSession.isPlayerOne ? 1 : 2;
    const ownUuid = deps.ownUuid();
    const matchRecord = records.currentMatchRecord;
    const limit = uploadLimit();
    const attempt = (async () => {
      const emulator = emulatorForGame(game, deps.flycastRoms(), deps.supermodelRoms());
      const supermodel = emulator.name === supermodelEmulator.name;
      const noted =
        deps.readSetting(supermodel ? SettingsKey.latestSupermodelReplay : SettingsKey.latestFlycastReplay) ?? '';
      const newest = String((await deps.invoke(`get_latest_${emulator.name}_replay`, { gameName: game })) ?? '');
      const opponent = matchRecord.players.find((p) => p.uuid !== ownUuid);
      const opponents: ReplayOpponent[] = opponent
        ? [
            {
              did: opponent.did,
              displayName: opponent.displayName,
              emailSha: opponent.emailSha,
              countryCode: opponent.countryCode,
            },
          ]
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
      await uploadReplay(
        agent,
        matchUuid,
        newest,
        game,
        emulator.name,
        playerNum,
        countryCode,
        opponents,
        summary.duration,
        limit,
      );
    })();
    try {
      await Promise.race([attempt, limit.expired]);
    } catch (e) {
      attempt.catch(() => {}); // abandoned; its own end has nothing more to say
      deps.toast.error(errorMessage(e, T.uploadFailed));
    } finally {
      limit.clear();
      records.endMatchRecord(matchRecord);
    }
  }

  return { uploadReplayAfterGame };
}
