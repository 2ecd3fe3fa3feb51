// View Replay: the replay's blob from the replay service (page -> replay
// service, GET) into the `viewed` sub-folder of the emulator's replay folder,
// checked by the backend's replay parser, then played by the launcher. The
// sub-folder keeps viewed replays apart from the files a match records, which
// the newest-replay look-up before an upload reads.
//
// Game names, player names and dates come from other players: they reach a
// folder path only as the label of a local ROM, and a file name only as
// [A-Za-z0-9._-].
import { invoke as bridgeInvoke } from '$lib/bridge';
import { LaunchError } from '$lib/emulators/launch';
import { BodyLimitError, type FetchResponse } from '$lib/services/http';
import { remove, writeFile } from '$lib/services/fs';
import { join } from '$lib/services/path';
import { errorMessage } from '$lib/frame/errors';
import type { RomEntry } from '$lib/roms/types';
import { canViewReplay, replayBlocked } from './replayCells';
import type { ReplayFetch } from './replayService';
import type { ReplayEvent, ReplayProfile } from './state.svelte';
import { REPLAY_BLOB_LIMIT, replayTexts as T } from './texts';

type Invoke = <R = unknown>(name: string, args?: Record<string, unknown>) => Promise<R>;

export interface PlaybackToast {
  info(text: string, options?: { duration: number }): string | number;
  error(text: string): unknown;
  dismiss(id: string | number): unknown;
}

export interface PlaybackDeps {
  /** The launcher's replay start (game label, replay path). */
  openReplay(game: string, path: string): Promise<void>;
  /** The own lobby status now. */
  ownStatus(): string;
  /** `validate_replay` with a failure "<label> is not valid: <reason>". */
  validateReplayFile(path: string, label: string): Promise<void>;
  allRoms(): readonly RomEntry[];
  flycastRoms(): readonly RomEntry[];
  supermodelRoms(): readonly RomEntry[];
  /** The replay service's origin and its profiles. */
  fetch: ReplayFetch;
  origin(): string;
  fetchProfile(did: string): Promise<ReplayProfile>;
  // Defaults: the page's bridge and services.
  invoke: Invoke;
  join(...paths: string[]): Promise<string>;
  writeFile(path: string, data: Uint8Array): Promise<void>;
  remove(path: string): Promise<void>;
  toast: PlaybackToast;
  logInfo(text: string): void;
  /** A log-panel line. */
  appendLog(text: string): void;
}

export type PlaybackRequired = Omit<PlaybackDeps, 'invoke' | 'join' | 'writeFile' | 'remove'>;

export const VIEWED_FOLDER = 'viewed';
export const FILE_NAME_PART_LIMIT = 60;

/** Blanks become `_`, then everything outside `!`..`~` goes. */
export function cleanNamePart(text: string): string {
  return text.replaceAll(' ', '_').replace(/[^\x21-\x7e]/g, '');
}

/** A cleaned part reduced to [A-Za-z0-9._-] and cut to 60 characters. */
export function safeNamePart(cleaned: string): string {
  return cleaned.replace(/[^A-Za-z0-9._-]/g, '').slice(0, FILE_NAME_PART_LIMIT);
}

export function replayFileName(
  gameName: string,
  createdAt: string,
  player1: string,
  player2: string,
  emulator: string,
): string {
  const part = (t: string) => safeNamePart(cleanNamePart(t));
  const date = safeNamePart(cleanNamePart(createdAt).replaceAll(':', '_'));
  const ext = emulator === 'supermodel' ? '.supr' : '.flyr';
  return `${part(gameName)}__${date}__${part(player1)}__${part(player2)}__${ext}`;
}

/** One plain folder name: not empty, not `.` or `..`, no separator and no NUL. */
export function isPlainFolderName(name: string): boolean {
  return name !== '' && name !== '.' && name !== '..' && !/[/\\\0]/.test(name);
}

function contentLength(res: FetchResponse): number | undefined {
  const v = res.header('content-length');
  if (v === undefined || !/^\s*\d+\s*$/.test(v)) return undefined;
  return Number(v);
}

/** View Replay, as the replay table's button calls it. */
export interface Playback {
  /** Never rejects: a failure ends in one error toast. */
  openReplayEvent(event: ReplayEvent): Promise<void>;
}

export function createPlayback(required: PlaybackRequired, overrides: Partial<PlaybackDeps> = {}): Playback {
  const deps: PlaybackDeps = {
    invoke: bridgeInvoke,
    join,
    writeFile,
    remove,
    ...required,
    ...overrides,
  };

  async function displayNameOf(did: string): Promise<string> {
    return (await deps.fetchProfile(did)).displayName || did;
  }

  async function downloadReplayForViewing(event: ReplayEvent): Promise<string> {
    const { emulator, gameName, createdAt, playerNum, blobCid } = event.commit.record;
    const opponents = event.commit.record.opponents ?? [];
    const uploader = event.did;

    // The game name becomes a folder: only the plain label of a local ROM
    // whose emulator is the record's.
    if (
      !isPlainFolderName(gameName) ||
      !canViewReplay(event, deps.allRoms(), deps.flycastRoms(), deps.supermodelRoms())
    ) {
      throw new Error(T.openFailed);
    }

    const uploaderName = await displayNameOf(uploader);
    async function nameOf(n: number): Promise<string> {
      if (n === playerNum) return uploaderName;
      const o = opponents.find((p) => p.playerNum === n);
      if (!o) return '';
      if (o.displayName) return o.displayName;
      if (o.did) return displayNameOf(o.did);
      return '';
    }
    const player1 = await nameOf(1);
    const player2 = await nameOf(2);
    const fileName = replayFileName(gameName, createdAt, player1, player2, emulator);

    const folder =
      emulator === 'supermodel'
        ? await deps.join(await deps.invoke<string>('get_supermodel_replays_path'), VIEWED_FOLDER)
        : await deps.join(await deps.invoke<string>('get_flycast_replays_path'), gameName, VIEWED_FOLDER);
    await deps.invoke('ensure_directory', { path: folder });

    if (!blobCid) throw new Error(T.missingBlobCid);

    const url = `${deps.origin()}/api/blobs/${encodeURIComponent(uploader)}/${encodeURIComponent(blobCid)}`;
    const res = await deps.fetch(url, { method: 'GET' });
    if (!res.ok) {
      void res.cancel().catch(() => {});
      throw new Error(T.blobDownloadFailed(res.status, res.statusText));
    }
    const announced = contentLength(res);
    if (announced !== undefined && announced > REPLAY_BLOB_LIMIT) {
      void res.cancel().catch(() => {});
      throw new Error(T.blobTooLarge);
    }
    let bytes: Uint8Array;
    try {
      bytes = await res.bytes({ limit: REPLAY_BLOB_LIMIT });
    } catch (e) {
      if (e instanceof BodyLimitError) throw new Error(T.blobTooLarge);
      throw e;
    }

    const path = await deps.join(folder, fileName);
    await deps.writeFile(path, bytes);
    try {
      await deps.validateReplayFile(path, T.downloadedReplayLabel);
    } catch (e) {
      await deps.remove(path).catch(() => {});
      throw e;
    }
    return path;
  }

  async function openReplayEvent(event: ReplayEvent): Promise<void> {
    if (replayBlocked(deps.ownStatus())) {
      deps.toast.info(T.duringMatch);
      deps.appendLog(T.duringMatch);
      return;
    }
    const loading = deps.toast.info(T.loadingReplay, { duration: Infinity });
    try {
      const path = await downloadReplayForViewing(event);
      const game = event.commit.record.gameName;
      deps.logInfo(T.openReplayLog(game));
      await deps.openReplay(game, path);
    } catch (e) {
      // A start that could not happen has been told by the launcher.
      if (!(e instanceof LaunchError)) deps.toast.error(errorMessage(e, T.openFailed));
    } finally {
      deps.toast.dismiss(loading);
    }
  }

  return { openReplayEvent };
}
