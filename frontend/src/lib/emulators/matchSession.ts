// The page's one match at a time. Its fields change only through the
// transitions below: the match flow begins a match (host and guest), the
// launcher begins a test game and names the emulator it starts, the relay
// session marks the guest's launch and undoes it when the launch fails, and
// the game's end clears it all. The watchdog and the replay upload read it.
import type { EmulatorDefinition } from '$lib/emulators/definitions';

export interface MatchSession {
  /** "" when there is no match. */
  readonly currentMatchUuid: string;
  /** false only once this side launches as the relay session's guest. */
  readonly isPlayerOne: boolean;
  /** The match launch's emulator; null for test games and replays. */
  readonly runningEmulator: EmulatorDefinition | null;
  /** A match (or a test game) takes its id: the host once its record is written, the guest on the key. */
  begin(matchUuid: string): void;
  /** An emulator is about to start: the match's, or null for a test game or a replay. */
  launching(emulator: EmulatorDefinition | null): void;
  /** The guest's launch is about to start: this side plays as number 2. */
  launchingAsGuest(): void;
  /** A match launch did not start: this side is number 1 again. */
  launchFailed(): void;
  /** The emulator has closed: no match. */
  ended(): void;
}

export function createMatchSession(): MatchSession {
  let currentMatchUuid = '';
  let isPlayerOne = true;
  let runningEmulator: EmulatorDefinition | null = null;

  return {
    get currentMatchUuid() {
      return currentMatchUuid;
    },
    get isPlayerOne() {
      return isPlayerOne;
    },
    get runningEmulator() {
      return runningEmulator;
    },
    begin(matchUuid) {
      currentMatchUuid = matchUuid;
    },
    launching(emulator) {
      runningEmulator = emulator;
    },
    launchingAsGuest() {
      isPlayerOne = false;
    },
    launchFailed() {
      isPlayerOne = true;
    },
    ended() {
      runningEmulator = null;
      currentMatchUuid = '';
      isPlayerOne = true;
    },
  };
}
