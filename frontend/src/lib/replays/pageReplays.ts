// The replay browser of the page: its state (the replay list, the profiles,
// the paging), the replay service client and the live feed that write it,
// the replay table, View Replay and List Replays. View Replay goes through the
// page's launcher and reads its ROM lists.
import type { KnownMatches } from '$lib/atproto/records';
import { validateReplayFile } from '$lib/atproto/replayUpload';
import type { Launcher } from '$lib/emulators/launch';
import type { Player } from '$lib/model/player';
import type { Timers } from '$lib/frame/timers';
import type { GameLibrary } from '$lib/roms/library.svelte';
import type { FeedSocketConstructor } from './jetstream';
import { createLiveFeed, type LiveFeed } from './liveFeed';
import { filterReplayEvents } from './merge';
import { createPlayback, type Playback, type PlaybackDeps, type PlaybackToast } from './playback';
import ReplayTable from './ReplayTable.svelte';
import { createReplayService, type ReplayFetch, type ReplayService } from './replayService';
import { createReplayState, type ReplayEvent, type ReplayState } from './state.svelte';

/** What the browser takes from outside the page: servers, clock, log and toasts. */
export interface ReplayBrowserServices {
  /** The replay service: scheme, host and port; no path. */
  origin: string;
  fetch: ReplayFetch;
  timers: Timers;
  /** The live feed's subscribe endpoint and the WebSocket it connects with. */
  feedUrl: string;
  FeedSocket?: FeedSocketConstructor;
  toast: PlaybackToast;
  logInfo(text: string): void;
  logError(text: string): void;
  /** A log-panel line. */
  appendLog(text: string): void;
}

export interface ReplayBrowserDeps extends ReplayBrowserServices {
  launcher: Pick<Launcher, 'openReplay'>;
  library: GameLibrary;
  ownStatus(): string;
  /** Where the live feed's match records go, and what completes its replay records. */
  knownMatches: KnownMatches;
  /** Tests: outside services of View Replay. */
  playback?: Partial<PlaybackDeps>;
}

export interface ReplayBrowser {
  /** What the page draws; written only by the service and the feed. */
  readonly state: Readonly<ReplayState>;
  service: ReplayService;
  feed: LiveFeed;
  playback: Playback;
  ReplayTable: typeof ReplayTable;
  /** The replay list narrowed by the page's search text. */
  activeReplayEvents(searchTerm: string): ReplayEvent[];
  openReplayEvent(event: ReplayEvent): Promise<void>;
  listPlayerReplays(player: Player, game?: string): Promise<void>;
}

export function createReplayBrowser(deps: ReplayBrowserDeps): ReplayBrowser {
  const { launcher, library } = deps;
  const state = createReplayState();
  const service = createReplayService(
    { origin: deps.origin, fetch: deps.fetch, timers: deps.timers, toast: deps.toast },
    state,
  );
  const feed = createLiveFeed({
    state,
    knownMatches: deps.knownMatches,
    loadProfile: service.loadProfile,
    logError: deps.logError,
    url: deps.feedUrl,
    WebSocket: deps.FeedSocket,
  });
  const playback = createPlayback(
    {
      openReplay: (game, path) => launcher.openReplay(game, path),
      ownStatus: deps.ownStatus,
      validateReplayFile: (path, label) => validateReplayFile(path, label),
      allRoms: () => library.allRoms,
      flycastRoms: () => library.flycastRoms,
      supermodelRoms: () => library.supermodelRoms,
      fetch: deps.fetch,
      origin: () => deps.origin,
      fetchProfile: service.fetchProfile,
      toast: deps.toast,
      logInfo: deps.logInfo,
      appendLog: deps.appendLog,
    },
    deps.playback,
  );
  return {
    state,
    service,
    feed,
    playback,
    ReplayTable,
    activeReplayEvents: (searchTerm) => filterReplayEvents(state.replayEvents, searchTerm),
    openReplayEvent: (event) => playback.openReplayEvent(event),
    listPlayerReplays: (player, game) => service.listPlayerReplays(player, game),
  };
}
