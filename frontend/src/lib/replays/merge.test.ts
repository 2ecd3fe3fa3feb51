import { describe, expect, it, vi } from 'vitest';
import type { AtprotoMatchRecord } from '$lib/atproto/records';
import {
  enrichReplayEvent,
  filterReplayEvents,
  loadMissingProfiles,
  mergeReplayEvents,
  replayBlobCid,
  sanitizeReplayRecord,
  validBlobCid,
} from './merge';
import { replayEventKey, type ReplayEvent, type ReplayOpponent } from './state.svelte';

const CID = 'bafkreihdwdcefgh4dqkjv67uzcmw7ojee6xedzdetojuzjevtenxquvyku';
const CID_V0 = 'QmYwAPJzv5CZsnA625s3Xf2nemtYgPpHdWEz79ojWnPbdG';
const A = 'did:plc:aaaaaaaaaaaaaaaaaaaaaaaa';
const B = 'did:plc:bbbbbbbbbbbbbbbbbbbbbbbb';
const C = 'did:plc:cccccccccccccccccccccccc';

function opp(did: string, extra: Partial<ReplayOpponent> = {}): ReplayOpponent {
  return { did, displayName: '', emailSha: '', playerNum: 2, countryCode: '', ...extra };
}

function entry(did: string, rkey: string, extra: Record<string, unknown> = {}): ReplayEvent {
  return {
    kind: 'commit',
    did,
    commit: {
      collection: 'app.mirel.lobby.replay',
      rkey,
      operation: 'create',
      record: sanitizeReplayRecord({ filename: `${rkey}.flyr`, blobCid: CID, ...extra }),
    },
  };
}

const keys = (list: ReplayEvent[]) => list.map(replayEventKey);
const noProfiles = vi.fn(async (did: string) => ({ did, handle: '', displayName: did, avatar: '' }));

describe('mergeReplayEvents', () => {
  it.each([
    {
      name: 'a create then an update of one record: one entry, replaced in place',
      old: [entry(A, 'x'), entry(A, 'r1', { gameName: 'old' }), entry(B, 'y')],
      incoming: [entry(A, 'r1', { gameName: 'new' })],
      want: [`${A}:x`, `${A}:r1`, `${B}:y`],
    },
    {
      name: 'the same replay from a page and then from the feed: one entry',
      old: [entry(A, 'r1')],
      incoming: [entry(A, 'r1')],
      want: [`${A}:r1`],
    },
    {
      name: 'A, B, C arriving in one merge stand at the top as C, B, A',
      old: [entry(C, 'old')],
      incoming: [entry(A, 'a'), entry(B, 'b'), entry(C, 'c')],
      want: [`${C}:c`, `${B}:b`, `${A}:a`, `${C}:old`],
    },
    {
      name: 'a key repeated among the new entries keeps one entry, the later one',
      old: [],
      incoming: [entry(A, 'a', { gameName: '1' }), entry(B, 'b'), entry(A, 'a', { gameName: '2' })],
      want: [`${B}:b`, `${A}:a`],
    },
  ])('$name', async ({ old, incoming, want }) => {
    const { events } = await mergeReplayEvents(old, {}, incoming, noProfiles);
    expect(keys(events)).toEqual(want);
    const merged = events.find((e) => replayEventKey(e) === replayEventKey(incoming.at(-1)!))!;
    expect(merged.commit.record.gameName).toBe(incoming.at(-1)!.commit.record.gameName);
  });

  it('no incoming entries: the same list and no profile request', async () => {
    const old = [entry(A, 'a')];
    const loader = vi.fn();
    const profiles = {};
    const r = await mergeReplayEvents(old, profiles, [], loader);
    expect(r.events).toBe(old);
    expect(r.profiles).toBe(profiles);
    expect(loader).not.toHaveBeenCalled();
  });

  it('loads the profiles of the uploaders and opponents of the incoming entries only', async () => {
    const loader = vi.fn(async (did: string) => ({ did, handle: '', displayName: did, avatar: '' }));
    const r = await mergeReplayEvents([entry(C, 'c')], {}, [entry(A, 'a', { opponents: [opp(B), opp('')] })], loader);
    expect(Object.keys(r.profiles).sort()).toEqual([A, B]);
  });

  it('fills blobCid from the replay blob reference when the record has none', async () => {
    const e = entry(A, 'a', { blobCid: '', replay: { $type: 'blob', ref: { $link: CID } } });
    const { events } = await mergeReplayEvents([], {}, [e], noProfiles);
    expect(events[0].commit.record.blobCid).toBe(CID);
    expect(e.commit.record.blobCid).toBe('');
  });
});

describe('blobCid', () => {
  it.each([
    ['a link object in ref', { replay: { ref: { $link: CID } } }, CID],
    ['$link of the reference', { replay: { $link: CID } }, CID],
    ['link of the reference', { replay: { link: CID_V0 } }, CID_V0],
    ['no reference', {}, ''],
    ['a CID that is not one', { replay: { ref: { $link: '../../etc/passwd' } } }, ''],
  ])('%s', (_n, record, want) => {
    expect(replayBlobCid(record)).toBe(want);
  });

  it.each([
    [CID, CID],
    [CID_V0, CID_V0],
    ['b' + 'a'.repeat(49), ''], // too short
    ['b' + 'a'.repeat(128), ''], // too long
    ['B' + 'A'.repeat(58), ''],
    ['Qm' + '0'.repeat(44), ''], // 0 is no base58 digit
    [42, ''],
  ])('valid CID %s', (cid, want) => expect(validBlobCid(cid)).toBe(want));
});

describe('sanitizeReplayRecord', () => {
  it('answers empty values for fields of the wrong type', () => {
    const r = sanitizeReplayRecord({
      matchUuid: 5,
      gameName: 'vf4',
      playerNum: 1.5,
      duration: -3,
      opponents: 'nobody',
      filename: null,
    });
    expect(r).toMatchObject({ matchUuid: '', gameName: 'vf4', playerNum: 0, duration: 0, opponents: [], filename: '' });
    expect(sanitizeReplayRecord('text').opponents).toEqual([]);
  });

  it('an opponent DID that fails the syntax counts as empty', () => {
    const r = sanitizeReplayRecord({ opponents: [{ did: 'did:plc:a/b', displayName: 'x', playerNum: 2 }, 'junk'] });
    expect(r.opponents).toEqual([opp('', { displayName: 'x' })]);
  });
});

describe('loadMissingProfiles', () => {
  it('nothing missing: the same map, nothing requested', async () => {
    const map = { [A]: { did: A, handle: '', displayName: 'a', avatar: '' } };
    const loader = vi.fn();
    expect(await loadMissingProfiles(map, [A, A], loader)).toBe(map);
    expect(loader).not.toHaveBeenCalled();
  });

  it('loads each distinct missing DID once, all at once', async () => {
    const started: string[] = [];
    const release: (() => void)[] = [];
    const loader = (did: string) => {
      started.push(did);
      return new Promise<any>((res) => release.push(() => res({ did, handle: '', displayName: did, avatar: '' })));
    };
    const p = loadMissingProfiles({}, [A, B, A, C], loader);
    expect(started).toEqual([A, B, C]);
    release.forEach((r) => r());
    expect(Object.keys(await p)).toEqual([A, B, C]);
  });

  it('one failure fails the step and leaves the map unchanged', async () => {
    const map = {};
    const loader = async (did: string) => {
      if (did === B) throw new Error('Failed to fetch profile: 500');
      return { did, handle: '', displayName: did, avatar: '' };
    };
    await expect(loadMissingProfiles(map, [A, B], loader)).rejects.toThrow('Failed to fetch profile: 500');
    expect(map).toEqual({});
  });
});

describe('filterReplayEvents', () => {
  const list = [
    entry(A, 'a1', { filename: 'Alice_vs_Bob_vf4.flyr' }),
    entry(B, 'b1', { filename: 'Bob_vs_Alice_vf4.flyr', opponents: [opp(A)] }),
    entry(B, 'b2', { filename: 'Bob_vs_Carol_mvc2.flyr', opponents: [opp(C)] }),
    entry(C, 'c1', { filename: 'Carol_vs_Dan_VF4.flyr' }),
  ];
  it.each([
    ['a did: word and a second word', `${A} vf4`, [`${A}:a1`, `${B}:b1`]],
    ['a did: word in upper case', `${A.toUpperCase()}`, [`${A}:a1`, `${B}:b1`]],
    ['no did: word: the file name only', 'VF4', [`${A}:a1`, `${B}:b1`, `${C}:c1`]],
    ['empty', '', [`${A}:a1`, `${B}:b1`, `${B}:b2`, `${C}:c1`]],
    ['the text List Replays sets: a DID and one blank', `${C} `, [`${B}:b2`, `${C}:c1`]],
    ['two did: words', `${B} ${C}`, [`${B}:b2`]],
    ['a word found nowhere', 'tekken', []],
  ])('%s', (_n, search, want) => {
    expect(keys(filterReplayEvents(list, search))).toEqual(want);
  });
});

describe('enrichReplayEvent', () => {
  const match: AtprotoMatchRecord = {
    $type: 'app.mirel.lobby.match',
    createdAt: '2026-01-01T00:00:00.000Z',
    matchUuid: '0190e5c4-0000-7000-8000-000000000001',
    gameName: 'vf4',
    emulator: { name: 'flycast', version: 'mirel-7-preview4' },
    players: [
      { uuid: 'u1', did: A, displayName: 'Alice', emailSha: '', playerNum: 1, countryCode: 'DE' },
      { uuid: 'u2', did: B, displayName: 'Bob', emailSha: 'sha-b', playerNum: 2, countryCode: 'JP' },
    ],
    client: { name: 'mirel-lobby', version: '0.1.26' },
  };

  it('a known match fills the country code and the first opponent', () => {
    const e = entry(A, 'r', {
      matchUuid: match.matchUuid,
      countryCode: '',
      opponents: [opp('', { displayName: 'bob?', playerNum: 0 }), opp(C)],
    });
    const out = enrichReplayEvent(e, [match]);
    expect(out.commit.record.countryCode).toBe('DE');
    expect(out.commit.record.opponents).toEqual([
      { did: B, displayName: 'Bob', emailSha: 'sha-b', playerNum: 2, countryCode: 'JP' },
      opp(C),
    ]);
    expect(e.commit.record.countryCode).toBe('');
    expect(e.commit.record.opponents[0].displayName).toBe('bob?');
  });

  it.each([
    ['an unknown match', '0190e5c4-0000-7000-8000-00000000ffff'],
    ['no match id', ''],
  ])('%s: as it came', (_n, matchUuid) => {
    const e = entry(A, 'r', { matchUuid, countryCode: 'FR' });
    expect(enrichReplayEvent(e, [match])).toBe(e);
  });
});
