// The replay browser's page state: the replay list in the shape of live-feed
// commit events, the profiles of the players in it, and the paging of the
// replay service. The replay browser makes one; components read it, and only
// the actions of replayService.ts and liveFeed.ts write it.

import type { ReplayEvent, ReplayProfile } from '$lib/model/replays';

export type { ReplayEvent, ReplayOpponent, ReplayProfile, ReplayRecord } from '$lib/model/replays';

export const REPLAY_COLLECTION = 'app.mirel.lobby.replay';
export const MATCH_COLLECTION = 'app.mirel.lobby.match';

export interface ReplayState {
  replayEvents: ReplayEvent[];
  replayProfiles: Record<string, ReplayProfile>;
  replayLoading: boolean;
  replayApiError: string;
  replayPage: number;
  replayPageSize: number;
  replayTotalPages: number;
}

export function createReplayState(initial: Partial<ReplayState> = {}): ReplayState {
  const state = $state<ReplayState>({
    replayEvents: [],
    replayProfiles: {},
    replayLoading: false,
    replayApiError: '',
    replayPage: 1,
    replayPageSize: 50,
    replayTotalPages: 1,
    ...initial,
  });
  return state;
}

// Profiles land on the map as it is when they arrive, so profiles that other
// merges added meanwhile stay.
export function addReplayProfiles(state: ReplayState, loaded: Record<string, ReplayProfile>): void {
  if (loaded !== state.replayProfiles) state.replayProfiles = { ...state.replayProfiles, ...loaded };
}

export function replayEventKey(e: ReplayEvent): string {
  return `${e.did}:${e.commit.rkey}`;
}
