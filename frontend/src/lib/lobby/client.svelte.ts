// The lobby client: keeps the own player present in the lobby over one
// WebSocket, mirrors the player list and statuses, and hands the challenge
// and key messages to the match flow. Every outside service is injected, so
// two clients can run in one process against a fake lobby server. Runs on the
// page's single thread; it never reconnects by itself.
import type { GameEntry, RomEntry } from '$lib/roms/types';
import { SettingsKey, type SettingsKeyName } from '$lib/frame/settingsKeys';
import { createThrottle } from '$lib/frame/rateLimit';
import { PlayerEntry } from './entry.svelte';
import {
  asMessageObject,
  playerMessage,
  readAccept,
  readKey,
  readNewPlayer,
  readPlayerFields,
  readReject,
  readRemove,
  readRequest,
  readRevoke,
  readStatus,
  statusMessage,
  type AcceptMessage,
  type KeyMessage,
  type OutgoingMessage,
  type Received,
  type RejectMessage,
  type RemoveMessage,
  type RequestMessage,
  type RevokeMessage,
  type StatusMessage,
} from './messages';
import { lobbyTexts } from './texts';
import { newPlayer, type Player } from '$lib/model/player';

export { newPlayer };

const OPEN = 1; // WebSocket.OPEN

// What the client needs of a WebSocket (the browser's, or `ws` in tests).
export interface LobbySocket {
  readonly readyState: number;
  send(data: string): void;
  close(): void;
  onopen: ((ev: any) => void) | null;
  onmessage: ((ev: any) => void) | null;
  onclose: ((ev: any) => void) | null;
  onerror: ((ev: any) => void) | null;
}

export type LobbySocketConstructor = new (url: string) => LobbySocket;

export interface LobbyClientServices {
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
  parseGameList: (text: string) => GameEntry[];
  filterGamesByRoms: (games: GameEntry[], roms: readonly RomEntry[]) => GameEntry[];
  attachGameHashes: (games: readonly GameEntry[], roms: readonly RomEntry[]) => GameEntry[];
  // Hand-offs to the match flow. Read at each message, so they may be filled
  // after the client exists; a missing one does nothing.
  onRequest?: (msg: Received<RequestMessage>) => unknown;
  onAccept?: (msg: Received<AcceptMessage>) => unknown;
  onReject?: (msg: Received<RejectMessage>) => unknown;
  onRevoke?: (msg: Received<RevokeMessage>) => unknown;
  onKey?: (msg: Received<KeyMessage>) => unknown;
  /** The match flow's removal steps, run before the player's entries are dropped. */
  onRemoveBefore?: (msg: Received<RemoveMessage>) => unknown;
  /** A leaving player's list of games, for the page's memos to drop. */
  forgetGames?: (gamesText: string) => unknown;
  /** A line for the program's log only (not the log panel). */
  logLine?: (text: string) => unknown;
  /** The opponent-left check, run after a `status` or `remove` has been applied. */
  opponentLeftCheck?: (msg: Received<StatusMessage> | Received<RemoveMessage>, reason: string) => unknown;
  /**
   * Runs `handle` soon, in a later task. Given, the frames that arrive in the
   * meantime are handled together, in arrival order, and the page draws them
   * once (a lobby's burst of a thousand players or statuses); without it each
   * frame is handled as it arrives.
   */
  defer?: (handle: () => void) => void;
}

interface LobbyConnection {
  socket: LobbySocket;
  closedByClient: boolean;
  errored: boolean; // an error event was reported; the close after it reports nothing more
  announceOnOpen: boolean;
}

function dropFlushFailure(e: unknown): void {
  console.error('settings flush failed:', e);
}

// The largest lobby frame that is read (a real `player` frame with 100 games
// is about 15 KB).
export const MAX_LOBBY_FRAME = 256 * 1024;

export type LobbyClient = ReturnType<typeof createLobbyClient>;

export function createLobbyClient(services: LobbyClientServices) {
  const activePlayer: Player = $state(newPlayer());
  // The list itself is a plain array, replaced whenever players join or
  // leave; each entry holds the state of its own fields, so a status changes
  // one entry and draws only its row.
  let allPlayers: Player[] = $state.raw([]);
  // uuid -> position in allPlayers, so a message finds its entry without a
  // walk over a thousand entries. Removals clear it; a stale or missing
  // position (the list was changed from outside) rebuilds it.
  const positions = new Map<string, number>();
  let lobbyJoined = $state(false);
  let statusBeforeGame = $state('active');
  let current: LobbyConnection | null = null;

  const setSetting = (key: SettingsKeyName, value: string) => services.storage.setItem(key, value);

  /** Sends the message as JSON text on the current connection; false (nothing sent) unless it is open. */
  function send(message: OutgoingMessage): boolean {
    const socket = current?.socket;
    if (!socket || socket.readyState !== OPEN) return false;
    socket.send(JSON.stringify(message));
    return true;
  }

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

  // The stored game list made to match the scanned ROMs. While a ROM folder
  // cannot be listed its games are kept, only their hashes brought up to date.
  function normaliseStoredGames(): void {
    const roms = services.allRoms();
    if (roms.length === 0) return;
    let games = services.parseGameList(services.readSetting(SettingsKey.games));
    if (services.unlistableDirs().length === 0) games = services.filterGamesByRoms(games, roms);
    games = services.attachGameHashes(games, roms);
    setSetting(SettingsKey.games, JSON.stringify(games));
  }

  function reindex(): void {
    positions.clear();
    allPlayers.forEach((p, i) => {
      if (!positions.has(p.uuid)) positions.set(p.uuid, i);
    });
  }

  /** The first entry of allPlayers with this uuid (the list's own state object). */
  function entryOf(uuid: string): Player | undefined {
    const i = positions.get(uuid);
    if (i !== undefined) {
      const entry = allPlayers[i];
      if (entry?.uuid === uuid) return entry;
    } else if (positions.size === allPlayers.length) {
      return undefined;
    }
    reindex();
    const j = positions.get(uuid);
    return j === undefined ? undefined : allPlayers[j];
  }

  // Writes the fields a message carries; an absent one stays as it was. An
  // entry itself skips a value it already has, so only a change is drawn.
  function writeFields(entry: Player, fields: Partial<Player>): void {
    for (const key of Object.keys(fields) as (keyof Player)[]) {
      const value = fields[key];
      if (value !== undefined) entry[key] = value;
    }
  }

  // While a batch of frames is handled, players new to the list wait here and
  // join it together at the batch's end, or before any other message is
  // handled: each new list is a copy, and a lobby's thousand players come in
  // a few batches.
  let arriving: Map<string, Player> | null = null;

  function settleArrivals(): void {
    if (!arriving || arriving.size === 0) return;
    const next = allPlayers.slice();
    for (const p of arriving.values()) {
      positions.set(p.uuid, next.length);
      next.push(p);
    }
    arriving.clear();
    allPlayers = next;
  }

  function addPlayer(entry: Player): void {
    positions.set(entry.uuid, allPlayers.length);
    allPlayers = [...allPlayers, entry];
  }

  function emptyPlayers(): void {
    allPlayers = [];
    positions.clear();
    arriving?.clear();
  }

  function closeCurrent(): void {
    if (!current || current.closedByClient) return;
    current.closedByClient = true;
    current.socket.close();
  }

  function open(): LobbyConnection {
    if (current) {
      closeCurrent();
      emptyPlayers();
      lobbyJoined = false;
    }
    const conn: LobbyConnection = {
      socket: new services.WebSocket(services.lobbyWsUrl()),
      closedByClient: false,
      errored: false,
      announceOnOpen: false,
    };
    current = conn;
    const isCurrent = () => current === conn && !conn.closedByClient;
    conn.socket.onopen = () => {
      if (isCurrent() && conn.announceOnOpen) announcePlayer();
    };
    // A frame after a quiet spell is handled at once; the frames that follow
    // it before the deferred handling runs wait for it and are handled
    // together, and so on while they keep coming. A close or error handles
    // the waiting frames first.
    const pending: unknown[] = [];
    let batching = false;
    const handlePending = (): number => {
      const frames = pending.splice(0);
      arriving = new Map();
      try {
        for (const frame of frames) {
          if (!isCurrent()) break;
          try {
            handleLobbyMessage(frame);
          } catch (e) {
            console.error('lobby frame handling failed:', e); // the frames after it still count
          }
        }
      } finally {
        settleArrivals();
        arriving = null;
      }
      return frames.length;
    };
    const nextBatch = () => {
      if (handlePending() > 0 && isCurrent()) services.defer?.(nextBatch);
      else batching = false;
    };
    conn.socket.onmessage = (ev: { data: unknown }) => {
      if (!isCurrent()) return;
      if (batching) {
        pending.push(ev.data);
        return;
      }
      handleLobbyMessage(ev.data);
      if (services.defer) {
        batching = true;
        services.defer(nextBatch);
      }
    };
    conn.socket.onerror = () => {
      if (!isCurrent()) return;
      handlePending();
      conn.errored = true;
      reportConnectFailure();
    };
    conn.socket.onclose = () => {
      if (!isCurrent()) return;
      handlePending();
      emptyPlayers();
      if (conn.errored) return;
      if (lobbyJoined) onLobbyConnectionLost();
      // Closed before the announcement without an error event: the player
      // would stay loaded but never announced, with neither screen drawn.
      else if (activePlayer.uuid !== '') reportConnectFailure();
    };
    return conn;
  }

  function reportConnectFailure(): void {
    services.toast.error(lobbyTexts.unableToConnect);
    lobbyJoined = false;
    void clearPlayerUuid().catch(dropFlushFailure);
  }

  function openLobbyConnection(): void {
    open();
  }

  function announcePlayer(): void {
    if (send(playerMessage(activePlayer))) lobbyJoined = true;
  }

  function connectLobby(): void {
    normaliseStoredGames();
    const conn = open();
    if (conn.socket.readyState === OPEN) announcePlayer();
    else conn.announceOnOpen = true;
  }

  async function startLobby(): Promise<void> {
    loadActivePlayer();
    connectLobby();
  }

  function onLobbyConnectionLost(): void {
    emptyPlayers();
    lobbyJoined = false;
    services.toast.error(lobbyTexts.connectionLost);
    services.appendLog(lobbyTexts.connectionLostLog);
    void clearPlayerUuid().catch(dropFlushFailure);
  }

  function upsertPlayer(msg: Record<string, unknown>): void {
    // The list is keyed by uuid: a message without a usable one is dropped.
    if (typeof msg.uuid !== 'string' || msg.uuid === '') return;
    // A newcomer still waiting in this batch, else the listed entry.
    const known = arriving?.get(msg.uuid) ?? entryOf(msg.uuid);
    if (known) writeFields(known, readPlayerFields(msg));
    else if (arriving) arriving.set(msg.uuid, new PlayerEntry(readNewPlayer(msg)));
    else addPlayer(new PlayerEntry(readNewPlayer(msg)));
  }

  function applyStatus(msg: Record<string, unknown>): void {
    const status = readStatus(msg);
    // In place: one entry's fields change, and only its row is drawn again.
    const entry = status.uuid === undefined ? undefined : entryOf(status.uuid);
    if (entry) {
      writeFields(entry, { status: status.status, game_name: status.game_name, opponent_uuid: status.opponent_uuid });
    }
    services.opponentLeftCheck?.(status, lobbyTexts.opponentLeftGame);
  }

  function applyRemove(msg: Record<string, unknown>): void {
    const remove = readRemove(msg);
    if (!remove.uuid) return;
    services.onRemoveBefore?.(remove);
    const leaving = allPlayers.filter((p) => p.uuid === remove.uuid);
    if (leaving.length > 0) allPlayers = allPlayers.filter((p) => p.uuid !== remove.uuid);
    for (const p of leaving) services.forgetGames?.(p.games);
    positions.clear();
    services.opponentLeftCheck?.(remove, lobbyTexts.opponentDisconnected);
  }

  // Frames over the bound are dropped unread, with one log line a minute at most.
  const oversizeLine = createThrottle(60_000);
  let oversizeDropped = 0;

  /** One received text frame (lobby -> client). Anything but a JSON object is ignored. */
  function handleLobbyMessage(frame: unknown): void {
    if (typeof frame !== 'string') return;
    if (frame.length > MAX_LOBBY_FRAME) {
      oversizeDropped += 1;
      if (oversizeLine() !== null) {
        services.logLine?.(lobbyTexts.framesDropped(oversizeDropped));
        oversizeDropped = 0;
      }
      return;
    }
    let parsed: unknown;
    try {
      parsed = JSON.parse(frame);
    } catch {
      return;
    }
    const msg = asMessageObject(parsed);
    if (!msg) return;
    if (msg.type !== 'player') settleArrivals();
    switch (msg.type) {
      case 'player':
        return upsertPlayer(msg);
      case 'status':
        return applyStatus(msg);
      case 'remove':
        return applyRemove(msg);
      case 'request':
        void services.onRequest?.(readRequest(msg));
        return;
      case 'accept':
        void services.onAccept?.(readAccept(msg));
        return;
      case 'reject':
        void services.onReject?.(readReject(msg));
        return;
      case 'revoke':
        void services.onRevoke?.(readRevoke(msg));
        return;
      case 'key':
        void services.onKey?.(readKey(msg));
        return;
    }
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
    const own = activePlayer.uuid === '' ? undefined : entryOf(activePlayer.uuid);
    if (own) {
      own.status = status;
      own.game_name = game_name;
      own.opponent_uuid = opponent_uuid;
    }
    services.appendLog(lobbyTexts.statusChanged(status));
  }

  const sendAwayMsg = () => setStatus('away');
  const sendActiveMsg = () => setStatus('active');

  async function clearPlayerUuid(): Promise<void> {
    setSetting(SettingsKey.uuid, '');
    activePlayer.uuid = '';
    await services.flushSettings();
  }

  /** Leaves the lobby; its steps start one after the other without waiting. Settles when all have ended. */
  function logOut(): Promise<void> {
    closeCurrent();
    emptyPlayers();
    lobbyJoined = false;
    open();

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

  /** For the page's teardown: nothing of the client runs for the connection afterwards. */
  function closeForTeardown(): void {
    if (!current) return;
    const { socket } = current;
    socket.onopen = socket.onmessage = socket.onclose = socket.onerror = null;
    closeCurrent();
  }

  return {
    get activePlayer() {
      return activePlayer;
    },
    get allPlayers() {
      return allPlayers;
    },
    get lobbyJoined() {
      return lobbyJoined;
    },
    get statusBeforeGame() {
      return statusBeforeGame;
    },
    newPlayer,
    startLobby,
    loadActivePlayer,
    connectLobby,
    openLobbyConnection,
    announcePlayer,
    handleLobbyMessage,
    upsertPlayer,
    setStatus,
    sendAwayMsg,
    sendActiveMsg,
    logOut,
    clearPlayerUuid,
    onLobbyConnectionLost,
    send,
    closeForTeardown,
  };
}
