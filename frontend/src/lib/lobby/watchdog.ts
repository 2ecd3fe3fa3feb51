// The opponent-left watchdog and the game's end. During a match nothing in the
// emulator ends it when the other side has gone: a lobby `status` showing the
// opponent out of our game, or the opponent's `remove`, closes the own
// emulator after a grace period. `onGameClosed` runs when any emulator the
// page launched has ended: the replay upload started, and without waiting for
// it the match state cleared and the status from before the game restored. Runs on the page's single thread;
// the grace timer is a page timer (injected, so tests drive it).
import { emulatorFolderName } from '$lib/emulators/definitions';
import { graceMsFromText, SettingsKey } from '$lib/frame/settingsKeys';
import { errorMessage } from '$lib/frame/errors';
import type { Timers } from '$lib/frame/timers';
import type { MatchSession } from '$lib/emulators/matchSession';
import { matchTexts as T } from './matchTexts';
import type { Received, RemoveMessage, StatusMessage } from './messages';
import type { Player } from '$lib/model/player';

export interface WatchdogDeps {
  activePlayer(): Pick<Player, 'uuid' | 'status' | 'game_name' | 'opponent_uuid'>;
  matchSession: Pick<MatchSession, 'runningEmulator' | 'ended'>;
  readSetting(key: string): string | null | undefined;
  timers: Timers;
  appendLog(text: string): void;
  /** A line to the log service at Info (not shown in the log panel). */
  logInfo(text: string): void;
  /** Raises an OS notification; the permission is not asked for here. */
  notify(text: string): unknown;
  invoke(command: string, args: Record<string, unknown>): Promise<unknown>;
  toast: { error(text: string): unknown };
  /** The replay upload of a finished game; it reports its own failures. */
  uploadReplayAfterGame(game: string, upload: boolean): Promise<unknown> | unknown;
  resetFrameDelayDialog(): void;
  relayUnlisten(): void;
  setStatus(status: string): unknown;
  statusBeforeGame(): string;
}

/** What the match flow uses of the watchdog. */
export interface Watchdog {
  /** The lobby client's check after a `status` or `remove` has been applied (lobby -> client). */
  opponentLeftCheck(msg: Received<StatusMessage> | Received<RemoveMessage>, reason: string): void;
  /** A match's set-up begins (the key sent or acted on): earlier statuses say nothing about it. */
  matchSetUpStarted(): void;
  /** The own match launch is `in-game`: an opponent seen out of the game meanwhile is acted on now. */
  matchLaunched(): void;
  clearOpponentLeftTimer(): void;
  /** Any emulator the page launched has ended: the replay upload started, the match state cleared. */
  onGameClosed(game: string, upload: boolean): Promise<void>;
}

export function createWatchdog(deps: WatchdogDeps): Watchdog {
  const { timers, matchSession } = deps;
  let timer: unknown = null;
  let notedUuid = '';
  // Players whose status showed them out of a game while our match was being
  // set up, before our launch could arm the watchdog: an opponent whose own
  // launch failed (or who gave up) says so once, maybe while ours is starting.
  const outDuringSetUp = new Set<string>();

  const opponentLeftGraceMs = () => graceMsFromText(deps.readSetting(SettingsKey.opponentLeftGraceMs));

  /** A match launch's emulator runs against an opponent; test games and replays never count. */
  function opponentLeftWatchArmed(): boolean {
    const me = deps.activePlayer();
    return (
      me.status === 'in-game' && me.opponent_uuid !== '' && me.game_name !== '' && matchSession.runningEmulator !== null
    );
  }

  /** The status shows its player no longer in our game. */
  function opponentLeftGame(msg: Received<StatusMessage>): boolean {
    const me = deps.activePlayer();
    return msg.status !== 'in-game' || msg.game_name !== me.game_name || msg.opponent_uuid !== me.uuid;
  }

  function clearOpponentLeftTimer(): void {
    if (timer !== null) timers.clearTimeout(timer);
    timer = null;
    notedUuid = '';
  }

  function armOpponentLeftWatchdog(reason: string): void {
    if (!opponentLeftWatchArmed() || timer !== null) return;
    const ms = opponentLeftGraceMs();
    const text = T.closingEmulator(reason);
    deps.appendLog(text);
    Promise.resolve()
      .then(() => deps.notify(text))
      .catch((e) => console.error('notification failed:', e));
    notedUuid = deps.activePlayer().opponent_uuid;
    timer = timers.setTimeout(onGraceOver, ms);
  }

  function onGraceOver(): void {
    const noted = notedUuid;
    timer = null;
    notedUuid = '';
    const running = matchSession.runningEmulator;
    // The opponent is not looked at again: one back in our game is closed all the same.
    if (!opponentLeftWatchArmed() || running === null || deps.activePlayer().opponent_uuid !== noted) return;
    deps.invoke('terminate_emulator', { emulator: emulatorFolderName(running) }).then(
      (outcome) => deps.logInfo(T.terminateOutcome(String(outcome))),
      (error) => deps.toast.error(errorMessage(error, T.closeEmulatorFailed)),
    );
  }

  function opponentLeftCheck(msg: Received<StatusMessage> | Received<RemoveMessage>, reason: string): void {
    if (!opponentLeftWatchArmed()) {
      // The host's `waiting` is the normal step before its launch.
      if (msg.type === 'status' && msg.uuid) {
        if (msg.status === 'in-game' || msg.status === 'waiting') outDuringSetUp.delete(msg.uuid);
        else outDuringSetUp.add(msg.uuid);
      }
      return;
    }
    const opponent = deps.activePlayer().opponent_uuid;
    if (msg.uuid !== opponent) return;
    if (msg.type === 'status' && !opponentLeftGame(msg)) return;
    armOpponentLeftWatchdog(reason);
  }

  function matchSetUpStarted(): void {
    outDuringSetUp.clear();
  }

  function matchLaunched(): void {
    if (outDuringSetUp.has(deps.activePlayer().opponent_uuid)) armOpponentLeftWatchdog(T.opponentLeftGame);
    outDuringSetUp.clear();
  }

  async function onGameClosed(game: string, upload: boolean): Promise<void> {
    deps.logInfo(T.gameClosed(game));
    // Started here, before the clean-up, and not awaited: the upload reads
    // the match state as it starts and goes on in the background, so a hosting
    // provider that stops answering does not keep the player in-game.
    let uploading: unknown;
    try {
      uploading = deps.uploadReplayAfterGame(game, upload);
    } catch (e) {
      uploading = Promise.reject(e);
    }
    Promise.resolve(uploading).catch((e) => console.error('replay upload after the game failed:', e));
    deps.resetFrameDelayDialog();
    clearOpponentLeftTimer();
    matchSession.ended();
    // The client's own object, changed in place as setStatus does.
    deps.activePlayer().opponent_uuid = '';
    deps.relayUnlisten();
    deps.setStatus(deps.statusBeforeGame() || 'active');
  }

  return {
    opponentLeftCheck,
    matchSetUpStarted,
    matchLaunched,
    clearOpponentLeftTimer,
    onGameClosed,
  };
}
