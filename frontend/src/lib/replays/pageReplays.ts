// The replay table, View Replay and List Replays plugged into the page's
// services. View Replay needs the page's launcher and ROM lists, which arrive
// with `attachLobby`; the match flow's own attachLobby still runs first.
import type { Component } from 'svelte';
import { validateReplayFile } from '$lib/atproto/records';
import type { LobbyParts, PageServices, ReplayTableProps } from '$lib/shell/pageServices';
import { createPlayback, type PlaybackDeps, type PlaybackRequired } from './playback';
import ReplayTable from './ReplayTable.svelte';
import { listPlayerReplays } from './replayService';
import type { ReplayEvent } from './state.svelte';
import { replayTexts } from './texts';

export function installReplayBrowser(services: PageServices, overrides: Partial<PlaybackDeps> = {}) {
  let parts: LobbyParts | null = null;
  const previous = services.attachLobby;
  const none: never[] = [];

  const required: PlaybackRequired = {
    openReplay: (game, path) =>
      parts ? parts.launcher.openReplay(game, path) : Promise.reject(new Error(replayTexts.openFailed)),
    ownStatus: () => parts?.client.activePlayer.status ?? '',
    validateReplayFile: (path, label) => validateReplayFile(path, label),
    allRoms: () => parts?.allRoms() ?? none,
    flycastRoms: () => parts?.flycastRoms() ?? none,
    supermodelRoms: () => parts?.supermodelRoms() ?? none,
  };
  const playback = createPlayback(required, overrides);

  const members: Partial<PageServices> = {
    attachLobby(p: LobbyParts) {
      parts = p;
      previous?.call(services, p);
    },
    ReplayTable: ReplayTable as unknown as Component<ReplayTableProps, {}, 'searchTerm'>,
    openReplayEvent: (event) => playback.openReplayEvent(event as ReplayEvent),
    listPlayerReplays: (player, game) => listPlayerReplays(player, game),
  };
  for (const [name, value] of Object.entries(members)) {
    Object.defineProperty(services, name, { value, writable: true, configurable: true, enumerable: true });
  }
  return playback;
}
