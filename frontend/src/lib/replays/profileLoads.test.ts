import { describe, expect, it } from 'vitest';
import { loadMissingProfiles } from './merge';
import {
  createProfileLoads,
  PROFILE_LOADS_AT_ONCE,
  PROFILE_LOADS_PER_MINUTE,
  ProfileLoadDeferred,
} from './profileLoads';
import type { ReplayProfile } from './state.svelte';

const profile = (did: string): ReplayProfile => ({ did, handle: `${did}.test`, displayName: did, avatar: '' });

function slowService() {
  const asked: string[] = [];
  const open: (() => void)[] = [];
  let running = 0;
  let most = 0;
  const load = (did: string) => {
    asked.push(did);
    running += 1;
    most = Math.max(most, running);
    return new Promise<ReplayProfile>((done) =>
      open.push(() => {
        running -= 1;
        done(profile(did));
      }),
    );
  };
  const tick = () => new Promise((r) => setTimeout(r, 0));
  const answerAll = async () => {
    for (await tick(); open.length > 0; await tick()) open.shift()!();
  };
  return { load, asked, answerAll, most: () => most };
}

describe('profile loads', () => {
  it(`one request per DID at a time, at most ${PROFILE_LOADS_AT_ONCE} running`, async () => {
    const service = slowService();
    const loadProfile = createProfileLoads(service.load);
    const dids = Array.from({ length: 10 }, (_, i) => `did:plc:a${i}`);
    const all = Promise.all([...dids, ...dids].map(loadProfile));
    await service.answerAll();
    expect((await all).map((p) => p.did)).toEqual([...dids, ...dids]);
    expect(service.asked).toEqual(dids);
    expect(service.most()).toBe(PROFILE_LOADS_AT_ONCE);
  });

  it(`at most ${PROFILE_LOADS_PER_MINUTE} start in a minute; beyond that a merge leaves the DID out`, async () => {
    let now = 0;
    const service = slowService();
    const loadProfile = createProfileLoads(service.load, () => now);
    const dids = Array.from({ length: 3000 }, (_, i) => `did:plc:b${i}`);
    const merged = loadMissingProfiles({}, dids, loadProfile);
    await service.answerAll();
    expect(Object.keys(await merged)).toHaveLength(PROFILE_LOADS_PER_MINUTE);
    await expect(loadProfile('did:plc:late')).rejects.toBeInstanceOf(ProfileLoadDeferred);
    now += 60_000;
    const later = loadProfile('did:plc:late');
    await service.answerAll();
    expect((await later).did).toBe('did:plc:late');
    expect(service.asked).toHaveLength(PROFILE_LOADS_PER_MINUTE + 1);
  });
});
