// The page's composition root: every object of the page, made once and in
// order, each handed what it needs when it is made. Where two objects need
// each other (the launcher and the relay session call the match flow, which
// calls them back), the earlier one is handed a function that reaches the
// later one; nothing is written into an object after it is made.
import { createMatchRecords } from '$lib/atproto/records';
import { createAtprotoIdentity, type AtprotoAgent, type AtprotoIdentityService } from '$lib/atproto/session';
import { invoke } from '$lib/bridge';
import { hosts } from '$lib/config/hosts';
import { createLauncher, type Launcher } from '$lib/emulators/launch';
import { createLobbyClient, type LobbyClientServices, type LobbySocketConstructor } from '$lib/lobby/client.svelte';
import FrameDelayDialog from '$lib/lobby/FrameDelayDialog.svelte';
import { createMatch, type Match } from '$lib/lobby/match.svelte';
import { createMatchSession } from '$lib/emulators/matchSession';
import { pageMatchDeps, type PageMatchDeps } from '$lib/lobby/pageMatch';
import { createRelaySession, type RelaySession } from '$lib/relay/relaySession';
import { createReplayBrowser, type ReplayBrowser, type ReplayBrowserServices } from '$lib/replays/pageReplays';
import type { PlaybackDeps } from '$lib/replays/playback';
import { createGameLibrary, type GameLibrary } from '$lib/roms/library.svelte';
import { createRomScanner, defaultRomScanServices } from '$lib/roms/scan';
import type { RomScan } from '$lib/roms/types';
import { httpFetch } from '$lib/services/http';
import { readSetting } from '$lib/frame/settingsKeys';
import { createLobbyPage, type LobbyPage } from './lobbyPage.svelte';
import { createPageLog, type PageLog } from '$lib/frame/log.svelte';
import type { PageServices } from './pageServices';
import { forgetGames } from '$lib/lobby/playerGames';
import { createServerProfile } from '$lib/frame/serverProfile';
import SettingsScreen from '$lib/settings/SettingsScreen.svelte';
import { createPageToasts, type PageToasts } from '$lib/frame/toast';
import { createAppVersion } from '$lib/frame/version.svelte';

export interface LobbyAppDeps {
  WebSocket: LobbySocketConstructor;
  /** Tests: the lobby client's toasts in place of the page's. */
  toast?: { error: (text: string) => unknown };
  flushSettings: () => Promise<void>;
  /** Tests: the page's ROM scan, in place of the scanner made here. */
  scanRoms?: () => Promise<RomScan>;
  /** Hands the lobby's received frames to a later task, to be handled together. */
  deferLobbyFrames?: (handle: () => void) => void;
  /** Tests: page services of their own in place of the ones made here. */
  services?: Partial<PageServices>;
  /** Tests: outside services of the relay session and the match flow. */
  match?: Partial<PageMatchDeps>;
  /** Tests: outside services of View Replay. */
  playback?: Partial<PlaybackDeps>;
  /** Tests: outside services of the replay browser. */
  replays?: Partial<ReplayBrowserServices>;
}

/**
 * What `LobbyPage` draws: the page's own state, the replay browser, and what
 * the settings screen and the log panel are handed.
 */
export interface LobbyApp {
  page: LobbyPage;
  replays: ReplayBrowser;
  library: GameLibrary;
  log: PageLog;
  launcher: Launcher;
  toasts: PageToasts;
  identity: AtprotoIdentityService;
}

export function createLobbyApp(deps: LobbyAppDeps): LobbyApp {
  // The page frame first: everything made below logs and shows toasts through these.
  const log = createPageLog();
  const toasts = createPageToasts();
  const version = createAppVersion();
  const serverProfile = createServerProfile((command) => invoke(command));
  const library = createGameLibrary();
  const romScanner = createRomScanner({
    ...defaultRomScanServices,
    warn: (text) => void toasts.warning(text),
    logError: log.logError,
  });
  const identity = createAtprotoIdentity({ logInfo: log.logInfo });

  // Made below; reached only through the functions handed to earlier objects.
  let relay: RelaySession;
  let match: Match;

  // The one match: the launcher, the relay session and the match flow (its watchdog) change it; the records read it.
  const matchSession = createMatchSession();
  const records = createMatchRecords({
    authenticate: () => matchDeps.authenticate() as Promise<AtprotoAgent>,
    matchSession,
    ownUuid: () => client.activePlayer.uuid,
    allPlayers: () => client.allPlayers,
    flycastRoms: () => library.flycastRoms,
    supermodelRoms: () => library.supermodelRoms,
    appVersion: () => version.value,
    toast: toasts,
    logInfo: log.logInfo,
  });

  const matchDeps: PageMatchDeps = {
    ...pageMatchDeps(records, { toast: toasts, log, authenticate: () => identity.authenticate() }),
    ...deps.match,
  };

  const client = createLobbyClient({
    WebSocket: deps.WebSocket,
    lobbyWsUrl: () => serverProfile.lobbyWsUrl(),
    readSetting,
    storage: localStorage,
    flushSettings: deps.flushSettings,
    toast: deps.toast ?? toasts,
    appendLog: log.appendLog,
    logLine: log.logInfo,
    forgetGames,
    defer: deps.deferLobbyFrames,
    allRoms: () => library.allRoms,
    unlistableDirs: () => library.unlistableDirs,
    ...lobbyHandlers(),
  });
  function lobbyHandlers(): Required<Pick<LobbyClientServices, keyof Match['lobbyHandlers']>> {
    const h = () => match.lobbyHandlers;
    return {
      onRequest: (msg) => h().onRequest(msg),
      onAccept: (msg) => h().onAccept(msg),
      onReject: (msg) => h().onReject(msg),
      onRevoke: (msg) => h().onRevoke(msg),
      onKey: (msg) => h().onKey(msg),
      onRemoveBefore: (msg) => h().onRemoveBefore(msg),
      opponentLeftCheck: (msg, reason) => h().opponentLeftCheck(msg, reason),
    };
  }

  const launcher = createLauncher(
    {
      activePlayer: () => client.activePlayer,
      allPlayers: () => client.allPlayers,
      setStatus: (status, game, opponent, matchUuid) => client.setStatus(status, game, opponent, matchUuid),
      clearOpponentLeftTimer: () => match.clearOpponentLeftTimer(),
      onGameClosed: (game, upload) => match.onGameClosed(game, upload),
      closeRelaySockets: () => relay.closeRelaySockets(),
      relayIp: () => relay.relayIp,
      relayPort: () => relay.relayPort,
      flycastRoms: () => library.flycastRoms,
      supermodelRoms: () => library.supermodelRoms,
      allRoms: () => library.allRoms,
      emulatorHost: () => serverProfile.emulatorHost(),
      toast: toasts,
      appendLog: log.appendLog,
      logInfo: log.logInfo,
      logError: log.logError,
    },
    matchSession,
  );

  relay = createRelaySession({
    udp: matchDeps.udp,
    timers: matchDeps.timers,
    appendLog: matchDeps.appendLog,
    toast: matchDeps.toast,
    readSetting: matchDeps.readSetting,
    activePlayer: () => client.activePlayer,
    setStatus: (status, game, opponent, matchUuid) => client.setStatus(status, game, opponent, matchUuid),
    statusBeforeGame: () => client.statusBeforeGame,
    // Once in-game, the watchdog hears of an opponent that left while the launch started.
    launchHost: async (...args) => {
      await launcher.launchHost(...args);
      match.matchLaunched();
    },
    launchJoin: async (...args) => {
      await launcher.launchJoin(...args);
      match.matchLaunched();
    },
    matchSession,
    relayPort: matchDeps.relayPort,
    token: matchDeps.token,
  });

  match = createMatch({
    ...matchDeps,
    lobby: client,
    relay,
    matchSession,
    flycastRoms: () => library.flycastRoms,
    supermodelRoms: () => library.supermodelRoms,
  });

  const replays = createReplayBrowser({
    launcher,
    library,
    ownStatus: () => client.activePlayer.status ?? '',
    knownMatches: records,
    origin: hosts.replayOrigin,
    fetch: httpFetch,
    timers: globalThis,
    feedUrl: hosts.liveFeedUrl,
    FeedSocket: globalThis.WebSocket,
    toast: toasts,
    logInfo: log.logInfo,
    logError: log.logError,
    appendLog: log.appendLog,
    ...deps.replays,
    playback: deps.playback,
  });

  const services: PageServices = {
    hostRelaySession: (host, port) => relay.hostRelaySession(host, port),
    relayPort: () => relay.relayPort,
    relayIp: () => relay.relayIp,
    closeRelaySockets: () => relay.closeRelaySockets(),
    relayUnlisten: () => relay.relayUnlisten(),
    get activeRequests() {
      return match.activeRequests;
    },
    get pendingRequests() {
      return match.pendingRequests;
    },
    sendChallengeMsg: (player, game, mode) => match.sendChallengeMsg(player, game, mode),
    sendRevokeMsg: (player) => match.sendRevokeMsg(player),
    sendAcceptMsg: (request) => match.sendAcceptMsg(request),
    sendRejectMsg: (request) => match.sendRejectMsg(request),
    clearOpponentLeftTimer: () => match.clearOpponentLeftTimer(),
    onGameClosed: (game, upload) => match.onGameClosed(game, upload),
    FrameDelayDialog,
    frameDelay: match.frameDelayDialog,
    setClientVersion: (version) => records.setClientVersion(version),
    loadReplayPage: (page, pageSize, timeLimitMs) => replays.service.loadReplayPage(page, pageSize, timeLimitMs),
    abortReplayPage: () => replays.service.cancelReplayPage(),
    nextReplayPage: () => replays.service.nextReplayPage(),
    prevReplayPage: () => replays.service.prevReplayPage(),
    startLiveFeed: (pageDestroyed) => replays.feed.openLiveFeed(pageDestroyed),
    ReplayTable: replays.ReplayTable,
    openReplayEvent: (event) => replays.openReplayEvent(event),
    listPlayerReplays: (player, game) => replays.listPlayerReplays(player, game),
    SettingsScreen,
    ...deps.services,
  };

  const page = createLobbyPage({
    services,
    client,
    launcher,
    library,
    version,
    serverProfile,
    scanRoms: deps.scanRoms ?? (() => romScanner.scanRoms()),
    log,
  });

  return { page, replays, library, log, launcher, toasts, identity };
}
