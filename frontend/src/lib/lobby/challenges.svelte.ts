// The challenge lists and the answers to them: the own challenges
// (`pendingRequests`) with their revoke, the received ones (`activeRequests`)
// with Accept and Reject, the accepted challengers whose key is awaited, and
// the accepting side's wait for the challenger's frame-delay choice with its
// toast. Runs on the page's single thread.
import { createWindowLimit } from '$lib/frame/rateLimit';
import type { Player } from '$lib/model/player';
import { matchTexts as T } from './matchTexts';
import { listed, logFailure, nameOf, tellPlayer, type MatchDeps, type MatchLobby, type MatchRelay } from './matchDeps';
import {
  acceptMessage,
  rejectMessage,
  requestMessage,
  revokeMessage,
  type Received,
  type RequestMessage,
  type RevokeMessage,
} from './messages';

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

/** An accepted challenge whose key is awaited. */
export interface AcceptedChallenge {
  game: string;
  card: boolean;
}

// Incoming challenges: at most this many listed; a sender's log line and
// notification at most once per ANNOUNCE_PER_SENDER_MS, and so many a minute in all.
export const MAX_LISTED_REQUESTS = 50;
const ANNOUNCE_PER_SENDER_MS = 10_000;
const ANNOUNCED_REQUESTS_PER_MINUTE = 5;

export interface ChallengeDeps extends Pick<MatchDeps, 'toast' | 'appendLog' | 'desktopNotification'> {
  lobby: Pick<MatchLobby, 'activePlayer' | 'allPlayers' | 'send'>;
  relay: Pick<MatchRelay, 'stopRelayHost'>;
  isSupermodelGame(game: string): boolean;
}

/** What the match flow uses of the challenges. */
export interface Challenges {
  readonly activeRequests: IncomingRequest[];
  readonly pendingRequests: RequestMessage[];
  sendChallengeMsg(player: Player, game: string, mod?: string): void;
  sendRevokeMsg(player: Player): Promise<void>;
  sendAcceptMsg(request: IncomingRequest): void;
  sendRejectMsg(request: IncomingRequest): void;
  onRequest(msg: Received<RequestMessage>): void;
  onRevoke(msg: Received<RevokeMessage>): void;
  /** A `reject` from `from` (lobby -> client): to an accepted challenge, or of an own one. */
  onReject(from: string): Promise<void>;
  /** The lobby removes `gone`, still listed: its accepted challenge and the wait for it end. */
  onRemoveBefore(gone: string): void;
  /**
   * An `accept` from `from` in `game`: the own challenge it answers, with every
   * challenge to and from that player dropped; undefined, and nothing
   * dropped, when there is none.
   */
  takeAnswered(from: string, game: string | undefined): RequestMessage | undefined;
  /** The accepted challenge of `from` whose key is awaited. */
  accepted(from: string): AcceptedChallenge | undefined;
  /** The key of `from` is acted on: the challenge leaves the accepted ones and any frame-delay wait ends. */
  keyActedOn(from: string): void;
  /** Releases the relay host socket once no own challenge is pending. */
  stopRelayHostWhenIdle(): Promise<void>;
}

export function createChallenges(deps: ChallengeDeps): Challenges {
  const { lobby, toast } = deps;

  const activeRequests: IncomingRequest[] = $state([]);
  const pendingRequests: RequestMessage[] = $state([]);
  // Accepting side: challenger uuid -> the game and player-card flag of the
  // accepted challenge, until its key is acted on, it sends reject, or the
  // lobby removes it. The flag goes to that challenge's join alone.
  const acceptedChallengers = new Map<string, AcceptedChallenge>();
  let frameDelayAwaitedFrom = $state('');
  let waitingForFrameDelayToast: string | number | null = null;

  const me = () => lobby.activePlayer;
  const isCard = (game: string, mod: string | undefined) => game === 'vf4tuned' && mod === 'card';

  function dropRequestsFrom(uuid: string): void {
    for (let i = activeRequests.length - 1; i >= 0; i--)
      if (activeRequests[i].uuid === uuid) activeRequests.splice(i, 1);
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
    if (pendingRequests.length === 0)
      await deps.relay.stopRelayHost().catch(logFailure('releasing the relay host failed'));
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

  function takeAnswered(from: string, game: string | undefined): RequestMessage | undefined {
    // Only an answer to one of the own challenges to that player, in its game;
    // anything else (forged, stale, another game) changes nothing.
    const request = pendingRequests.find((r) => r.target_uuid === from && r.game_name === game);
    if (!request) return undefined;
    dropRequestsFrom(from);
    dropPendingTo(from);
    return request;
  }

  // ---- accepting side: answers to a listed challenge ----

  // A lobby can send any number of requests: they are listed only from
  // listed players, one per sender, and announced (log line and desktop
  // notification) only so often.
  const announceRequest = createWindowLimit(ANNOUNCED_REQUESTS_PER_MINUTE, 60_000, ANNOUNCE_PER_SENDER_MS);

  function onRequest(msg: Received<RequestMessage>): void {
    if (!msg.uuid || !listed(lobby, msg.uuid)) return; // nobody to answer
    const request: IncomingRequest = {
      ...msg,
      uuid: msg.uuid,
      player_name: msg.player_name ?? '',
      game_name: msg.game_name ?? '',
    };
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
    if (deps.isSupermodelGame(request.game_name)) {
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

  async function onReject(from: string): Promise<void> {
    const accepted = acceptedChallengers.delete(from);
    // Whatever the game: the challenger declined or could not start.
    if (accepted || frameDelayAwaitedFrom === from) {
      if (frameDelayAwaitedFrom === from) endFrameDelayWait();
      tellPlayer(deps, T.theyCancelled(nameOf(lobby, from)));
    }
    if (pendingRequests.some((r) => r.target_uuid === from)) {
      deps.appendLog(T.theyRejected(nameOf(lobby, from)));
      dropPendingTo(from);
      await stopRelayHostWhenIdle();
    }
  }

  function onRemoveBefore(gone: string): void {
    acceptedChallengers.delete(gone);
    if (frameDelayAwaitedFrom === gone) {
      dismissFrameDelayToast();
      tellPlayer(deps, T.theyDisconnected(nameOf(lobby, gone)));
      frameDelayAwaitedFrom = '';
    }
  }

  function keyActedOn(from: string): void {
    acceptedChallengers.delete(from);
    endFrameDelayWait();
  }

  return {
    get activeRequests() {
      return activeRequests;
    },
    get pendingRequests() {
      return pendingRequests;
    },
    sendChallengeMsg,
    sendRevokeMsg,
    sendAcceptMsg,
    sendRejectMsg,
    onRequest,
    onRevoke,
    onReject,
    onRemoveBefore,
    takeAnswered,
    accepted: (from) => acceptedChallengers.get(from),
    keyActedOn,
    stopRelayHostWhenIdle,
  };
}
