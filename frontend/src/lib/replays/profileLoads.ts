// Profile loads of the replay browser, held to what one page may ask of the
// replay service however many authors the feed brings: one request per DID at
// a time (callers of the same DID share it; answers are kept in the list's
// profile map, which is never asked for again), at most
// PROFILE_LOADS_AT_ONCE running and PROFILE_LOADS_PER_MINUTE started in any
// minute. A load beyond the minute's share is deferred: it fails at once with
// ProfileLoadDeferred, and the DID is asked for again by a later merge.
import type { ProfileLoader } from './merge';
import type { ReplayProfile } from './state.svelte';

export const PROFILE_LOADS_AT_ONCE = 4;
export const PROFILE_LOADS_PER_MINUTE = 100;
const MINUTE_MS = 60_000;

export class ProfileLoadDeferred extends Error {
  constructor(readonly did: string) {
    super(`profile load of ${did} deferred`);
    this.name = 'ProfileLoadDeferred';
  }
}

export function createProfileLoads(load: ProfileLoader, now: () => number = Date.now): ProfileLoader {
  const inFlight = new Map<string, Promise<ReplayProfile>>();
  const started: number[] = []; // start times within the last minute, oldest first
  const waiting: (() => void)[] = [];
  let running = 0;

  function slot(): Promise<void> {
    if (running < PROFILE_LOADS_AT_ONCE) {
      running += 1;
      return Promise.resolve();
    }
    return new Promise((go) => waiting.push(go));
  }
  function release(): void {
    const next = waiting.shift();
    if (next) next();
    else running -= 1;
  }

  return (did) => {
    const shared = inFlight.get(did);
    if (shared) return shared;
    const t = now();
    while (started.length > 0 && t - started[0] >= MINUTE_MS) started.shift();
    if (started.length >= PROFILE_LOADS_PER_MINUTE) return Promise.reject(new ProfileLoadDeferred(did));
    started.push(t);
    const request = (async () => {
      await slot();
      try {
        return await load(did);
      } finally {
        release();
        inFlight.delete(did);
      }
    })();
    inFlight.set(did, request);
    return request;
  };
}
