// The lobby client: keeps the own player present in the lobby over one
// WebSocket, mirrors the player list and statuses, and hands the challenge
// and key messages to the match flow. Every outside service is injected, so
// two clients can run in one process against a fake lobby server. Runs on the
// page's single thread; it never reconnects by itself.
import type { RomEntry } from '$lib/roms/types';
import { normaliseStoredGames } from '$lib/roms/games';
import { SettingsKey, type SettingsKeyName } from '$lib/frame/settingsKeys';
import {
  createLobbyConnections,
  SOCKET_OPEN,
  type LobbyConnection,
  type LobbySocketConstructor,
} from './lobbyConnection';
import { createLobbyMessageHandler, type LobbyHandOffs } from './lobbyFrames';
import { playerMessage, statusMessage, type OutgoingMessage } from './messages';
import { lobbyTexts } from './texts';
import { newPlayer, type Player } from '$lib/model/player';
import { createPlayerIndex } from './playerIndex.svelte';

export type { LobbySocket, LobbySocketConstructor } from './lobbyConnection';
export { MAX_LOBBY_FRAME } from './lobbyFrames';

export interface LobbyClientServices extends LobbyHandOffs {
  WebSocket: LobbySocketConstructor;
  lobbyWsUrl: () => string;
  readSetting: (key: SettingsKeyName) => string;
  storage: Pick<Storage, 'setItem' | 'removeItem'>;
  flushSettings: () => Promise<void>;
  toast: { error: (text: string) => unknown };
  appendLog: (text: string) => void;
  /** The page's scan lists, read when the lobby starts. */
  allRoms: () => readonly RomEntry[];
  unlistableDirs: () => readonly string[];
  /**
   * Runs `handle` soon, in a later task. Given, the frames that arrive in the
   * meantime are handled together, in arrival order, and the page draws them
   * once (a lobby's burst of a thousand players or statuses); without it each
   * frame is handled as it arrives.
   */
  defer?: (handle: () => void) => void;
}

function dropFlushFailure(e: unknown): void {
  console.error('settings flush failed:', e);
}

/** What the page, the match flow and the launcher use of the lobby client. */
export interface LobbyClient {
  /** The own player, loaded from the settings at each start. */
  readonly activePlayer: Player;
  /** Every listed player in arrival order; a new list whenever players join or leave. */
  readonly allPlayers: Player[];
  /** The own player was announced on the current connection (the page shows the lobby). */
  readonly lobbyJoined: boolean;
  /** The own status before the last game began. */
  readonly statusBeforeGame: string;
  /** Loads the own player and joins the lobby; resolves once the player is loaded. */
  startLobby(): Promise<void>;
  /** Changes the own status, sent with the other three values (each empty when not given). */
  setStatus(status: string, game_name?: string, opponent_uuid?: string, match_uuid?: string): void;
  sendAwayMsg(): void;
  sendActiveMsg(): void;
  /** Leaves the lobby; its steps start one after the other without waiting. Settles when all have ended. */
  logOut(): Promise<void>;
  /** Forgets the player id, in the settings and in the own player. */
  clearPlayerUuid(): Promise<void>;
  /** Sends the message as JSON text on the current connection; false (nothing sent) unless it is open. */
  send(message: OutgoingMessage): boolean;
  /** For the page's teardown: nothing of the client runs for the connection afterwards. */
  closeForTeardown(): void;
}

export function createLobbyClient(services: LobbyClientServices): LobbyClient {
  const activePlayer: Player = $state(newPlayer());
  const players = createPlayerIndex();
  const lobbyMessages = createLobbyMessageHandler(players, services);
  let lobbyJoined = $state(false);
  let statusBeforeGame = $state('active');
  const connections = createLobbyConnections(
    services.WebSocket,
    {
      onOpen: () => announcePlayer(),
      readFrame: lobbyMessages.read,
      onMessage: lobbyMessages.apply,
      holdArrivals: players.holdArrivals,
      releaseArrivals: players.releaseArrivals,
      onError: () => reportConnectFailure(),
      onClose: (errored) => {
        players.emptyPlayers();
        if (errored) return;
        if (lobbyJoined) onLobbyConnectionLost();
        // Closed before the announcement without an error event: the player
        // would stay loaded but never announced, with neither screen drawn.
        else if (activePlayer.uuid !== '') reportConnectFailure();
      },
    },
    services,
  );
  const send = connections.send;

  const setSetting = (key: SettingsKeyName, value: string) => services.storage.setItem(key, value);

  function loadActivePlayer(): void {
    const read = services.readSetting;
    activePlayer.uuid = read(SettingsKey.uuid);
    activePlayer.player_name = read(SettingsKey.playerName);
    activePlayer.games = read(SettingsKey.games);
    activePlayer.game_name = read(SettingsKey.gameName);
    activePlayer.server = read(SettingsKey.server);
    activePlayer.port = read(SettingsKey.port);
    activePlayer.email_sha = read(SettingsKey.emailSha);
    const method = read(SettingsKey.loginMethod);
    if (method === 'atmosphere') {
      activePlayer.did = read(SettingsKey.did);
      activePlayer.identifier = read(SettingsKey.identifier);
      activePlayer.avatar = read(SettingsKey.avatar);
    } else if (method === 'gravatar') {
      activePlayer.did = '';
      activePlayer.identifier = '';
      activePlayer.avatar = '';
    }
    activePlayer.status = 'active';
    // A connection lost during a match left the opponent here: never announced again.
    activePlayer.opponent_uuid = '';
    activePlayer.cxn_method = 'relay';
  }

  // The stored game list made to match the scanned ROMs; a list that cannot
  // be read is stored as an empty one.
  function normaliseStoredGamesSetting(): void {
    const roms = services.allRoms();
    if (roms.length === 0) return;
    const games = normaliseStoredGames(services.readSetting(SettingsKey.games), roms, services.unlistableDirs());
    setSetting(SettingsKey.games, JSON.stringify(games ?? []));
  }

  function reportConnectFailure(): void {
    services.toast.error(lobbyTexts.unableToConnect);
    lobbyJoined = false;
    void clearPlayerUuid().catch(dropFlushFailure);
  }

  /** Replaces the current connection, if any, by a new one to the lobby; the list starts empty. */
  function openLobbyConnection(): LobbyConnection {
    if (connections.hasConnection()) {
      connections.closeCurrent();
      players.emptyPlayers();
      lobbyJoined = false;
    }
    return connections.open(services.lobbyWsUrl());
  }

  function announcePlayer(): void {
    if (send(playerMessage(activePlayer))) lobbyJoined = true;
  }

  function connectLobby(): void {
    normaliseStoredGamesSetting();
    const conn = openLobbyConnection();
    if (conn.socket.readyState === SOCKET_OPEN) announcePlayer();
    else conn.announceOnOpen = true;
  }

  async function startLobby(): Promise<void> {
    loadActivePlayer();
    connectLobby();
  }

  function onLobbyConnectionLost(): void {
    players.emptyPlayers();
    lobbyJoined = false;
    services.toast.error(lobbyTexts.connectionLost);
    services.appendLog(lobbyTexts.connectionLostLog);
    void clearPlayerUuid().catch(dropFlushFailure);
  }

  function setStatus(status: string, game_name = '', opponent_uuid = '', match_uuid = ''): void {
    const before = activePlayer.status;
    if (status === 'in-game' && before !== 'in-game' && before !== 'waiting') {
      statusBeforeGame = before || 'active';
    }
    send(statusMessage(activePlayer.uuid, status, game_name, opponent_uuid, match_uuid));
    activePlayer.status = status;
    activePlayer.game_name = game_name;
    activePlayer.opponent_uuid = opponent_uuid;
    const own = activePlayer.uuid === '' ? undefined : players.entryOf(activePlayer.uuid);
    if (own) {
      own.status = status;
      own.game_name = game_name;
      own.opponent_uuid = opponent_uuid;
    }
    services.appendLog(lobbyTexts.statusChanged(status));
  }

  async function clearPlayerUuid(): Promise<void> {
    setSetting(SettingsKey.uuid, '');
    activePlayer.uuid = '';
    await services.flushSettings();
  }

  function logOut(): Promise<void> {
    connections.closeCurrent();
    players.emptyPlayers();
    lobbyJoined = false;
    openLobbyConnection();

    const steps: Promise<void>[] = [clearPlayerUuid()];
    setSetting(SettingsKey.avatar, '');
    activePlayer.avatar = '';
    steps.push(services.flushSettings());
    if (services.readSetting(SettingsKey.loginMethod) === 'atmosphere') {
      setSetting(SettingsKey.playerName, '');
      activePlayer.player_name = '';
      steps.push(services.flushSettings());
    }
    return Promise.all(steps.map((p) => p.catch(dropFlushFailure))).then(() => {});
  }

  return {
    get activePlayer() {
      return activePlayer;
    },
    get allPlayers() {
      return players.allPlayers;
    },
    get lobbyJoined() {
      return lobbyJoined;
    },
    get statusBeforeGame() {
      return statusBeforeGame;
    },
    startLobby,
    setStatus,
    sendAwayMsg: () => setStatus('away'),
    sendActiveMsg: () => setStatus('active'),
    logOut,
    clearPlayerUuid,
    send,
    closeForTeardown: connections.closeForTeardown,
  };
}
