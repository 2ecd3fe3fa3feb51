// The match flow, from the challenge to the hand-over to the relay session:
// the lists of incoming and outgoing challenges, the lobby messages request,
// accept, reject, revoke and key, the frame-delay choice of a Supermodel
// match, the match id and its record, and the opponent-left watchdog with the
// game's end (watchdog.ts). The challenger becomes player 1 and relay host,
// the accepting side player 2 and relay guest.
//
// Runs on the page's single thread; every outside service comes in through
// `deps`, so two matches run side by side in one test process. The host start
// and the key handling wait for the record and the relay key; lobby frames
// that arrive meanwhile are handled at once.
import { emulatorForGame, supermodelEmulator } from '$lib/emulators/definitions';
import { isIpv4DottedQuad } from '$lib/relay/holePunch';
import { sessionKeyPattern, type RelaySession } from '$lib/relay/relaySession';
import type { RomEntry } from '$lib/roms/types';
import { SettingsKey } from '$lib/frame/settingsKeys';
import { errorMessage } from '$lib/frame/errors';
import { createWindowLimit } from '$lib/frame/rateLimit';
import type { LobbyClient, LobbyClientServices } from './client.svelte';
import type { MatchSession } from '$lib/emulators/matchSession';
import { matchTexts as T } from './matchTexts';
import {
  acceptMessage,
  keyMessage,
  rejectMessage,
  requestMessage,
  revokeMessage,
  type AcceptMessage,
  type KeyMessage,
  type Received,
  type RejectMessage,
  type RemoveMessage,
  type RequestMessage,
  type RevokeMessage,
} from './messages';
import type { Player } from '$lib/model/player';
import { createWatchdog } from './watchdog';
import type { Timers } from '$lib/frame/timers';

/** How long the log-in and the record post may take together before the match goes on without them, in ms. */
export const recordWaitMs = 10_000;
/** The frame delays the dialog offers. */
export const frameDelayMin = 0;
export const frameDelayMax = 10;
/** The largest delay a received key may carry and still be played as sent. */
export const keyDelayMax = 1_000;

const UUID_SYNTAX = /^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$/i;

/** A received challenge, as listed in the challenge panel. */
export interface IncomingRequest {
  type: 'request';
  uuid: string; // the challenger
  player_name: string;
  game_name: string;
  target_uuid?: string;
  cxn_method?: string;
  server?: string;
  port?: string;
  mod?: string;
  [key: string]: unknown;
}

/** What writeMatchRecord answers; its `matchUuid` is the match id. */
export interface MatchRecordLike {
  matchUuid: string;
}

export type WriteMatchRecord<Agent> = (
  game: string,
  opponentUuid: string,
  playerNum: number,
  allPlayers: Player[],
  agent: Agent | null,
  matchUuid?: string,
) => Promise<MatchRecordLike>;

export interface DesktopNotification {
  isPermissionGranted(): Promise<boolean>;
  requestPermission(): Promise<string>;
  sendNotification(title: string): Promise<unknown>;
}

export interface MatchToasts {
  info(text: string, options?: { duration?: number }): string | number;
  warning(text: string): unknown;
  error(text: string): unknown;
  dismiss(id: string | number): unknown;
}

export type MatchRelay = Pick<
  RelaySession,
  | 'sessionKey'
  | 'relayIp'
  | 'relayPort'
  | 'cardMatch'
  | 'hostWait'
  | 'reregisterRelaySession'
  | 'startHostWait'
  | 'stopRelayHost'
  | 'joinRelaySession'
  | 'relayUnlisten'
>;

/** The lobby messages the match flow handles, handed to the lobby client when the page is made. */
export type MatchLobbyHandlers = Required<
  Pick<LobbyClientServices, 'onRequest' | 'onAccept' | 'onReject' | 'onRevoke' | 'onKey' | 'onRemoveBefore' | 'opponentLeftCheck'>
>;

export interface MatchDeps<Agent = unknown> {
  lobby: Pick<LobbyClient, 'activePlayer' | 'allPlayers' | 'send' | 'setStatus' | 'statusBeforeGame'>;
  relay: MatchRelay;
  matchSession: Pick<MatchSession, 'begin' | 'runningEmulator' | 'ended'>;
  flycastRoms(): readonly RomEntry[];
  supermodelRoms(): readonly RomEntry[];
  readSetting(key: string): string | null | undefined;
  toast: MatchToasts;
  appendLog(text: string): void;
  logInfo(text: string): void;
  desktopNotification: DesktopNotification;
  authenticate(): Promise<Agent>;
  writeMatchRecord: WriteMatchRecord<Agent>;
  uploadReplayAfterGame(game: string, upload: boolean): Promise<unknown> | unknown;
  invoke(command: string, args: Record<string, unknown>): Promise<unknown>;
  timers: Timers;
  uuidV7(): string;
}

/** A received key's delay as played: a whole number 0..1000 (or its decimal text) as sent, anything else -1. */
export function keyDelay(value: unknown): number {
  if (typeof value === 'number') return Number.isInteger(value) && value >= 0 && value <= keyDelayMax ? value : -1;
  if (typeof value === 'string' && /^[0-9]+$/.test(value)) {
    const n = Number(value);
    return n <= keyDelayMax ? n : -1;
  }
  return -1;
}

/** The dialog's value is one the slider offers. */
export function frameDelayValid(value: unknown): value is number {
  return typeof value === 'number' && Number.isInteger(value) && value >= frameDelayMin && value <= frameDelayMax;
}

const isPort = (text: string) => /^[0-9]{1,5}$/.test(text) && Number(text) >= 1 && Number(text) <= 65535;

function logFailure(what: string) {
  return (e: unknown) => console.error(`${what}:`, e);
}

/** An accepted challenge whose key is awaited. */
export interface AcceptedChallenge {
  game: string;
  card: boolean;
}

// One host start under way: what a `reject` from its opponent marks.
interface HostStart {
  opponent: string;
  rejected: boolean;
}

export type Match = ReturnType<typeof createMatch>;

/** What the frame-delay dialog draws and calls. */
export type FrameDelayModel = Pick<
  Match,
  'frameDelayDialogOpen' | 'frameDelay' | 'canStart' | 'cancelFrameDelay' | 'startWithFrameDelay'
>;

// Incoming challenges: at most this many listed; a sender's log line and
// notification at most once per ANNOUNCE_PER_SENDER_MS, and so many a minute in all.
export const MAX_LISTED_REQUESTS = 50;
const ANNOUNCE_PER_SENDER_MS = 10_000;
const ANNOUNCED_REQUESTS_PER_MINUTE = 5;

export function createMatch<Agent = unknown>(deps: MatchDeps<Agent>) {
  const { lobby, relay, matchSession, toast } = deps;

  const activeRequests: IncomingRequest[] = $state([]);
  const pendingRequests: RequestMessage[] = $state([]);
  // Accepting side: challenger uuid -> the game and player-card flag of the
  // accepted challenge, until its key is acted on, it sends reject, or the
  // lobby removes it. The flag goes to that challenge's join alone.
  const acceptedChallengers = new Map<string, AcceptedChallenge>();

  let frameDelayDialogOpen = $state(false);
  let frameDelayGame = $state('');
  let frameDelayOpponent = $state('');
  let frameDelay: number | null = $state(1);
  let frameDelayAwaitedFrom = $state('');
  let waitingForFrameDelayToast: string | number | null = null;
  let hostStartsRunning = $state(0);
  // Counts every opening and reset of the dialog: a Start belongs to the round it was pressed in.
  let dialogRound = 0;
  const hostStarts = new Set<HostStart>();

  const me = () => lobby.activePlayer;
  const listed = (uuid: string) => lobby.allPlayers.some((p) => p.uuid === uuid);
  const nameOf = (uuid: string) => lobby.allPlayers.find((p) => p.uuid === uuid)?.player_name || T.opponentName;
  const isCard = (game: string, mod: string | undefined) => game === 'vf4tuned' && mod === 'card';
  const isSupermodelGame = (game: string) =>
    emulatorForGame(game, deps.flycastRoms(), deps.supermodelRoms()).name === supermodelEmulator.name;
  // One match at a time, from an acted-on accept through the dialog, the host
  // start and the wait to the emulator's close: a second host start would
  // rebind the relay host socket under the first.
  const matchUnderWay = () =>
    frameDelayDialogOpen || hostStartsRunning > 0 || me().status === 'waiting' || me().status === 'in-game';

  function dropRequestsFrom(uuid: string): void {
    for (let i = activeRequests.length - 1; i >= 0; i--) if (activeRequests[i].uuid === uuid) activeRequests.splice(i, 1);
  }

  /** True when at least one was dropped. */
  function dropPendingTo(uuid: string): boolean {
    let dropped = false;
    for (let i = pendingRequests.length - 1; i >= 0; i--) {
      if (pendingRequests[i].target_uuid === uuid) {
        pendingRequests.splice(i, 1);
        dropped = true;
      }
    }
    return dropped;
  }

  async function stopRelayHostWhenIdle(): Promise<void> {
    if (pendingRequests.length === 0) await relay.stopRelayHost().catch(logFailure('releasing the relay host failed'));
  }

  function notify(text: string): void {
    Promise.resolve()
      .then(() => deps.desktopNotification.sendNotification(text))
      .catch(logFailure('notification failed'));
  }

  // The only place the notification permission is asked for.
  function notifyAskingPermission(text: string): void {
    const dn = deps.desktopNotification;
    (async () => {
      let granted = await dn.isPermissionGranted();
      if (!granted) granted = (await dn.requestPermission()) === 'granted';
      if (granted) await dn.sendNotification(text);
    })().catch(logFailure('notification failed'));
  }

  // ---- challenger side: challenge and revoke ----

  function sendChallengeMsg(player: Player, game: string, mod = ''): void {
    const msg = requestMessage(me(), player.uuid, game, mod);
    lobby.send(msg);
    pendingRequests.push(msg);
    deps.appendLog(T.challenged(player.player_name, game, isCard(game, mod)));
  }

  async function sendRevokeMsg(player: Player): Promise<void> {
    dropRequestsFrom(player.uuid);
    lobby.send(revokeMessage(player.uuid));
    dropPendingTo(player.uuid);
    await stopRelayHostWhenIdle();
    deps.appendLog(T.revoked(player.player_name));
  }

  // ---- accepting side: answers to a listed challenge ----

  // A lobby can send any number of requests: they are listed only from
  // listed players, one per sender, and announced (log line and desktop
  // notification) only so often.
  const announceRequest = createWindowLimit(ANNOUNCED_REQUESTS_PER_MINUTE, 60_000, ANNOUNCE_PER_SENDER_MS);

  function onRequest(msg: Received<RequestMessage>): void {
    if (!msg.uuid || !listed(msg.uuid)) return; // nobody to answer
    const request: IncomingRequest = { ...msg, uuid: msg.uuid, player_name: msg.player_name ?? '', game_name: msg.game_name ?? '' };
    const earlier = activeRequests.findIndex((r) => r.uuid === request.uuid);
    if (earlier >= 0) activeRequests[earlier] = request;
    else if (activeRequests.length < MAX_LISTED_REQUESTS) activeRequests.push(request);
    else return;
    if (!announceRequest(request.uuid)) return;
    const text = T.challengedYou(request.player_name, request.game_name, isCard(request.game_name, request.mod));
    deps.appendLog(text);
    notifyAskingPermission(text);
  }

  function sendRejectMsg(request: IncomingRequest): void {
    dropRequestsFrom(request.uuid);
    lobby.send(rejectMessage(request.uuid));
    deps.appendLog(T.youRejected(request.player_name));
  }

  function dismissFrameDelayToast(): void {
    if (waitingForFrameDelayToast !== null) toast.dismiss(waitingForFrameDelayToast);
    waitingForFrameDelayToast = null;
  }

  function endFrameDelayWait(): void {
    frameDelayAwaitedFrom = '';
    dismissFrameDelayToast();
  }

  function sendAcceptMsg(request: IncomingRequest): void {
    const challenger = request.uuid;
    dropRequestsFrom(challenger);
    endFrameDelayWait();
    acceptedChallengers.set(challenger, { game: request.game_name, card: request.mod === 'card' });
    lobby.send(acceptMessage(me(), request));
    if (isSupermodelGame(request.game_name)) {
      frameDelayAwaitedFrom = challenger;
      waitingForFrameDelayToast = toast.info(T.waitingForFrameDelay(request.player_name), { duration: Infinity });
    }
    deps.appendLog(T.youAccepted(request.player_name));
  }

  function onRevoke(msg: Received<RevokeMessage>): void {
    const from = msg.uuid;
    const first = activeRequests.find((r) => r.uuid === from);
    if (!from || !first) return;
    deps.appendLog(T.theyRevoked(first.player_name));
    dropRequestsFrom(from);
  }

  async function onReject(msg: Received<RejectMessage>): Promise<void> {
    const from = msg.uuid;
    if (!from) return;
    const accepted = acceptedChallengers.delete(from);
    for (const start of hostStarts) if (start.opponent === from) start.rejected = true;
    // Whatever the game: the challenger declined or could not start.
    if (accepted || frameDelayAwaitedFrom === from) {
      if (frameDelayAwaitedFrom === from) endFrameDelayWait();
      const text = T.theyCancelled(nameOf(from));
      deps.appendLog(text);
      toast.info(text);
    }
    if (pendingRequests.some((r) => r.target_uuid === from)) {
      deps.appendLog(T.theyRejected(nameOf(from)));
      dropPendingTo(from);
      await stopRelayHostWhenIdle();
    }
  }

  function tellDisconnected(name: string): void {
    const text = T.theyDisconnected(name);
    deps.appendLog(text);
    toast.info(text);
  }

  /** Before the lobby client drops the player from its list. */
  function onRemoveBefore(msg: Received<RemoveMessage>): void {
    const gone = msg.uuid;
    if (!gone) return;
    const name = nameOf(gone);
    acceptedChallengers.delete(gone);
    if (frameDelayAwaitedFrom === gone) {
      dismissFrameDelayToast();
      tellDisconnected(name);
      frameDelayAwaitedFrom = '';
    }
    // Challenger side: a match set up with the one who left ends here, with
    // nothing sent to them and no record posted.
    if (frameDelayDialogOpen && frameDelayOpponent === gone) {
      tellDisconnected(name);
      resetFrameDelayDialog();
      lobby.setStatus('active');
      void stopRelayHostWhenIdle();
    } else if (relay.hostWait && !relay.hostWait.settled && relay.hostWait.targetUuid === gone) {
      // Cancelled, not launched at nobody after 120 s.
      void relay
        .stopRelayHost()
        .catch(logFailure('cancelling the host wait failed'))
        .then(() => tellDisconnected(name));
    }
  }

  // ---- challenger side: acceptance and the host start ----

  async function onAccept(msg: Received<AcceptMessage>): Promise<void> {
    const from = msg.uuid;
    // Only an answer to one of the own challenges to that player, in its game;
    // anything else (forged, stale, another game) changes nothing.
    const request = from ? pendingRequests.find((r) => r.target_uuid === from && r.game_name === msg.game_name) : undefined;
    if (!from || !request) return;
    dropRequestsFrom(from);
    dropPendingTo(from);
    if (!listed(from)) return;
    if (matchUnderWay()) {
      lobby.send(rejectMessage(from));
      deps.appendLog(T.declinedAcceptance(nameOf(from)));
      return;
    }
    const text = T.theyAccepted(nameOf(from));
    deps.appendLog(text);
    const game = request.game_name;
    if (isSupermodelGame(game)) {
      notify(text);
      openFrameDelayDialog(game, from);
      return;
    }
    await hostStart(from, game, request.mod === 'card', -1, null);
  }

  function openFrameDelayDialog(game: string, opponent: string): void {
    dialogRound += 1;
    frameDelayGame = game;
    frameDelayOpponent = opponent;
    frameDelay = 1;
    frameDelayDialogOpen = true;
  }

  function sendKeyMsg(opponentUuid: string, game: string, matchUuid: string, delay = -1): void {
    lobby.send(
      keyMessage({
        uuid: opponentUuid,
        key: relay.sessionKey,
        server: relay.relayIp,
        port: relay.relayPort,
        opponent_uuid: me().uuid,
        game_name: game,
        match_uuid: matchUuid,
        delay,
      }),
    );
  }

  // The record is a trace of the match, not a condition of it: a log-in or
  // post that fails or takes too long is said, and the record is then built
  // and kept without posting, under the same match id.
  async function recordMatch(game: string, opponent: string, playerNum: number, matchUuid: string): Promise<void> {
    const attempt = (async () => {
      const agent = deps.readSetting(SettingsKey.loginMethod) === 'atmosphere' ? await deps.authenticate() : null;
      return deps.writeMatchRecord(game, opponent, playerNum, lobby.allPlayers, agent, matchUuid);
    })();
    let timer: unknown = null;
    const limit = new Promise<never>((_, reject) => {
      // Rejects with no message: the toast then shows its fixed text.
      timer = deps.timers.setTimeout(() => reject(undefined), recordWaitMs);
    });
    try {
      await Promise.race([attempt, limit]);
    } catch (e) {
      attempt.catch(() => {}); // a late failure has been told already
      deps.appendLog(T.recordFailedLog);
      toast.warning(errorMessage(e, T.recordFailedToast));
      await deps
        .writeMatchRecord(game, opponent, playerNum, lobby.allPlayers, null, matchUuid)
        .catch(logFailure('building the match record failed'));
    } finally {
      deps.timers.clearTimeout(timer);
    }
  }

  async function hostStart(opponent: string, game: string, card: boolean, delay: number, round: number | null) {
    const start: HostStart = { opponent, rejected: false };
    hostStarts.add(start);
    hostStartsRunning += 1;
    const fromDialog = round !== null;
    const dialogChanged = () => fromDialog && round !== dialogRound;
    try {
      const matchUuid = deps.uuidV7();
      await recordMatch(game, opponent, 1, matchUuid);
      matchSession.begin(matchUuid);
      if (dialogChanged()) return; // cancelled or closed meanwhile; what was to be sent went out there
      const keyHeld = await relay.reregisterRelaySession();
      if (dialogChanged()) {
        if (!frameDelayDialogOpen) await stopRelayHostWhenIdle();
        return;
      }
      // A removed player never comes back under the same id.
      if (!keyHeld || start.rejected || !listed(opponent)) {
        deps.appendLog(T.noSessionKey);
        if (!fromDialog) {
          lobby.send(rejectMessage(opponent));
          await stopRelayHostWhenIdle();
        }
        return; // from the dialog: it stays open for another Start, Cancel sends the reject
      }
      sendKeyMsg(opponent, game, matchUuid, delay);
      watchdog.matchSetUpStarted();
      relay.startHostWait(matchUuid, opponent, game, card, delay);
      relay.sessionKey = '';
      if (fromDialog) resetFrameDelayDialog();
    } finally {
      hostStarts.delete(start);
      hostStartsRunning -= 1;
    }
  }

  // ---- the frame-delay dialog (challenger side, Supermodel games) ----

  function resetFrameDelayDialog(): void {
    dialogRound += 1;
    frameDelayDialogOpen = false;
    frameDelayGame = '';
    frameDelayOpponent = '';
    frameDelay = -1;
  }

  async function cancelFrameDelay(): Promise<void> {
    frameDelayDialogOpen = false;
    if (frameDelayOpponent) lobby.send(rejectMessage(frameDelayOpponent));
    resetFrameDelayDialog();
    await stopRelayHostWhenIdle();
    lobby.setStatus('active');
    deps.appendLog(T.challengeCancelled);
  }

  async function startWithFrameDelay(game: string = frameDelayGame): Promise<void> {
    const delay = frameDelay;
    if (!frameDelayDialogOpen || !frameDelayOpponent || hostStartsRunning > 0 || !frameDelayValid(delay)) return;
    await hostStart(frameDelayOpponent, game, false, delay, dialogRound);
  }

  // ---- accepting side: the key ----

  async function onKey(msg: Received<KeyMessage>): Promise<void> {
    const from = msg.opponent_uuid ?? '';
    const accepted = acceptedChallengers.get(from);
    if (accepted === undefined) return; // never accepted, or already acted on
    const game = accepted.game;
    const { server = '', port = '', key = '', match_uuid: matchUuid = '' } = msg;
    if (
      !isIpv4DottedQuad(server) ||
      !isPort(port) ||
      !sessionKeyPattern.test(key) ||
      !UUID_SYNTAX.test(matchUuid) ||
      msg.game_name !== game
    ) {
      return;
    }
    // The guest plays the host's delay: anything but a plain whole number is "none".
    const delay = keyDelay(msg.delay);
    acceptedChallengers.delete(from);
    watchdog.matchSetUpStarted();
    matchSession.begin(matchUuid);
    endFrameDelayWait();
    await recordMatch(game, from, 2, matchUuid);
    relay.cardMatch = accepted.card;
    await relay.joinRelaySession(server, port, key, from, game, matchUuid, delay);
  }

  // ---- the watchdog and the game's end ----

  const watchdog = createWatchdog({
    activePlayer: me,
    matchSession,
    readSetting: deps.readSetting,
    timers: deps.timers,
    appendLog: deps.appendLog,
    logInfo: deps.logInfo,
    notify: (text) => deps.desktopNotification.sendNotification(text),
    invoke: deps.invoke,
    toast,
    uploadReplayAfterGame: deps.uploadReplayAfterGame,
    resetFrameDelayDialog,
    relayUnlisten: () => relay.relayUnlisten(),
    setStatus: (status) => lobby.setStatus(status),
    statusBeforeGame: () => lobby.statusBeforeGame,
  });

  const guarded =
    <A extends unknown[]>(what: string, fn: (...args: A) => unknown) =>
    (...args: A) =>
      Promise.resolve()
        .then(() => fn(...args))
        .catch(logFailure(what));

  const lobbyHandlers: MatchLobbyHandlers = {
    onRequest,
    onAccept: guarded('accept handling failed', onAccept),
    onReject: guarded('reject handling failed', onReject),
    onRevoke,
    onKey: guarded('key handling failed', onKey),
    onRemoveBefore,
    opponentLeftCheck: watchdog.opponentLeftCheck,
  };

  return {
    get activeRequests() {
      return activeRequests;
    },
    get pendingRequests() {
      return pendingRequests;
    },
    /** The challengers whose challenge was accepted and whose key is awaited. */
    get acceptedChallengers(): ReadonlyMap<string, AcceptedChallenge> {
      return acceptedChallengers;
    },
    get frameDelayDialogOpen() {
      return frameDelayDialogOpen;
    },
    get frameDelayGame() {
      return frameDelayGame;
    },
    get frameDelayOpponent() {
      return frameDelayOpponent;
    },
    /** Bound to the dialog's slider and number field; null while the field holds no number. */
    get frameDelay(): number | null {
      return frameDelay;
    },
    set frameDelay(value: number | null) {
      frameDelay = value;
    },
    get frameDelayAwaitedFrom() {
      return frameDelayAwaitedFrom;
    },
    get waitingForFrameDelayToast() {
      return waitingForFrameDelayToast;
    },
    /** A host start (record, re-registration, key) is under way. */
    get hostStartRunning() {
      return hostStartsRunning > 0;
    },
    /** Start is offered: a whole number 0..10 and no host start under way. */
    get canStart() {
      return hostStartsRunning === 0 && frameDelayValid(frameDelay);
    },
    get cardMatch() {
      return relay.cardMatch;
    },
    sendChallengeMsg,
    sendRevokeMsg,
    sendAcceptMsg,
    sendRejectMsg,
    sendKeyMsg,
    onRequest,
    onAccept,
    onReject,
    onRevoke,
    onKey,
    onRemoveBefore,
    cancelFrameDelay,
    startWithFrameDelay,
    resetFrameDelayDialog,
    dismissFrameDelayToast,
    watchdog,
    opponentLeftCheck: watchdog.opponentLeftCheck,
    matchLaunched: watchdog.matchLaunched,
    clearOpponentLeftTimer: watchdog.clearOpponentLeftTimer,
    onGameClosed: watchdog.onGameClosed,
    lobbyHandlers,
  };
}
