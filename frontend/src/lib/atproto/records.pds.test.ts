// The match and replay records against the real test PDS of
// tests/fakes/atproto/ with two accounts: both sides of one match write their
// records, and the guest uploads its replay after the game. The backend
// commands and the file service are answered on the fake bridge. Key order is
// checked on the request bodies (records.test.ts): the PDS stores DAG-CBOR,
// which sorts map keys, so here only the values are compared.
import { AtpAgent, AtUri } from '@atproto/api';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { createMatchSession } from '$lib/emulators/matchSession';
import { newPlayer, type Player } from '$lib/model/player';
import { readFile } from '$lib/services/fs';
import { basename } from '$lib/services/path';
import { bytesToBase64 } from '$lib/services/bytes';
import { installFakeBridge, type FakeBridge } from '$lib/testing/fakeBridge';
import { startNodeFake, type NodeFake } from '$lib/testing/nodeFakes';
import { createMatchRecordBook, matchRecordsDeps, type AtprotoMatchRecord } from './records';
import { createReplayUpload } from './replayUpload';

interface Account {
  handle: string;
  did: string;
  appPassword: string;
}

const A_UUID = '0190e5c4-aaaa-7000-8000-00000000000a';
const B_UUID = '0190e5c4-bbbb-7000-8000-00000000000b';
const MATCH = '0190e5c4-3333-7000-8000-000000000003';
const REPLAY = '/res/emulator/flycast-mirel/data/replays/vf4tuned/vf4tuned_alice_vs_bob.flyr';
const BYTES = new Uint8Array(5000).map((_, i) => (i * 7) % 256);

let pds: NodeFake;
let bridge: FakeBridge;
let alice: Account;
let bob: Account;
let agents: Record<string, AtpAgent>;
let players: Player[];

beforeAll(async () => {
  pds = await startNodeFake('atproto', ['--accounts', 'alice,bob']);
  [alice, bob] = pds.info.accounts;
  agents = {};
  for (const a of [alice, bob]) {
    agents[a.did] = new AtpAgent({ service: pds.info.pds });
    await agents[a.did].login({ identifier: a.handle, password: a.appPassword });
  }
  players = [
    { ...newPlayer(), uuid: A_UUID, player_name: 'Alice', email_sha: 'sha-a', did: alice.did, country_code: 'DE' },
    { ...newPlayer(), uuid: B_UUID, player_name: 'Bob', email_sha: '', did: bob.did, country_code: 'JP' },
  ];
  bridge = installFakeBridge({
    get_latest_flycast_replay: () => REPLAY,
    summarize_replay: () => ({ score: [3, 2], duration: 4321 }),
    validate_replay: () => null,
    'plugin:fs|read_file': () => bytesToBase64(BYTES),
    'plugin:path|basename': ({ path }) => String(path).split('/').pop(),
  });
  localStorage.setItem('login_method', 'atmosphere');
  localStorage.setItem('latest_flycast_replay', '');
}, 120_000);

afterAll(async () => {
  bridge?.uninstall();
  await pds?.stop();
}, 30_000);

// One side of the match, logged in as `me`.
function side(me: Account, uuid: string, isPlayerOne: boolean) {
  const logs: string[] = [];
  const toasts: string[] = [];
  const matchSession = createMatchSession();
  matchSession.begin(MATCH);
  if (!isPlayerOne) matchSession.launchingAsGuest();
  const deps = matchRecordsDeps({
    invoke: (name, args) => bridge.invoke(name, args),
    readFile,
    basename,
    authenticate: async () => agents[me.did],
    toast: { error: (text) => toasts.push(text) },
    logInfo: (text) => logs.push(text),
    uuidV7: () => MATCH,
    appVersion: () => '0.1.26',
    flycastRoms: () => [{ label: 'vf4tuned', value: '/roms/vf4tuned.zip', hash: '' }],
    ownUuid: () => uuid,
    allPlayers: () => players,
    matchSession,
  });
  // The two parts of the page's record service, over the same services.
  const records = createMatchRecordBook(deps);
  return { records, upload: createReplayUpload(deps, records), logs, toasts, agent: agents[me.did] };
}

/** The record at the uri of the last "posted" log line, as plain JSON. */
async function readBack(agent: AtpAgent, logs: string[]) {
  const uri = new AtUri(logs.at(-1)!.split(' ').pop()!);
  const res = await agent.com.atproto.repo.getRecord({ repo: uri.host, collection: uri.collection, rkey: uri.rkey });
  return { uri, value: JSON.parse(JSON.stringify(res.data.value)) };
}

describe('records over the real PDS', () => {
  let sideA: ReturnType<typeof side>;
  let sideB: ReturnType<typeof side>;
  let recordA: AtprotoMatchRecord;
  let recordB: AtprotoMatchRecord;

  it('both players write their match record under one match id, each with itself first', async () => {
    sideA = side(alice, A_UUID, true);
    sideB = side(bob, B_UUID, false);
    recordA = await sideA.records.writeMatchRecord('vf4tuned', B_UUID, 1, players, sideA.agent);
    recordB = await sideB.records.writeMatchRecord('vf4tuned', A_UUID, 2, players, sideB.agent, recordA.matchUuid);
    expect(recordB.matchUuid).toBe(MATCH);

    const backA = await readBack(sideA.agent, sideA.logs);
    const backB = await readBack(sideB.agent, sideB.logs);
    expect(backA.uri.host).toBe(alice.did);
    expect(backA.uri.collection).toBe('app.mirel.lobby.match');
    expect(backA.value).toEqual(recordA);
    expect(backB.uri.host).toBe(bob.did);
    expect(backB.value).toEqual(recordB);
    expect(backB.value.players.map((p: { did: string; playerNum: number }) => [p.did, p.playerNum])).toEqual([
      [bob.did, 2],
      [alice.did, 1],
    ]);
  }, 30_000);

  it("the guest's replay goes up as a blob and its record reads back as written", async () => {
    await sideB.upload.uploadReplayAfterGame('vf4tuned', true);
    expect(sideB.toasts).toEqual([]);
    expect(sideB.logs.at(-1)).toMatch(/^atproto: posted replay record at:\/\//);
    expect(sideB.records.currentMatchRecord.matchUuid).toBe('');

    const { uri, value } = await readBack(sideB.agent, sideB.logs);
    expect(uri.host).toBe(bob.did);
    expect(uri.collection).toBe('app.mirel.lobby.replay');
    const cid: string = value.replay.ref.$link;
    expect(value.replay).toEqual({
      $type: 'blob',
      ref: { $link: cid },
      mimeType: 'application/octet-stream',
      size: 5000,
    });
    expect(value).toEqual({
      $type: 'app.mirel.lobby.replay',
      createdAt: expect.stringMatching(/^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z$/),
      matchUuid: MATCH,
      gameName: 'vf4tuned',
      emulator: 'flycast',
      playerNum: 2,
      countryCode: 'JP',
      filename: 'vf4tuned_alice_vs_bob.flyr',
      text: 'vf4tuned_alice_vs_bob.flyr',
      replay: value.replay,
      opponents: [{ did: alice.did, displayName: 'Alice', emailSha: 'sha-a', playerNum: 1, countryCode: 'DE' }],
      duration: 4321,
    });

    const blob = await sideB.agent.com.atproto.sync.getBlob({ did: bob.did, cid });
    expect(new Uint8Array(blob.data)).toEqual(BYTES);
  }, 30_000);
});
