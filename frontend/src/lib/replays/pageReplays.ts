// The replay table, View Replay and List Replays as the page takes them.
// View Replay goes through the page's launcher and reads its ROM lists.
import { validateReplayFile } from '$lib/atproto/records';
import type { Launcher } from '$lib/emulators/launch';
import type { Player } from '$lib/lobby/types';
import type { GameLibrary } from '$lib/roms/library.svelte';
import { createPlayback, type Playback, type PlaybackDeps } from './playback';
import ReplayTable from './ReplayTable.svelte';
import { listPlayerReplays } from './replayService';
import type { ReplayEvent } from './state.svelte';

export interface ReplayBrowserParts {
  launcher: Pick<Launcher, 'openReplay'>;
  library: GameLibrary;
  ownStatus(): string;
}

export interface ReplayBrowser {
  playback: Playback;
  ReplayTable: typeof ReplayTable;
  openReplayEvent(event: ReplayEvent): unknown;
  listPlayerReplays(player: Player, game?: string): Promise<unknown>;
}

export function createReplayBrowser(parts: ReplayBrowserParts, overrides: Partial<PlaybackDeps> = {}): ReplayBrowser {
  const { launcher, library } = parts;
  const playback = createPlayback(
    {
      openReplay: (game, path) => launcher.openReplay(game, path),
      ownStatus: parts.ownStatus,
      validateReplayFile: (path, label) => validateReplayFile(path, label),
      allRoms: () => library.allRoms,
      flycastRoms: () => library.flycastRoms,
      supermodelRoms: () => library.supermodelRoms,
    },
    overrides,
  );
  return {
    playback,
    ReplayTable,
    openReplayEvent: (event) => playback.openReplayEvent(event),
    listPlayerReplays: (player, game) => listPlayerReplays(player, game),
  };
}
