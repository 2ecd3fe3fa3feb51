// The lobby page's own state and its frame: the start-up sequence, the
// teardown, the keyboard and `onListReplays`. The lobby client, the launcher
// and the game library are handed in by the composition root; the relay
// session, the match flow, the records and the replay browser come in through
// `PageServices`. Runs on the page's single thread;
// the start-up is one asynchronous sequence started after the first draw.
import type { Launcher } from '$lib/emulators/launch';
import type { LobbyClient } from '$lib/lobby/client.svelte';
import { fillGameHashes, normaliseStoredGames } from '$lib/roms/games';
import type { GameLibrary } from '$lib/roms/library.svelte';
import type { RomScan } from '$lib/roms/types';
import { readSetting, SettingsKey } from '$lib/frame/settingsKeys';
import { errorText } from '$lib/frame/errors';
import type { LogLines } from '$lib/frame/log.svelte';
import { createKeyboardHandler } from './keyboard';
import type { FeedSubscription, PageServices } from './pageServices';
import { pageTexts } from './pageTexts';
import type { ServerProfileSelection } from '$lib/frame/serverProfile';
import type { AppVersion } from '$lib/frame/version.svelte';
import { checkForUpdates, updateState } from '$lib/frame/update.svelte';

export type LobbyTab = 'lobby' | 'replays';

export interface LobbyPageDeps {
  services: PageServices;
  client: LobbyClient;
  launcher: Launcher;
  library: GameLibrary;
  version: AppVersion;
  serverProfile: ServerProfileSelection;
  /** The page's ROM scan (the start-up's and the settings screen's). */
  scanRoms: () => Promise<RomScan>;
  /** The page's log: the start-up's failures and the update check's lines. */
  log: LogLines;
}

/** The page as `LobbyPage` draws it: its search and tab, what it hands on, and its life. */
export interface LobbyPage {
  searchTerm: string;
  activeTab: LobbyTab;
  services: PageServices;
  client: LobbyClient;
  scanRoms: () => Promise<RomScan>;
  version: AppVersion;
  /** "List Replays": the Replays tab, searching for the text and one blank. */
  onListReplays(text: string): void;
  openTest(game: string): Promise<void>;
  startUp(): Promise<void>;
  listenToKeyboard(target?: Window, doc?: Document): void;
  teardown(): void;
}

/**
 * Runs the callbacks in one later task of their own, by a message to
 * ourselves: unlike a timer it is not slowed down while the window is hidden,
 * so a match's lobby messages are not held back behind the emulator.
 */
export function createNextTask(): (fn: () => void) => void {
  let queued: (() => void)[] = [];
  const channel = new MessageChannel();
  channel.port1.onmessage = () => {
    const run = queued;
    queued = [];
    for (const fn of run) fn();
  };
  return (fn) => {
    if (queued.push(fn) === 1) channel.port2.postMessage(null);
  };
}

export const FIRST_REPLAY_PAGE = 1;
export const REPLAY_PAGE_SIZE = 50;
// The first replay page may not hold up the page for longer, however slowly
// the replay service answers.
export const FIRST_REPLAY_PAGE_TIME_LIMIT_MS = 15_000;

export function createLobbyPage(deps: LobbyPageDeps): LobbyPage {
  const s = deps.services;
  const { client, launcher, library } = deps;
  const state = $state({
    searchTerm: '',
    activeTab: 'lobby' as LobbyTab,
    pageDestroyed: false,
  });
  let jetstreamSubscription: FeedSubscription | null = null;
  let removeKeyboard: (() => void) | null = null;

  function report(prefix: string): (e: unknown) => void {
    return (e) => {
      console.error(prefix, e);
      deps.log.logError(`${prefix} ${errorText(e)}`);
    };
  }

  function onListReplays(text: string): void {
    state.activeTab = 'replays';
    state.searchTerm = `${String(text ?? '').trim()} `;
  }

  /** A launch failure reaches the Test menu; it is written to the log, nothing is shown. */
  function openTest(game: string): Promise<void> {
    return launcher.openTest(game).catch(report(pageTexts.testLaunchFailed));
  }

  // Steps awaited one after the other; a failing step ends the sequence there.
  async function runStartUp(): Promise<void> {
    await deps.serverProfile.load();
    await deps.version.load();
    s.setClientVersion(deps.version.value);

    await checkForUpdates(deps.log);
    // An update is being installed, or waits for a restart.
    if (updateState.status !== 'idle' && updateState.status !== 'error') return;
    if (state.pageDestroyed) return;

    // Started, not awaited: a slow replay service must not keep the player out
    // of the lobby. The live feed waits for it, so the page's list cannot
    // replace feed events merged before it.
    const firstReplayPage = s.loadReplayPage(FIRST_REPLAY_PAGE, REPLAY_PAGE_SIZE, FIRST_REPLAY_PAGE_TIME_LIMIT_MS);
    library.applyScan(await deps.scanRoms());

    // While a ROM folder cannot be listed, its games are kept unfiltered.
    const normalised = normaliseStoredGames(readSetting(SettingsKey.games), library.allRoms, library.unlistableDirs);
    if (normalised === null) {
      localStorage.setItem(SettingsKey.games, '');
      void client.clearPlayerUuid().catch(report(pageTexts.startupFailed));
      return;
    }
    const games = fillGameHashes(normalised, library.allRoms);
    localStorage.setItem(SettingsKey.games, JSON.stringify(games));
    if (state.pageDestroyed) return;

    if (readSetting(SettingsKey.uuid) !== '' && games.length > 0) {
      void client.startLobby().catch(report(pageTexts.lobbyStartFailed));
    }

    await firstReplayPage;
    if (state.pageDestroyed) return;
    const feed = await s.startLiveFeed(() => state.pageDestroyed);
    if (state.pageDestroyed) feed.close();
    else jetstreamSubscription = feed;
  }

  /** Once, after the first draw. Never rejects: a failure goes to the console and the log. */
  async function startUp(): Promise<void> {
    try {
      await runStartUp();
    } catch (e) {
      report(pageTexts.startupFailed)(e);
    }
  }

  /** The keyboard listener for the page's life; the teardown removes it. */
  function listenToKeyboard(target: Window = window, doc: Document = document): void {
    const handler = createKeyboardHandler(doc, {
      get: () => state.searchTerm,
      set: (text) => (state.searchTerm = text),
    });
    target.addEventListener('keydown', handler);
    removeKeyboard = () => target.removeEventListener('keydown', handler);
  }

  function teardown(): void {
    state.pageDestroyed = true;
    s.clearOpponentLeftTimer();
    // Handlers detached first, so no lost-connection toast follows the close.
    client.closeForTeardown();
    s.relayUnlisten?.();
    jetstreamSubscription?.close();
    jetstreamSubscription = null;
    s.abortReplayPage();
    removeKeyboard?.();
    removeKeyboard = null;
  }

  return {
    get searchTerm() {
      return state.searchTerm;
    },
    set searchTerm(v: string) {
      state.searchTerm = v;
    },
    get activeTab() {
      return state.activeTab;
    },
    set activeTab(v: LobbyTab) {
      state.activeTab = v;
    },
    services: s,
    scanRoms: deps.scanRoms,
    version: deps.version,
    client,
    onListReplays,
    openTest,
    startUp,
    listenToKeyboard,
    teardown,
  };
}
