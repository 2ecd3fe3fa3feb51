// The replay browser's data side end to end over the real test PDS: records
// written through the PDS reach the page through the live-feed fake (the
// PDS's repository stream) and the replay-service fake (an indexer over the
// PDS), the latter through `httpFetch` carried out by Node's fetch.
import { createRequire } from 'node:module';
import { afterAll, beforeAll, describe, expect, it, vi } from 'vitest';
import { AtpAgent } from '@atproto/api';
import { createMatchRecords } from '$lib/atproto/records';
import { createMatchSession } from '$lib/emulators/matchSession';
import { httpFetch } from '$lib/services/http';
import { createPageLog } from '$lib/frame/log.svelte';
import { installFakeBridge, type FakeBridge } from '$lib/testing/fakeBridge';
import { startNodeFake, type NodeFake } from '$lib/testing/nodeFakes';
import { installNodeHttp } from '$lib/testing/nodeHttp';
import { createLiveFeed, type LiveFeedRun } from './liveFeed';
import { createReplayService, type ReplayService } from './replayService';
import { createReplayState, replayEventKey } from './state.svelte';

const { logError } = createPageLog();
// The records here only hold the known matches; nothing logs on or posts.
const noIdentity = {
  authenticate: () => Promise.reject(new Error('not logged on')),
  toast: { error: () => {} },
  logInfo: () => {},
};

// Under Vitest's browser conditions `import 'ws'` is its browser stub.
const WebSocket = createRequire(import.meta.url)('ws');

interface Account {
  handle: string;
  did: string;
  appPassword: string;
}

let pds: NodeFake;
let feed: NodeFake;
let service: NodeFake;
let bridge: FakeBridge;
let alice: Account;
let bob: Account;
let agent: AtpAgent;
let run: LiveFeedRun | undefined;
const state = createReplayState();
const records = createMatchRecords({ matchSession: createMatchSession(), ...noIdentity });
let replays: ReplayService;

beforeAll(async () => {
  pds = await startNodeFake('atproto', ['--accounts', 'alice,bob']);
  [alice, bob] = pds.info.accounts;
  const pdsUrl: string = pds.info.pds;
  feed = await startNodeFake('live-feed', ['--pds', pdsUrl.replace(/^http/, 'ws'), '--port', '0']);
  service = await startNodeFake('replay-service', ['--pds', pdsUrl, '--port', '0']);
  bridge = installFakeBridge({ 'plugin:log|log': () => null });
  installNodeHttp(bridge);
  const toast = { info: () => {} };
  replays = createReplayService(
    { origin: `http://${service.info.address}`, fetch: httpFetch, timers: globalThis, toast },
    state,
  );
  const live = createLiveFeed({
    state,
    knownMatches: records,
    loadProfile: replays.loadProfile,
    logError,
    url: feed.info.url,
    WebSocket,
  });
  agent = new AtpAgent({ service: pdsUrl });
  await agent.login({ identifier: alice.handle, password: alice.appPassword });
  run = live.startLiveFeed();
  await feed.waitFor((l) => l.event === 'message' && l.text.includes('options_update'));
}, 120_000);

afterAll(async () => {
  run?.subscription.close();
  await run?.done;
  bridge?.uninstall();
  await Promise.all([feed?.stop(), service?.stop()]);
  await pds?.stop();
}, 30_000);

describe('replays over the real PDS', () => {
  const matchUuid = '0190e5c4-2222-7000-8000-000000000001';
  let rkey = '';
  let cid = '';

  it('a replay record written through the PDS arrives through the live feed, completed from its match', async () => {
    await agent.com.atproto.repo.createRecord({
      repo: alice.did,
      collection: 'app.mirel.lobby.match',
      record: {
        $type: 'app.mirel.lobby.match',
        createdAt: new Date().toISOString(),
        matchUuid,
        gameName: 'vf4tuned',
        emulator: { name: 'flycast', version: 'mirel-7-preview4' },
        players: [
          { uuid: 'u-a', did: alice.did, displayName: 'Alice', emailSha: '', playerNum: 1, countryCode: 'DE' },
          { uuid: 'u-b', did: bob.did, displayName: 'Bob', emailSha: 'sha-b', playerNum: 2, countryCode: 'JP' },
        ],
        client: { name: 'mirel-lobby', version: '0.1.26' },
      },
    });
    const bytes = new Uint8Array(5000).map((_, i) => i % 251);
    const blob = await agent.com.atproto.repo.uploadBlob(bytes, { encoding: 'application/octet-stream' });
    cid = blob.data.blob.ref.toString();
    const created = await agent.com.atproto.repo.createRecord({
      repo: alice.did,
      collection: 'app.mirel.lobby.replay',
      record: {
        $type: 'app.mirel.lobby.replay',
        createdAt: new Date().toISOString(),
        matchUuid,
        gameName: 'vf4tuned',
        emulator: 'flycast',
        playerNum: 1,
        countryCode: '',
        filename: 'vf4tuned_alice_vs_bob.flyr',
        text: 'vf4tuned_alice_vs_bob.flyr',
        replay: blob.data.blob,
        opponents: [{ did: '', displayName: '', emailSha: '', playerNum: 2, countryCode: '' }],
        duration: 4200,
      },
    });
    rkey = created.data.uri.split('/').pop()!;

    const key = `${alice.did}:${rkey}`;
    await vi.waitFor(() => expect(state.replayEvents.map(replayEventKey)).toContain(key), { timeout: 15_000 });
    expect(records.knownMatches.map((m) => m.matchUuid)).toContain(matchUuid);
    const record = state.replayEvents.find((e) => replayEventKey(e) === key)!.commit.record;
    expect(record.blobCid).toBe(cid);
    expect(record.countryCode).toBe('DE');
    expect(record.opponents[0]).toMatchObject({ did: bob.did, displayName: 'Bob', countryCode: 'JP', playerNum: 2 });
    await vi.waitFor(() => expect(state.replayProfiles[alice.did]?.displayName).toBe('Alice'));
    expect(state.replayProfiles[bob.did]?.displayName).toBe('Bob');
  }, 30_000);

  it('the service lists it on page 1', async () => {
    await replays.loadReplayPage(1, 50);
    expect(state.replayApiError).toBe('');
    const entry = state.replayEvents.find((e) => replayEventKey(e) === `${alice.did}:${rkey}`);
    expect(entry?.commit.record).toMatchObject({
      blobCid: cid,
      filename: 'vf4tuned_alice_vs_bob.flyr',
      duration: 4200,
    });
    expect(state.replayTotalPages).toBe(1);
  });

  it('a forced failure of the service shows as the caption and leaves the entries', async () => {
    const from = service.lines.length;
    service.send({ cmd: 'force', path: '/api/replays', status: 503, statusText: 'Service Unavailable', body: 'down' });
    await service.waitFor((l) => l.event === 'done', 5_000, from);
    const before = state.replayEvents;
    await replays.loadReplayPage(1, 50);
    expect(state.replayApiError).toBe('HTTP 503 Service Unavailable down');
    expect(state.replayEvents).toBe(before);
    const lifted = service.lines.length;
    service.send({ cmd: 'force', path: '/api/replays' });
    await service.waitFor((l) => l.event === 'done', 5_000, lifted);
  });

  it.each([
    ['by DID', () => ({ did: alice.did, identifier: '' })],
    ['by handle', () => ({ did: '', identifier: alice.handle })],
  ])('listPlayerReplays %s finds it', async (_n, who) => {
    state.replayEvents = [];
    await replays.listPlayerReplays(who());
    expect(state.replayEvents.map((e) => [replayEventKey(e), e.commit.record.blobCid])).toEqual([
      [`${alice.did}:${rkey}`, cid],
    ]);
  });

  it("fetchProfile gives the account's display name", async () => {
    expect(await replays.fetchProfile(bob.did)).toEqual({
      did: bob.did,
      handle: bob.handle,
      displayName: 'Bob',
      avatar: '',
    });
  });
});
