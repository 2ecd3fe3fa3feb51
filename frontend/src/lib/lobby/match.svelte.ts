// The match flow, from the challenge to the hand-over to the relay session:
// the challenge lists and answers (challenges.svelte.ts), the frame-delay
// choice of a Supermodel match (frameDelay.svelte.ts), the host start with the
// match record (hostStart.svelte.ts), the accepting side's key, and the
// opponent-left watchdog with the game's end (watchdog.ts). The challenger
// becomes player 1 and relay host, the accepting side player 2 and relay guest.
//
// Runs on the page's single thread; every outside service comes in through
// `deps`, so two matches run side by side in one test process. The host start
// and the key handling wait for the record and the relay key; lobby frames
// that arrive meanwhile are handled at once.
import { emulatorForGame, supermodelEmulator } from '$lib/emulators/definitions';
import { matchTexts as T } from './matchTexts';
import { createChallenges, type Challenges } from './challenges.svelte';
import { createFrameDelayDialog, type FrameDelayModel } from './frameDelay.svelte';
import { createHostStarts, recordMatch } from './hostStart.svelte';
import { readKey } from './keyCheck';
import { listed, logFailure, nameOf, tellPlayer, type MatchDeps, type MatchLobbyHandlers } from './matchDeps';
import {
  rejectMessage,
  type AcceptMessage,
  type KeyMessage,
  type Received,
  type RejectMessage,
  type RemoveMessage,
} from './messages';
import { createWatchdog } from './watchdog';

/** What the page's composition root takes from the match flow. */
export interface Match extends Pick<
  Challenges,
  'activeRequests' | 'pendingRequests' | 'sendChallengeMsg' | 'sendRevokeMsg' | 'sendAcceptMsg' | 'sendRejectMsg'
> {
  /** The "Select Frame Delay" dialog's state and actions. */
  readonly frameDelayDialog: FrameDelayModel;
  /** Handed to the lobby client when the page is made. */
  readonly lobbyHandlers: MatchLobbyHandlers;
  /** The own match launch is `in-game`. */
  matchLaunched(): void;
  clearOpponentLeftTimer(): void;
  /** After an emulator the page launched has ended. */
  onGameClosed(game: string, upload: boolean): Promise<void>;
}

export function createMatch<Agent = unknown>(deps: MatchDeps<Agent>): Match {
  const { lobby, relay, matchSession } = deps;
  const me = () => lobby.activePlayer;
  const isSupermodelGame = (game: string) =>
    emulatorForGame(game, deps.flycastRoms(), deps.supermodelRoms()).name === supermodelEmulator.name;

  const challenges = createChallenges({ ...deps, isSupermodelGame });
  const { stopRelayHostWhenIdle } = challenges;
  const hostStarts = createHostStarts({
    ...deps,
    stopRelayHostWhenIdle,
    matchSetUpStarted: () => watchdog.matchSetUpStarted(),
  });
  const dialog = createFrameDelayDialog({ ...deps, hostStarts, stopRelayHostWhenIdle });

  // One match at a time, from an acted-on accept through the dialog, the host
  // start and the wait to the emulator's close: a second host start would
  // rebind the relay host socket under the first.
  const matchUnderWay = () =>
    dialog.frameDelayDialogOpen || hostStarts.running || me().status === 'waiting' || me().status === 'in-game';

  function notify(text: string): void {
    Promise.resolve()
      .then(() => deps.desktopNotification.sendNotification(text))
      .catch(logFailure('notification failed'));
  }

  // ---- challenger side: acceptance ----

  async function onAccept(msg: Received<AcceptMessage>): Promise<void> {
    const from = msg.uuid;
    const request = from ? challenges.takeAnswered(from, msg.game_name) : undefined;
    if (!from || !request) return;
    if (!listed(lobby, from)) return;
    if (matchUnderWay()) {
      lobby.send(rejectMessage(from));
      deps.appendLog(T.declinedAcceptance(nameOf(lobby, from)));
      return;
    }
    const text = T.theyAccepted(nameOf(lobby, from));
    deps.appendLog(text);
    const game = request.game_name;
    if (isSupermodelGame(game)) {
      notify(text);
      dialog.openFrameDelayDialog(game, from);
      return;
    }
    await hostStarts.hostStart(from, game, request.mod === 'card', -1, null);
  }

  async function onReject(msg: Received<RejectMessage>): Promise<void> {
    const from = msg.uuid;
    if (!from) return;
    hostStarts.rejectedBy(from);
    await challenges.onReject(from);
  }

  /** Before the lobby client drops the player from its list. */
  function onRemoveBefore(msg: Received<RemoveMessage>): void {
    const gone = msg.uuid;
    if (!gone) return;
    const name = nameOf(lobby, gone);
    challenges.onRemoveBefore(gone);
    // Challenger side: a match set up with the one who left ends here, with
    // nothing sent to them and no record posted.
    if (dialog.frameDelayDialogOpen && dialog.frameDelayOpponent === gone) {
      tellPlayer(deps, T.theyDisconnected(name));
      dialog.resetFrameDelayDialog();
      lobby.setStatus('active');
      void stopRelayHostWhenIdle();
    } else if (relay.hostWait && !relay.hostWait.settled && relay.hostWait.targetUuid === gone) {
      // Cancelled, not launched at nobody after 120 s.
      void relay
        .stopRelayHost()
        .catch(logFailure('cancelling the host wait failed'))
        .then(() => tellPlayer(deps, T.theyDisconnected(name)));
    }
  }

  // ---- accepting side: the key ----

  async function onKey(msg: Received<KeyMessage>): Promise<void> {
    const from = msg.opponent_uuid ?? '';
    const accepted = challenges.accepted(from);
    if (accepted === undefined) return; // never accepted, or already acted on
    const game = accepted.game;
    const key = readKey(msg, game);
    if (!key) return;
    challenges.keyActedOn(from);
    watchdog.matchSetUpStarted();
    matchSession.begin(key.matchUuid);
    await recordMatch(deps, game, from, 2, key.matchUuid);
    relay.cardMatch = accepted.card;
    await relay.joinRelaySession(key.server, key.port, key.key, from, game, key.matchUuid, key.delay);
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
    toast: deps.toast,
    uploadReplayAfterGame: deps.uploadReplayAfterGame,
    resetFrameDelayDialog: () => dialog.resetFrameDelayDialog(),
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

  return {
    get activeRequests() {
      return challenges.activeRequests;
    },
    get pendingRequests() {
      return challenges.pendingRequests;
    },
    sendChallengeMsg: challenges.sendChallengeMsg,
    sendRevokeMsg: challenges.sendRevokeMsg,
    sendAcceptMsg: challenges.sendAcceptMsg,
    sendRejectMsg: challenges.sendRejectMsg,
    frameDelayDialog: dialog,
    lobbyHandlers: {
      onRequest: challenges.onRequest,
      onAccept: guarded('accept handling failed', onAccept),
      onReject: guarded('reject handling failed', onReject),
      onRevoke: challenges.onRevoke,
      onKey: guarded('key handling failed', onKey),
      onRemoveBefore,
      opponentLeftCheck: watchdog.opponentLeftCheck,
    },
    matchLaunched: watchdog.matchLaunched,
    clearOpponentLeftTimer: watchdog.clearOpponentLeftTimer,
    onGameClosed: watchdog.onGameClosed,
  };
}
