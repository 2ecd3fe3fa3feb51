// The relay session and the match flow as the lobby page takes them: the
// page's services with their relay and match members filled in. The two are
// made when the page hands over its lobby client and launcher
// (`attachLobby`, once, while the page is created); before that every
// member answers as its stand-in does. The match records live from the page's
// creation on and read the lobby's players once it is attached.
import { createMatchRecords, type MatchRecords } from '$lib/atproto/records';
import { authenticate as atprotoAuthenticate, type AtprotoAgent } from '$lib/atproto/session';
import { invoke } from '$lib/bridge';
import { createRelaySession, defaultRelayPort, type RelaySession, type RelaySessionDeps } from '$lib/relay/relaySession';
import { desktopNotification } from '$lib/services/notification';
import { udpService } from '$lib/services/udp';
import { readSetting } from '$lib/settings/keys';
import { uuidV7 } from '$lib/shell/ids';
import { appendLog, logInfo } from '$lib/shell/log.svelte';
import type { LobbyParts, PageServices } from '$lib/shell/pageServices';
import { toast } from '$lib/shell/toast';
import FrameDelayDialog from './FrameDelayDialog.svelte';
import { createMatch, type IncomingRequest, type Match, type MatchDeps } from './match.svelte';
import { matchState } from './matchState';

export type PageMatchDeps = Omit<MatchDeps, 'lobby' | 'lobbyHandOffs' | 'relay' | 'launchContext' | 'flycastRoms' | 'supermodelRoms'> &
  Pick<RelaySessionDeps, 'udp'> &
  Partial<Pick<RelaySessionDeps, 'relayPort' | 'token'>>;

function pageDeps(records: MatchRecords): PageMatchDeps {
  return {
    udp: udpService,
    matchState,
    readSetting: (key) => readSetting(key as never),
    toast,
    appendLog,
    logInfo,
    desktopNotification,
    authenticate: atprotoAuthenticate,
    // The agent is the one `authenticate` gave.
    writeMatchRecord: (game, opponent, num, players, agent, matchUuid) =>
      records.writeMatchRecord(game, opponent, num, players, agent as AtprotoAgent | null, matchUuid),
    uploadReplayAfterGame: (game, upload) => records.uploadReplayAfterGame(game, upload),
    invoke: (command, args) => invoke(command, args),
    timers: {
      setTimeout: (fn, ms) => setTimeout(fn, ms),
      clearTimeout: (h) => clearTimeout(h as ReturnType<typeof setTimeout>),
    },
    uuidV7,
  };
}

export interface PageMatchServices extends PageServices {
  readonly match: Match | null;
  readonly relay: RelaySession | null;
  readonly records: MatchRecords;
}

/**
 * Puts the relay and match members into `services` (its other members stay
 * its own) and answers the same object.
 */
export function installMatchFlow(services: PageServices, overrides: Partial<PageMatchDeps> = {}): PageMatchServices {
  const base = { hostRelaySession: services.hostRelaySession };
  let relay: RelaySession | null = null;
  let match: Match | null = null;
  let lobbyParts: LobbyParts | null = null;
  const none: never[] = [];
  const records = createMatchRecords({
    authenticate: () => (overrides.authenticate ?? atprotoAuthenticate)() as Promise<AtprotoAgent>,
    matchState: overrides.matchState ?? matchState,
    ownUuid: () => lobbyParts?.client.activePlayer.uuid ?? '',
    allPlayers: () => lobbyParts?.client.allPlayers ?? none,
    flycastRoms: () => lobbyParts?.flycastRoms() ?? none,
    supermodelRoms: () => lobbyParts?.supermodelRoms() ?? none,
  });

  function attachLobby(parts: LobbyParts): void {
    lobbyParts = parts;
    const deps = { ...pageDeps(records), ...overrides };
    const { client, launcher } = parts;
    relay = createRelaySession({
      udp: deps.udp,
      timers: deps.timers,
      appendLog: deps.appendLog,
      toast: deps.toast,
      readSetting: deps.readSetting,
      activePlayer: () => client.activePlayer,
      setStatus: (status, game, opponent, matchUuid) => client.setStatus(status, game, opponent, matchUuid),
      statusBeforeGame: () => client.statusBeforeGame,
      // Once in-game, the watchdog hears of an opponent that left while the launch started.
      launchHost: async (...args) => {
        await launcher.launchHost(...args);
        match?.matchLaunched();
      },
      launchJoin: async (...args) => {
        await launcher.launchJoin(...args);
        match?.matchLaunched();
      },
      matchState: deps.matchState,
      relayPort: deps.relayPort,
      token: deps.token,
    });
    match = createMatch({
      ...deps,
      lobby: client,
      lobbyHandOffs: parts.handOffs,
      relay,
      flycastRoms: parts.flycastRoms,
      supermodelRoms: parts.supermodelRoms,
    });
  }

  const members: Partial<PageMatchServices> = {
    attachLobby,
    hostRelaySession: (host, port) => (relay ? relay.hostRelaySession(host, port) : base.hostRelaySession(host, port)),
    relayPort: () => relay?.relayPort ?? defaultRelayPort(),
    relayIp: () => relay?.relayIp ?? '',
    closeRelaySockets: () => relay?.closeRelaySockets() ?? Promise.resolve(),
    sendChallengeMsg: (player, game, mode) => match?.sendChallengeMsg(player, game, mode),
    sendRevokeMsg: (player) => match?.sendRevokeMsg(player),
    sendAcceptMsg: (request) => match?.sendAcceptMsg(request as IncomingRequest),
    sendRejectMsg: (request) => match?.sendRejectMsg(request as IncomingRequest),
    clearOpponentLeftTimer: () => match?.clearOpponentLeftTimer(),
    onGameClosed: (game, upload) => match?.onGameClosed(game, upload),
    FrameDelayDialog,
    setClientVersion: (version) => records.setClientVersion(version),
  };
  const getters: Record<string, () => unknown> = {
    match: () => match,
    relay: () => relay,
    records: () => records,
    relayUnlisten: () => {
      const r = relay;
      return r ? () => r.relayUnlisten() : null;
    },
    activeRequests: () => match?.activeRequests ?? none,
    pendingRequests: () => match?.pendingRequests ?? none,
    frameDelay: () => match,
  };
  for (const [name, value] of Object.entries(members)) {
    Object.defineProperty(services, name, { value, writable: true, configurable: true, enumerable: true });
  }
  for (const [name, get] of Object.entries(getters)) {
    Object.defineProperty(services, name, { get, configurable: true, enumerable: true });
  }
  return services as PageMatchServices;
}
