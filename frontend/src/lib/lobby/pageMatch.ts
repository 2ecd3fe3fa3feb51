// The relay session and the match flow as the lobby page takes them: the
// page's services with their relay and match members filled in. The two are
// made when the page hands over its lobby client and launcher
// (`attachLobby`, once, while the page is created); before that every
// member answers as its stand-in does.
import { authenticate as atprotoAuthenticate } from '$lib/atproto/session';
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

/** Builds the record without posting it; the match records replace it. */
export const standInWriteMatchRecord: MatchDeps['writeMatchRecord'] = async (_game, _opp, _num, _players, _agent, matchUuid) => ({
  matchUuid: matchUuid ?? uuidV7(),
});

/** Uploads nothing; the replay upload after a game replaces it. */
export const standInUploadReplayAfterGame: MatchDeps['uploadReplayAfterGame'] = async () => {};

export type PageMatchDeps = Omit<MatchDeps, 'lobby' | 'lobbyHandOffs' | 'relay' | 'launchContext' | 'flycastRoms' | 'supermodelRoms'> &
  Pick<RelaySessionDeps, 'udp'> &
  Partial<Pick<RelaySessionDeps, 'relayPort' | 'token'>>;

function pageDeps(): PageMatchDeps {
  return {
    udp: udpService,
    matchState,
    readSetting: (key) => readSetting(key as never),
    toast,
    appendLog,
    logInfo,
    desktopNotification,
    authenticate: atprotoAuthenticate,
    writeMatchRecord: standInWriteMatchRecord,
    uploadReplayAfterGame: standInUploadReplayAfterGame,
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
}

/**
 * Puts the relay and match members into `services` (its other members stay
 * its own) and answers the same object.
 */
export function installMatchFlow(services: PageServices, overrides: Partial<PageMatchDeps> = {}): PageMatchServices {
  const base = { hostRelaySession: services.hostRelaySession };
  let relay: RelaySession | null = null;
  let match: Match | null = null;
  const none: never[] = [];

  function attachLobby(parts: LobbyParts): void {
    const deps = { ...pageDeps(), ...overrides };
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
      launchHost: (...args) => launcher.launchHost(...args),
      launchJoin: (...args) => launcher.launchJoin(...args),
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
  };
  const getters: Record<string, () => unknown> = {
    match: () => match,
    relay: () => relay,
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
