// The challenger's host start (the record, the relay session registered again,
// the key, the host wait) and the match record that both sides write before
// their launch, raced against a time limit. Runs on the page's single thread;
// the limit is a page timer (injected, so tests drive it).
import { SettingsKey } from '$lib/frame/settingsKeys';
import { errorMessage } from '$lib/frame/errors';
import { matchTexts as T } from './matchTexts';
import { listed, logFailure, type MatchDeps, type MatchLobby, type MatchRelay } from './matchDeps';
import { keyMessage, rejectMessage } from './messages';

/** How long the log-in and the record post may take together before the match goes on without them, in ms. */
export const recordWaitMs = 10_000;

export type RecordDeps<Agent> = Pick<
  MatchDeps<Agent>,
  'readSetting' | 'authenticate' | 'writeMatchRecord' | 'timers' | 'appendLog'
> & {
  lobby: Pick<MatchLobby, 'allPlayers'>;
  toast: Pick<MatchDeps['toast'], 'warning'>;
};

/**
 * Writes the match record (posted with an agent when the login method is
 * `atmosphere`). The record is a trace of the match, not a condition of it: a
 * log-in or post that fails or takes too long is said, and the record is then
 * built and kept without posting, under the same match id.
 */
export async function recordMatch<Agent>(
  deps: RecordDeps<Agent>,
  game: string,
  opponent: string,
  playerNum: number,
  matchUuid: string,
): Promise<void> {
  const attempt = (async () => {
    const agent = deps.readSetting(SettingsKey.loginMethod) === 'atmosphere' ? await deps.authenticate() : null;
    return deps.writeMatchRecord(game, opponent, playerNum, deps.lobby.allPlayers, agent, matchUuid);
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
    deps.toast.warning(errorMessage(e, T.recordFailedToast));
    await deps
      .writeMatchRecord(game, opponent, playerNum, deps.lobby.allPlayers, null, matchUuid)
      .catch(logFailure('building the match record failed'));
  } finally {
    deps.timers.clearTimeout(timer);
  }
}

/** The frame-delay dialog's round that a Start was pressed in, as its host start reads it. */
export interface DialogStart {
  /** The dialog was cancelled, closed or opened anew since the Start. */
  changed(): boolean;
  /** The dialog is open now, in any round. */
  isOpen(): boolean;
  /** The key went out: the dialog closes (`resetFrameDelayDialog`). */
  close(): void;
}

export type HostStartDeps<Agent> = RecordDeps<Agent> &
  Pick<MatchDeps<Agent>, 'uuidV7'> & {
    lobby: Pick<MatchLobby, 'activePlayer' | 'allPlayers' | 'send'>;
    relay: Pick<MatchRelay, 'sessionKey' | 'relayIp' | 'relayPort' | 'reregisterRelaySession' | 'startHostWait'>;
    matchSession: Pick<MatchDeps['matchSession'], 'begin'>;
    stopRelayHostWhenIdle(): Promise<void>;
    /** The key is sent: statuses seen before say nothing about this match. */
    matchSetUpStarted(): void;
  };

export interface HostStarts {
  /** A host start (record, re-registration, key) is under way. */
  readonly running: boolean;
  /**
   * Starts the match against `opponent` as relay host; `dialog` is the
   * frame-delay dialog's Start it comes from, null for a direct start.
   */
  hostStart(opponent: string, game: string, card: boolean, delay: number, dialog: DialogStart | null): Promise<void>;
  /** A `reject` from `opponent`: a host start against them ends as after no key. */
  rejectedBy(opponent: string): void;
}

// One host start under way: what a `reject` from its opponent marks.
interface HostStart {
  opponent: string;
  rejected: boolean;
}

export function createHostStarts<Agent>(deps: HostStartDeps<Agent>): HostStarts {
  const { lobby, relay } = deps;
  let hostStartsRunning = $state(0);
  const hostStarts = new Set<HostStart>();

  function sendKeyMsg(opponentUuid: string, game: string, matchUuid: string, delay = -1): void {
    lobby.send(
      keyMessage({
        uuid: opponentUuid,
        key: relay.sessionKey,
        server: relay.relayIp,
        port: relay.relayPort,
        opponent_uuid: lobby.activePlayer.uuid,
        game_name: game,
        match_uuid: matchUuid,
        delay,
      }),
    );
  }

  async function hostStart(opponent: string, game: string, card: boolean, delay: number, dialog: DialogStart | null) {
    const start: HostStart = { opponent, rejected: false };
    hostStarts.add(start);
    hostStartsRunning += 1;
    try {
      const matchUuid = deps.uuidV7();
      await recordMatch(deps, game, opponent, 1, matchUuid);
      deps.matchSession.begin(matchUuid);
      if (dialog?.changed()) return; // cancelled or closed meanwhile; what was to be sent went out there
      const keyHeld = await relay.reregisterRelaySession();
      if (dialog?.changed()) {
        if (!dialog.isOpen()) await deps.stopRelayHostWhenIdle();
        return;
      }
      if (!keyHeld || start.rejected || !listed(lobby, opponent)) {
        deps.appendLog(T.noSessionKey);
        if (!dialog) {
          lobby.send(rejectMessage(opponent));
          await deps.stopRelayHostWhenIdle();
        }
        return; // from the dialog: it stays open for another Start, Cancel sends the reject
      }
      sendKeyMsg(opponent, game, matchUuid, delay);
      deps.matchSetUpStarted();
      relay.startHostWait(matchUuid, opponent, game, card, delay);
      relay.sessionKey = '';
      dialog?.close();
    } finally {
      hostStarts.delete(start);
      hostStartsRunning -= 1;
    }
  }

  return {
    get running() {
      return hostStartsRunning > 0;
    },
    hostStart,
    rejectedBy(opponent) {
      for (const start of hostStarts) if (start.opponent === opponent) start.rejected = true;
    },
  };
}
