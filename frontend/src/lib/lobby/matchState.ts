// The page's one match at a time: set by the launches and the relay session,
// read by the watchdog and the replay upload, cleared when the game closes.
import type { EmulatorDefinition } from '$lib/emulators/definitions';

export interface MatchState {
  currentMatchUuid: string; // "" when there is no match
  isPlayerOne: boolean; // false only when this side joined the relay session as guest
  runningEmulator: EmulatorDefinition | null; // null for test and replay launches
}

export function newMatchState(): MatchState {
  return { currentMatchUuid: '', isPlayerOne: true, runningEmulator: null };
}

export const matchState: MatchState = newMatchState();
