// The match and replay records and the replay upload after a game: the
// backend commands and the file service on the fake bridge, the real ATProto
// client over an injected fetch (a provider in memory for the session, this
// file's own answers for the repository calls, whose request bodies it keeps).
import { AtpAgent } from '@atproto/api';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { createMatchSession, type MatchSession } from '$lib/emulators/matchSession';
import type { Player } from '$lib/model/player';
import { newPlayer } from '$lib/model/player';
import { bytesToBase64 } from '$lib/services/bytes';
import { createFakeProvider, type FakeProvider } from '$lib/testing/fakeAtprotoProvider';
import { installFakeBridge, type FakeBridge } from '$lib/testing/fakeBridge';
import { createMatchRecordBook, type MatchRecordBook, type MatchRecordsDeps } from './records';
import {
  createReplayUpload,
  summarizeReplayOrZero,
  uploadBaseMs,
  validateReplayFile,
  type ReplayUpload,
} from './replayUpload';
import { recordTexts as T } from './recordTexts';

const ME = '0190e5c4-aaaa-7000-8000-00000000000a';
const OPP = '0190e5c4-bbbb-7000-8000-00000000000b';
const MATCH = '0190e5c4-1111-7000-8000-000000000001';
const NEW_ID = '0190e5c4-2222-7000-8000-000000000002';
const NOW = '2026-03-01T12:34:56.789Z';
const CID = 'bafkreigwtih6csxkepyo4jis7hqsrg6uvadrpv5scplifr7fuytw7pj444';
const BOB_DID = 'did:plc:bobbbbbbbbbbbbbbbbbbbbbb';
const FLY_DIR = '/res/emulator/flycast-mirel/data/replays/vf4tuned';
const NEWEST = `${FLY_DIR}/vf4tuned_20260301.flyr`;
const NOTED = `${FLY_DIR}/vf4tuned_20260228.flyr`;
const SCUD_NEWEST = '/res/emulator/supermodel-mirel/Replays/scud_20260301.supr';
const BYTES = new Uint8Array([0x46, 0x4c, 0x59, 0x52, 1, 2, 3]);

const player = (over: Partial<Player>): Player => ({ ...newPlayer(), status: 'active', ...over });

/** The match session of a match under way, on the side given by its number. */
function inMatch(matchUuid: string, isPlayerOne: boolean): MatchSession {
  const session = createMatchSession();
  session.begin(matchUuid);
  if (!isPlayerOne) session.launchingAsGuest();
  return session;
}

// Every request the client sent to the repository, with its body text.
interface RepoCall {
  nsid: string;
  contentType: string;
  body: Uint8Array;
  text: string;
}

let provider: FakeProvider;
let bridge: FakeBridge;
let repoCalls: RepoCall[];
let failCreate: boolean;
// The blob upload answers once this settles: a provider that stops answering.
let blobGate: Promise<void>;
let annDid: string;

function json(status: number, body: unknown): Response {
  return new Response(JSON.stringify(body), { status, headers: { 'content-type': 'application/json' } });
}

const recordingFetch: typeof fetch = async (input, init) => {
  const req = new Request(input, init);
  const nsid = new URL(req.url).pathname.replace(/^\/xrpc\//, '');
  if (!nsid.startsWith('com.atproto.repo.')) return provider.fetch(input, init);
  const body = new Uint8Array(await req.arrayBuffer());
  repoCalls.push({
    nsid,
    contentType: req.headers.get('content-type') ?? '',
    body,
    text: new TextDecoder().decode(body),
  });
  if (nsid === 'com.atproto.repo.uploadBlob') {
    await blobGate;
    return json(200, {
      blob: { $type: 'blob', ref: { $link: CID }, mimeType: 'application/octet-stream', size: body.length },
    });
  }
  if (failCreate) return json(500, { error: 'InternalServerError', message: 'PDS down' });
  const { collection } = JSON.parse(new TextDecoder().decode(body));
  return json(200, { uri: `at://${annDid}/${collection}/3lbk${repoCalls.length}xyzab2c`, cid: CID });
};

async function loggedInAgent(): Promise<AtpAgent> {
  const agent = new AtpAgent({ service: 'https://pds.example', fetch: recordingFetch });
  await agent.login({ identifier: 'ann.test', password: 'annn-pass-word-0001' });
  return agent;
}

interface World {
  /** The match records, as the page's record service holds them. */
  records: MatchRecordBook;
  /** The replay upload over those records, as the page's record service makes it. */
  upload: ReplayUpload;
  deps: MatchRecordsDeps;
  toasts: string[];
  logs: string[];
  players: Player[];
  agent: AtpAgent;
  authenticate: ReturnType<typeof vi.fn>;
}

async function world(over: Partial<MatchRecordsDeps> = {}): Promise<World> {
  const toasts: string[] = [];
  const logs: string[] = [];
  const agent = await loggedInAgent();
  const authenticate = vi.fn(async () => agent);
  const players = [
    player({ uuid: ME, player_name: 'Ann', email_sha: 'sha-a', did: annDid, country_code: 'DE' }),
    player({ uuid: OPP, player_name: 'Bob', email_sha: 'sha-b', did: BOB_DID, country_code: 'JP' }),
  ];
  const deps: MatchRecordsDeps = {
    invoke: (name, args) => bridge.invoke(name, args),
    readFile: (await import('$lib/services/fs')).readFile,
    basename: (await import('$lib/services/path')).basename,
    readSetting: (key) => localStorage.getItem(key),
    authenticate,
    toast: { error: (text) => toasts.push(text) },
    logInfo: (text) => logs.push(text),
    now: () => new Date(NOW),
    uuidV7: () => NEW_ID,
    appVersion: () => '0.1.26',
    flycastRoms: () => [{ label: 'vf4tuned', value: '/roms/vf4tuned.zip', hash: '' }],
    supermodelRoms: () => [{ label: 'scud', value: '/roms/scud.zip', hash: '' }],
    ownUuid: () => ME,
    allPlayers: () => players,
    matchSession: inMatch(MATCH, true),
    timers: { setTimeout: (fn, ms) => setTimeout(fn, ms), clearTimeout: (h) => clearTimeout(h as number) },
    ...over,
  };
  const records = createMatchRecordBook(deps);
  return { records, upload: createReplayUpload(deps, records), deps, toasts, logs, players, agent, authenticate };
}

const calls = (name: string) => bridge.calls.filter((c) => c.name === name);
const replayBodies = () =>
  repoCalls.filter((c) => c.nsid === 'com.atproto.repo.createRecord').map((c) => JSON.parse(c.text));

beforeEach(() => {
  localStorage.clear();
  repoCalls = [];
  failCreate = false;
  blobGate = Promise.resolve();
  provider = createFakeProvider([{ handle: 'ann.test', appPasswords: ['annn-pass-word-0001'] }]);
  annDid = provider.didOf('ann.test');
  bridge = installFakeBridge({
    get_latest_flycast_replay: () => NEWEST,
    get_latest_supermodel_replay: () => SCUD_NEWEST,
    summarize_replay: () => ({ score: [2, 1], duration: 4000 }),
    validate_replay: () => null,
    'plugin:fs|read_file': () => bytesToBase64(BYTES),
    'plugin:path|basename': ({ path }) => String(path).split('/').pop(),
  });
  localStorage.setItem('login_method', 'atmosphere');
  localStorage.setItem('latest_flycast_replay', NOTED);
  localStorage.setItem('latest_supermodel_replay', '');
});

afterEach(() => bridge.uninstall());

describe('writeMatchRecord', () => {
  it('posts the record with its keys in order, logs its uri, and makes it current and known', async () => {
    const w = await world();
    const record = await w.records.writeMatchRecord('vf4tuned', OPP, 1, w.players, w.agent);
    const posts = repoCalls.filter((c) => c.nsid === 'com.atproto.repo.createRecord');
    expect(posts.map((p) => p.text)).toEqual([
      `{"repo":"${annDid}","collection":"app.mirel.lobby.match","record":{"$type":"app.mirel.lobby.match",` +
        `"createdAt":"${NOW}","matchUuid":"${NEW_ID}","gameName":"vf4tuned",` +
        `"emulator":{"name":"flycast","version":"mirel-7-preview4"},"players":[` +
        `{"uuid":"${ME}","did":"${annDid}","displayName":"Ann","emailSha":"sha-a","playerNum":1,"countryCode":"DE"},` +
        `{"uuid":"${OPP}","did":"${BOB_DID}","displayName":"Bob","emailSha":"sha-b","playerNum":2,"countryCode":"JP"}],` +
        `"client":{"name":"mirel-lobby","version":"0.1.26"}}}`,
    ]);
    expect(w.logs).toEqual([`atproto: posted match record at://${annDid}/app.mirel.lobby.match/3lbk1xyzab2c`]);
    expect(w.records.currentMatchRecord).toBe(record);
    expect(w.records.knownMatches).toEqual([record]);
  });

  it('a Gravatar match is built, current and known, but not posted; a Supermodel game names its build', async () => {
    const w = await world();
    const record = await w.records.writeMatchRecord('scud', OPP, 1, w.players, null);
    expect(record.emulator).toEqual({ name: 'supermodel', version: 'mirel-preview6' });
    expect(record.matchUuid).toBe(NEW_ID);
    expect(repoCalls).toEqual([]);
    expect(w.records.currentMatchRecord).toBe(record);
    expect(w.records.knownMatches).toEqual([record]);
  });

  it('an agent without a DID posts nothing', async () => {
    const w = await world();
    const record = await w.records.writeMatchRecord(
      'vf4tuned',
      OPP,
      1,
      w.players,
      new AtpAgent({ service: 'https://pds.example', fetch: recordingFetch }),
    );
    expect(repoCalls).toEqual([]);
    expect(w.records.knownMatches).toEqual([record]);
  });

  it('a failed post reaches the caller and changes neither the current record nor the known ones', async () => {
    const w = await world();
    const first = await w.records.writeMatchRecord('vf4tuned', OPP, 1, w.players, null, MATCH);
    failCreate = true;
    await expect(w.records.writeMatchRecord('vf4tuned', OPP, 1, w.players, w.agent)).rejects.toThrow('PDS down');
    expect(w.records.currentMatchRecord).toBe(first);
    expect(w.records.knownMatches).toEqual([first]);
    expect(w.logs).toEqual([]);
  });

  it('the client version is read at each build; the empty record takes the start-up version', async () => {
    let version = '0.0.0';
    const w = await world({ appVersion: () => version });
    expect(w.records.currentMatchRecord).toEqual({
      $type: 'app.mirel.lobby.match',
      createdAt: '',
      matchUuid: '',
      gameName: '',
      emulator: { name: '', version: '' },
      players: [],
      client: { name: 'mirel-lobby', version: '0.0.0' },
    });
    version = '0.1.26';
    w.records.setClientVersion(version);
    expect(w.records.currentMatchRecord.client.version).toBe('0.1.26');
    version = '0.1.27';
    expect((await w.records.writeMatchRecord('vf4tuned', OPP, 1, w.players, null)).client.version).toBe('0.1.27');
  });
});

// One game's end per row: settings and bridge answers, then what follows.
interface GateRow {
  name: string;
  upload?: boolean;
  login?: string;
  game?: string;
  noted?: string;
  duration?: number;
  arrange?: (w: World) => void;
  toast: string | null;
  uploaded: boolean;
  authenticated: boolean;
  summarized: boolean;
  logs?: string[];
  /** The match record stays: the first gate was not passed. */
  kept?: boolean;
}

const rejectWithText = (text: string) => () => {
  throw text;
};

const gates: GateRow[] = [
  {
    name: 'upload flag off',
    upload: false,
    toast: null,
    uploaded: false,
    authenticated: false,
    summarized: false,
    kept: true,
  },
  {
    name: 'login method gravatar',
    login: 'gravatar',
    toast: null,
    uploaded: false,
    authenticated: false,
    summarized: false,
    kept: true,
  },
  {
    name: 'noted equal to newest, with an authenticate that would fail',
    noted: NEWEST,
    arrange: (w) => w.authenticate.mockRejectedValue(new Error('offline')),
    toast: null,
    uploaded: false,
    authenticated: false,
    summarized: false,
  },
  {
    name: '3,599 frames, with an authenticate that would fail',
    duration: 3599,
    arrange: (w) => w.authenticate.mockRejectedValue(new Error('offline')),
    toast: null,
    uploaded: false,
    authenticated: false,
    summarized: true,
    logs: ['skip upload: replay shorter than 60s'],
  },
  { name: '3,600 frames', duration: 3600, toast: null, uploaded: true, authenticated: true, summarized: true },
  {
    name: 'a Supermodel game with nothing noted',
    game: 'scud',
    toast: null,
    uploaded: true,
    authenticated: true,
    summarized: true,
  },
  {
    name: 'validation rejected',
    arrange: () => bridge.handle('validate_replay', rejectWithText('replay file is missing a spectate-start header')),
    toast: 'Replay file is not valid: replay validation error',
    uploaded: false,
    authenticated: true,
    summarized: true,
  },
  {
    name: 'an agent without DID',
    arrange: (w) =>
      w.authenticate.mockResolvedValue(new AtpAgent({ service: 'https://pds.example', fetch: recordingFetch })),
    toast: 'Cannot upload replay without an authenticated DID.',
    uploaded: false,
    authenticated: true,
    summarized: true,
  },
  {
    name: 'authenticate failing with a replay due',
    arrange: (w) => w.authenticate.mockRejectedValue(new Error('Invalid identifier or password')),
    toast: 'Invalid identifier or password',
    uploaded: false,
    authenticated: true,
    summarized: true,
  },
  {
    name: 'the newest-replay look-up failing',
    arrange: () => bridge.handle('get_latest_flycast_replay', rejectWithText('resource folder not found')),
    toast: 'Failed to upload replay.',
    uploaded: false,
    authenticated: false,
    summarized: false,
  },
  {
    name: 'the summary failing',
    arrange: () => bridge.handle('summarize_replay', rejectWithText('unexpected end of file')),
    toast: 'Failed to upload replay.',
    uploaded: false,
    authenticated: false,
    summarized: true,
  },
  {
    name: 'the record creation failing',
    arrange: () => (failCreate = true),
    toast: 'PDS down',
    uploaded: false,
    authenticated: true,
    summarized: true,
  },
];

describe('uploadReplayAfterGame', () => {
  it.each(gates)('$name', async (row) => {
    const w = await world();
    const game = row.game ?? 'vf4tuned';
    if (row.login) localStorage.setItem('login_method', row.login);
    if (row.noted !== undefined) localStorage.setItem('latest_flycast_replay', row.noted);
    if (row.duration !== undefined)
      bridge.handle('summarize_replay', () => ({ score: [1, 0], duration: row.duration }));
    const match = await w.records.writeMatchRecord(game, OPP, 1, w.players, null, MATCH);
    repoCalls = [];
    row.arrange?.(w);

    await expect(w.upload.uploadReplayAfterGame(game, row.upload ?? true)).resolves.toBeUndefined();

    expect(w.toasts).toEqual(row.toast === null ? [] : [row.toast]);
    expect(w.authenticate).toHaveBeenCalledTimes(row.authenticated ? 1 : 0);
    expect(calls('summarize_replay')).toHaveLength(row.summarized ? 1 : 0);
    const blobs = repoCalls.filter((c) => c.nsid === 'com.atproto.repo.uploadBlob');
    expect(w.logs.some((l) => l.startsWith('atproto: posted replay record '))).toBe(row.uploaded);
    if (row.uploaded) {
      expect(blobs).toHaveLength(1);
      expect(blobs[0].contentType).toBe('application/octet-stream');
      expect(blobs[0].body).toEqual(BYTES);
      const path = game === 'scud' ? SCUD_NEWEST : NEWEST;
      expect(calls('validate_replay')).toEqual([{ name: 'validate_replay', args: { path } }]);
      expect(calls('plugin:fs|read_file')).toEqual([{ name: 'plugin:fs|read_file', args: { path } }]);
      expect(replayBodies()[0].record).toMatchObject({
        emulator: game === 'scud' ? 'supermodel' : 'flycast',
        duration: row.duration ?? 4000,
      });
      expect(w.logs.at(-1)).toMatch(/^atproto: posted replay record at:\/\/.+\/app\.mirel\.lobby\.replay\//);
    }
    if (row.upload === false || row.login) expect(bridge.calls).toEqual([]);
    else
      expect(calls(`get_latest_${game === 'scud' ? 'supermodel' : 'flycast'}_replay`)).toEqual([
        { name: `get_latest_${game === 'scud' ? 'supermodel' : 'flycast'}_replay`, args: { gameName: game } },
      ]);
    if (row.logs) expect(w.logs).toEqual(row.logs);
    if (row.kept) expect(w.records.currentMatchRecord).toBe(match);
    else
      expect(w.records.currentMatchRecord).toMatchObject({ matchUuid: '', gameName: '', players: [], createdAt: '' });
  });

  it('writes the replay record with its keys in order', async () => {
    const w = await world();
    await w.records.writeMatchRecord('vf4tuned', OPP, 1, w.players, null, MATCH);
    await w.upload.uploadReplayAfterGame('vf4tuned', true);
    expect(w.toasts).toEqual([]);
    expect(repoCalls.filter((c) => c.nsid === 'com.atproto.repo.createRecord').map((c) => c.text)).toEqual([
      `{"repo":"${annDid}","collection":"app.mirel.lobby.replay","record":{"$type":"app.mirel.lobby.replay",` +
        `"createdAt":"${NOW}","matchUuid":"${MATCH}","gameName":"vf4tuned","emulator":"flycast","playerNum":1,` +
        `"countryCode":"DE","filename":"vf4tuned_20260301.flyr","text":"vf4tuned_20260301.flyr",` +
        `"replay":{"$type":"blob","ref":{"$link":"${CID}"},"mimeType":"application/octet-stream","size":${BYTES.length}},` +
        `"opponents":[{"did":"${BOB_DID}","displayName":"Bob","emailSha":"sha-b","playerNum":2,"countryCode":"JP"}],` +
        `"duration":4000}}`,
    ]);
  });

  it("the guest carries the challenger's match id, number 2 and the challenger as number 1", async () => {
    const w = await world({ matchSession: inMatch(MATCH, false) });
    const match = await w.records.writeMatchRecord('vf4tuned', OPP, 2, w.players, w.agent, MATCH);
    expect(match.matchUuid).toBe(MATCH);
    expect(match.players.map((p) => [p.uuid, p.playerNum])).toEqual([
      [ME, 2],
      [OPP, 1],
    ]);
    await w.upload.uploadReplayAfterGame('vf4tuned', true);
    const [posted, replay] = replayBodies();
    expect(posted.record).toEqual(match);
    expect(replay.record).toMatchObject({
      matchUuid: MATCH,
      playerNum: 2,
      opponents: [{ did: BOB_DID, displayName: 'Bob', emailSha: 'sha-b', playerNum: 1, countryCode: 'JP' }],
    });
  });

  it('an opponent missing from the player list gives no entry and no opponents; a missing own entry no country', async () => {
    const w = await world();
    const alone = [w.players[0]];
    const match = await w.records.writeMatchRecord('vf4tuned', OPP, 1, alone, null);
    expect(match.players.map((p) => p.uuid)).toEqual([ME]);
    w.players.splice(0, 1); // the own entry is gone from the list at the game's end
    await w.upload.uploadReplayAfterGame('vf4tuned', true);
    expect(replayBodies()[0].record).toMatchObject({ opponents: [], countryCode: '' });
  });

  it('reads the match state before the game-end clean-up clears it', async () => {
    const session = inMatch(MATCH, true);
    const w = await world({ matchSession: session });
    await w.records.writeMatchRecord('vf4tuned', OPP, 1, w.players, null, MATCH);
    bridge.handle('summarize_replay', async () => {
      session.ended();
      return { score: [0, 0], duration: 5000 };
    });
    session.launchingAsGuest();
    await w.upload.uploadReplayAfterGame('vf4tuned', true);
    expect(replayBodies()[0].record).toMatchObject({ matchUuid: MATCH, playerNum: 2 });
  });
});

describe('the upload time limit', () => {
  // The limit's timers, fired by hand; the clock stands still.
  function limitTimers() {
    const armed: { fn: () => void; ms: number; cleared: boolean }[] = [];
    return {
      armed,
      timers: {
        setTimeout: (fn: () => void, ms: number) => armed.push({ fn, ms, cleared: false }) - 1,
        clearTimeout: (h: unknown) => {
          if (typeof h === 'number' && armed[h]) armed[h].cleared = true;
        },
      },
      fire: () =>
        armed
          .filter((t) => !t.cleared)
          .at(-1)!
          .fn(),
    };
  }

  it.each([
    [7, 61_000],
    [64 * 1024, 61_000],
    [64 * 1024 + 1, 62_000],
    [10 * 64 * 1024, 70_000],
  ])('a replay of %i bytes may take %i ms', async (size, ms) => {
    const t = limitTimers();
    bridge.handle('plugin:fs|read_file', () => bytesToBase64(new Uint8Array(size)));
    const w = await world({ timers: t.timers });
    await w.upload.uploadReplayAfterGame('vf4tuned', true);
    expect(t.armed.map((a) => a.ms)).toEqual([uploadBaseMs, ms]);
    expect(t.armed.every((a) => a.cleared)).toBe(true);
    expect(w.toasts).toEqual([]);
  });

  it('a provider that stops answering is abandoned with its toast; a later match keeps its record', async () => {
    const t = limitTimers();
    let answer!: () => void;
    blobGate = new Promise((r) => (answer = r));
    const w = await world({ timers: t.timers });
    await w.records.writeMatchRecord('vf4tuned', OPP, 1, w.players, null, MATCH);
    const done = w.upload.uploadReplayAfterGame('vf4tuned', true);
    await vi.waitFor(() => expect(repoCalls.some((c) => c.nsid === 'com.atproto.repo.uploadBlob')).toBe(true));
    const later = await w.records.writeMatchRecord('vf4tuned', OPP, 1, w.players, null, NEW_ID);
    t.fire();
    await done;
    expect(w.toasts).toEqual([T.uploadFailed]);
    expect(w.records.currentMatchRecord).toBe(later);
    answer();
    await new Promise((r) => setTimeout(r, 20));
    expect(replayBodies()).toEqual([]);
  });
});

describe('summarizeReplayOrZero and validateReplayFile', () => {
  it('an empty path gives zeros without asking the backend', async () => {
    await expect(summarizeReplayOrZero('')).resolves.toEqual({ score: [0, 0], duration: 0 });
    expect(bridge.calls).toEqual([]);
  });

  it.each([
    [T.replayFileLabel, 'Replay file is not valid: replay validation error'],
    [T.downloadedReplayLabel, 'Downloaded replay is not valid: replay validation error'],
  ])('a rejected %s', async (label, text) => {
    bridge.handle('validate_replay', rejectWithText('replay file is missing a spectate-start header'));
    const w = await world();
    await expect(validateReplayFile('/r/x.flyr', label, w.deps.invoke)).rejects.toThrow(text);
    expect(calls('validate_replay')).toEqual([{ name: 'validate_replay', args: { path: '/r/x.flyr' } }]);
  });
});
