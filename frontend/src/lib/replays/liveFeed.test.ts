// The live-feed client and the feed loop against the loopback feed of
// tests/fakes/live-feed, with the `ws` package's WebSocket.
import { createRequire } from 'node:module';
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { createMatchRecords, type MatchRecords } from '$lib/atproto/records';
import { createMatchSession } from '$lib/emulators/matchSession';
import { httpFetch } from '$lib/services/http';
import { createPageLog } from '$lib/frame/log.svelte';
import { installFakeBridge, type FakeBridge } from '$lib/testing/fakeBridge';
import { installFakeHttp } from '$lib/testing/fakeHttp';
import { startNodeFake, type NodeFake } from '$lib/testing/nodeFakes';
import { subscribeJetstream, type JetstreamEvent, type JetstreamSubscription } from './jetstream';
import {
  createLiveFeed,
  MAX_KNOWN_MATCHES,
  MAX_REPLAY_ROWS,
  type LiveFeed,
  type LiveFeedDeps,
  type LiveFeedRun,
} from './liveFeed';
import { sanitizeReplayRecord } from './merge';
import { createReplayService } from './replayService';
import { createReplayState, type ReplayState } from './state.svelte';

const { logError } = createPageLog();
// The records here only hold the known matches; nothing logs on or posts.
const noIdentity = {
  authenticate: () => Promise.reject(new Error('not logged on')),
  toast: { error: () => {} },
  logInfo: () => {},
};

// Under Vitest's browser conditions `import 'ws'` is its browser stub.
const WebSocket = createRequire(import.meta.url)('ws');

const A = 'did:plc:aaaaaaaaaaaaaaaaaaaaaaaa';
const B = 'did:plc:bbbbbbbbbbbbbbbbbbbbbbbb';
const M = 'did:plc:mmmmmmmmmmmmmmmmmmmmmmmm';
const CID = 'bafkreihdwdcefgh4dqkjv67uzcmw7ojee6xedzdetojuzjevtenxquvyku';
const MATCH_ID = '0190e5c4-1111-7000-8000-000000000001';
const O = 'https://replay.test';
const T0 = 1_700_000_000_000; // ms

let feed: NodeFake;
beforeAll(async () => {
  feed = await startNodeFake('live-feed', ['--port', '0']);
});
afterAll(() => feed.stop());

let t = T0 * 1000;
function commit(collection: string, rkey: string, did = A, extra: Record<string, unknown> = {}): JetstreamEvent {
  t += 10;
  return {
    did,
    time_us: t,
    kind: 'commit',
    commit: { rev: `rev${t}`, operation: 'create', collection, rkey, cid: CID, record: {}, ...extra },
  } as JetstreamEvent;
}

function replayEvent(rkey: string, did = A, record: Record<string, unknown> = {}, operation = 'create') {
  const e = commit('app.mirel.lobby.replay', rkey, did, { operation });
  if (operation === 'delete') {
    delete e.commit!.cid;
    delete e.commit!.record;
  } else
    e.commit!.record = {
      $type: 'app.mirel.lobby.replay',
      matchUuid: MATCH_ID,
      gameName: 'vf4',
      filename: `${rkey}.flyr`,
      opponents: [{ did: '', displayName: 'guest', playerNum: 2 }],
      replay: { $type: 'blob', ref: { $link: CID }, mimeType: 'application/octet-stream', size: 3 },
      ...record,
    };
  return e;
}

function matchEvent(did: string, players: unknown, matchUuid = MATCH_ID) {
  const e = commit('app.mirel.lobby.match', `m${t}`, did);
  e.commit!.record = { $type: 'app.mirel.lobby.match', matchUuid, gameName: 'vf4', players };
  return e;
}

const player = (did: string, playerNum: number, countryCode: string, displayName: string) => ({
  uuid: `u-${displayName}`,
  did,
  displayName,
  emailSha: '',
  playerNum,
  countryCode,
});

function nextEvent(sub: JetstreamSubscription, ms = 5_000) {
  const it = sub[Symbol.asyncIterator]();
  return Promise.race([
    it.next(),
    new Promise<never>((_, reject) => setTimeout(() => reject(new Error('no event')), ms)),
  ]);
}

const connections = () => feed.lines.filter((l) => l.event === 'connection');
const inject = (event: unknown) => feed.send({ cmd: 'inject', event });

async function connected(after: number) {
  await vi.waitFor(() => expect(connections().length).toBeGreaterThan(after), { timeout: 8_000 });
  // the socket counts as a subscriber once its backlog went out
  await vi.waitFor(() => expect(feed.lines.filter((l) => l.event === 'message').length).toBeGreaterThan(after));
}

describe('subscribeJetstream', () => {
  let sub: JetstreamSubscription | undefined;
  afterEach(() => sub?.close());

  it('asks for both collections in order from the time of subscribing, and sends the options on every connect', async () => {
    const before = connections().length;
    const messages = feed.lines.filter((l) => l.event === 'message').length;
    sub = subscribeJetstream({
      url: feed.info.url,
      wantedCollections: ['app.mirel.lobby.replay', 'app.mirel.lobby.match'],
      WebSocket,
      now: () => T0,
    });
    await connected(before);
    expect(connections()[before].url).toBe(
      `/subscribe?wantedCollections=app.mirel.lobby.replay&wantedCollections=app.mirel.lobby.match&cursor=${T0 * 1000}`,
    );
    const options = JSON.stringify({
      type: 'options_update',
      payload: { wantedCollections: ['app.mirel.lobby.replay', 'app.mirel.lobby.match'] },
    });
    expect(
      feed.lines
        .filter((l) => l.event === 'message')
        .slice(messages)
        .map((l) => l.text),
    ).toEqual([options]);

    // After a dropped connection: the cursor of the last event, no event lost or repeated.
    const e1 = replayEvent('r1');
    const e2 = replayEvent('r2');
    inject(e1);
    inject(e2);
    expect((await nextEvent(sub)).value).toEqual(e1);
    expect((await nextEvent(sub)).value).toEqual(e2);
    feed.send({ cmd: 'drop' });
    await feed.waitFor((l) => l.event === 'done' && l.cmd === 'drop', 5_000, feed.lines.length - 1);
    const e3 = replayEvent('r3'); // written while the connection is down
    inject(e3);
    await connected(before + 1);
    expect(connections()[before + 1].url).toMatch(new RegExp(`&cursor=${e2.time_us}$`));
    expect(
      feed.lines
        .filter((l) => l.event === 'message')
        .slice(messages)
        .map((l) => l.text),
    ).toEqual([options, options]);
    const e4 = replayEvent('r4');
    inject(e4);
    expect((await nextEvent(sub)).value).toEqual(e3);
    expect((await nextEvent(sub)).value).toEqual(e4);
  }, 20_000);

  it('drops frames without the Jetstream shape and delivers the later events', async () => {
    const before = connections().length;
    sub = subscribeJetstream({ url: feed.info.url, wantedCollections: ['app.mirel.lobby.replay'], WebSocket });
    await connected(before);
    const noRkey = replayEvent('x');
    delete (noRkey.commit as any).rkey;
    const stringRecord = replayEvent('y');
    (stringRecord.commit as any).record = 'a record';
    const noCid = replayEvent('z');
    delete (noCid.commit as any).cid;
    const badOperation = replayEvent('w');
    (badOperation.commit as any).operation = 'patch';
    feed.send({ cmd: 'inject', text: 'not json' });
    feed.send({ cmd: 'inject', text: '[1,2]' });
    inject({ kind: 'commit', time_us: 1, commit: replayEvent('v').commit }); // no did
    inject({ ...replayEvent('u'), time_us: '1' });
    for (const bad of [noRkey, stringRecord, noCid, badOperation]) inject(bad);
    const good = replayEvent('good');
    const identity = { did: A, time_us: good.time_us + 1, kind: 'identity' };
    const deleted = replayEvent('gone', A, {}, 'delete');
    inject(good);
    inject(identity);
    inject(deleted);
    expect((await nextEvent(sub)).value).toEqual(good);
    expect((await nextEvent(sub)).value).toEqual(identity);
    expect((await nextEvent(sub)).value).toEqual(deleted);
  });

  it('close() ends delivery and no reconnect follows', async () => {
    const before = connections().length;
    sub = subscribeJetstream({ url: feed.info.url, wantedCollections: ['app.mirel.lobby.replay'], WebSocket });
    await connected(before);
    const waiting = nextEvent(sub);
    sub.close();
    expect(await waiting).toEqual({ value: undefined, done: true });
    inject(replayEvent('late'));
    await new Promise((r) => setTimeout(r, 1_500)); // three times the first reconnect wait
    expect(connections().length).toBe(before + 1);
    expect(await nextEvent(sub)).toEqual({ value: undefined, done: true });
  });
});

describe('startLiveFeed', () => {
  let bridge: FakeBridge;
  let run: LiveFeedRun | undefined;
  let destroyed = false;
  let state: ReplayState;
  let records: MatchRecords;
  let live: LiveFeed;

  // A feed of its own over the given list, its profiles from the fake replay service.
  function makeFeed(initial: Partial<ReplayState> = {}, subscribe?: LiveFeedDeps['subscribe']): LiveFeed {
    state = createReplayState(initial);
    const service = createReplayService(
      { origin: O, fetch: httpFetch, timers: globalThis, toast: { info: () => {} } },
      state,
    );
    live = createLiveFeed({
      state,
      knownMatches: records,
      loadProfile: service.loadProfile,
      logError,
      url: feed.info.url,
      WebSocket,
      subscribe,
    });
    return live;
  }

  beforeEach(async () => {
    bridge = installFakeBridge({ 'plugin:log|log': () => null });
    records = createMatchRecords({ matchSession: createMatchSession(), ...noIdentity });
    makeFeed();
    run = undefined;
    destroyed = false;
  });
  afterEach(async () => {
    run?.subscription.close();
    await run?.done;
    bridge.uninstall();
  });

  const profileRoute = (did: string, displayName: string) => ({
    [`${O}/api/profiles/${encodeURIComponent(did)}`]: { body: JSON.stringify({ did, displayName }) },
  });

  async function start() {
    const before = connections().length;
    run = live.startLiveFeed(() => destroyed);
    await connected(before);
  }
  const keys = () => state.replayEvents.map((e) => `${e.did}:${e.commit.rkey}`);

  it('match records of their players fill knownMatches and complete the replays; forged ones change nothing', async () => {
    installFakeHttp(bridge, { ...profileRoute(A, 'Alice'), ...profileRoute(B, 'Bob') });
    await start();
    const players = [player(A, 1, 'DE', 'Alice'), player(B, 2, 'JP', 'Bob')];
    inject(matchEvent(A, players));
    inject(matchEvent(B, [players[1], players[0]])); // the other side's record of the same match
    inject(matchEvent(M, players)); // written by someone who did not play
    inject(matchEvent(M, [player(M, 1, 'XX', 'Mallory'), player(B, 2, 'JP', 'Bob')])); // another match's players
    inject(matchEvent(A, [...players, player(M, 3, 'XX', 'Mallory')], '0190e5c4-1111-7000-8000-000000000002'));
    inject(matchEvent(A, players, 'not-a-uuid'));
    inject(replayEvent('r1', A, { countryCode: '' }));
    await vi.waitFor(() => expect(keys()).toEqual([`${A}:r1`]));
    expect(records.knownMatches).toHaveLength(1);
    expect(records.knownMatches[0].players.map((p) => p.did)).toEqual([B, A]);
    expect(Object.keys(records.knownMatches[0])).toEqual([
      '$type',
      'createdAt',
      'matchUuid',
      'gameName',
      'emulator',
      'players',
      'client',
    ]);
    const record = state.replayEvents[0].commit.record;
    expect(record.countryCode).toBe('DE');
    expect(record.blobCid).toBe(CID);
    expect(record.opponents[0]).toMatchObject({ did: B, displayName: 'Bob', countryCode: 'JP', playerNum: 2 });
    expect(Object.keys(state.replayProfiles).sort()).toEqual([A, B]);
  });

  it('known matches and the replay rows are bounded, the oldest go first, match texts cut', async () => {
    const big = 'x'.repeat(10_000);
    for (let i = 0; i < MAX_KNOWN_MATCHES + 50; i++) {
      const id = `0190e5c4-1111-7000-8000-${String(i).padStart(12, '0')}`;
      await live.handleFeedEvent(matchEvent(A, [player(A, 1, 'DE', big)], id));
    }
    expect(records.knownMatches).toHaveLength(MAX_KNOWN_MATCHES);
    expect(records.knownMatches[0].matchUuid).toBe('0190e5c4-1111-7000-8000-000000000050');
    expect(records.knownMatches[0].players[0].displayName).toHaveLength(256);

    makeFeed({
      replayProfiles: { [A]: { did: A, handle: 'a.test', displayName: 'A', avatar: '' } },
      replayEvents: Array.from({ length: MAX_REPLAY_ROWS }, (_, i) => ({
        kind: 'commit' as const,
        did: A,
        commit: {
          collection: 'app.mirel.lobby.replay',
          rkey: `old${i}`,
          operation: 'create',
          record: sanitizeReplayRecord({}),
        },
      })),
    });
    await live.handleFeedEvent(replayEvent('new'));
    expect(state.replayEvents).toHaveLength(MAX_REPLAY_ROWS);
    expect(keys()[0]).toBe(`${A}:new`);
    expect(keys().at(-1)).toBe(`${A}:old${MAX_REPLAY_ROWS - 2}`);
  }, 30_000);

  it('an update replaces in place, a delete removes exactly that entry, bad events are skipped', async () => {
    installFakeHttp(bridge, { ...profileRoute(A, 'Alice'), ...profileRoute(B, 'Bob') });
    await start();
    inject(replayEvent('r1', A));
    inject(replayEvent('r1', B));
    inject(replayEvent('r2', A));
    inject(replayEvent('r1', A, { gameName: 'mvc2' }, 'update'));
    inject(replayEvent('r1', 'did:plc:a/b')); // an uploader DID that fails the syntax
    inject(replayEvent('..', A));
    inject(replayEvent('r1', B, {}, 'delete'));
    inject(replayEvent('r3', A, { duration: -5, playerNum: 'one', opponents: 'x' }));
    await vi.waitFor(() => expect(keys()).toEqual([`${A}:r3`, `${A}:r2`, `${A}:r1`]));
    expect(state.replayEvents[2].commit.record.gameName).toBe('mvc2');
    expect(state.replayEvents[2].commit.operation).toBe('update');
    expect(state.replayEvents[0].commit.record).toMatchObject({ duration: 0, playerNum: 0, opponents: [] });
  });

  it('a failed profile load keeps the event without the profile, logs it and goes on', async () => {
    installFakeHttp(bridge, {
      [`${O}/api/profiles/${encodeURIComponent(A)}`]: { status: 500, statusText: 'Internal Server Error' },
      ...profileRoute(B, 'Bob'),
    });
    await start();
    inject(replayEvent('r1', A));
    inject(replayEvent('r2', B));
    await vi.waitFor(() => expect(keys()).toEqual([`${B}:r2`, `${A}:r1`]));
    expect(state.replayEvents[1].commit.record.blobCid).toBe(CID);
    expect(Object.keys(state.replayProfiles)).toEqual([B]);
    expect(bridge.calls).toContainEqual({
      name: 'plugin:log|log',
      args: expect.objectContaining({
        level: 'error',
        message: 'live feed: profile load failed: Failed to fetch profile: 500',
      }),
    });
  });

  it('loads the profiles of the list first; the loop ends once the page is gone', async () => {
    const http = installFakeHttp(bridge, { ...profileRoute(A, 'Alice') });
    makeFeed({
      replayEvents: [
        {
          kind: 'commit',
          did: A,
          commit: {
            collection: 'app.mirel.lobby.replay',
            rkey: 'old',
            operation: 'create',
            record: sanitizeReplayRecord({}),
          },
        },
      ],
    });
    await start();
    await vi.waitFor(() => expect(state.replayProfiles[A]?.displayName).toBe('Alice'));
    expect(http.requests.map((r) => r.url)).toEqual([`${O}/api/profiles/${encodeURIComponent(A)}`]);
    destroyed = true;
    inject(replayEvent('after', A));
    await run?.done;
    expect(keys()).toEqual([`${A}:old`]);
  });

  it("openLiveFeed, the page's form, answers the held subscription at once; closing it stops the feed", async () => {
    installFakeHttp(bridge, { ...profileRoute(A, 'Alice') });
    const before = connections().length;
    let made: JetstreamSubscription | undefined;
    makeFeed({}, (o) => (made = subscribeJetstream(o)));
    const sub = await live.openLiveFeed(() => destroyed);
    expect(sub).toBe(made);
    await connected(before);
    inject(replayEvent('first', A));
    await vi.waitFor(() => expect(keys()).toEqual([`${A}:first`]));
    sub.close();
    inject(replayEvent('second', A));
    await new Promise((r) => setTimeout(r, 300));
    expect(keys()).toEqual([`${A}:first`]);
  });
});
