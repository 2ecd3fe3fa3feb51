import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { LaunchError } from '$lib/emulators/launch';
import type { RomEntry } from '$lib/roms/types';
import { bytesToBase64 } from '$lib/services/bytes';
import { FetchResponse, httpFetch } from '$lib/services/http';
import { installFakeBridge, type FakeBridge } from '$lib/testing/fakeBridge';
import { installFakeHttp, type FakeReply } from '$lib/testing/fakeHttp';
import { sanitizeReplayRecord } from './merge';
import { createPlayback, FILE_NAME_PART_LIMIT, type Playback } from './playback';
import { createReplayService } from './replayService';
import { createReplayState, type ReplayEvent } from './state.svelte';
import { REPLAY_BLOB_LIMIT, replayTexts as T } from './texts';

const O = 'https://replay.test';
const CID = 'bafkreihdwdcefgh4dqkjv67uzcmw7ojee6xedzdetojuzjevtenxquvyku';
const A = 'did:plc:aaaaaaaaaaaaaaaaaaaaaaaa';
const B = 'did:plc:bbbbbbbbbbbbbbbbbbbbbbbb';
const FLY = '/res/emulator/flycast-mirel/data/replays';
const SM = '/res/emulator/supermodel-mirel/Replays';
const REPLAY = new TextEncoder().encode('MIREL-REPLAY');

const rom = (label: string, dir = '/roms'): RomEntry => ({ label, value: `${dir}/${label}.zip`, hash: '' });
const profileUrl = (did: string) => `${O}/api/profiles/${encodeURIComponent(did)}`;
const blobUrl = (did = A, cid = CID) => `${O}/api/blobs/${encodeURIComponent(did)}/${cid}`;
const profile = (did: string, displayName: string): FakeReply => ({ body: JSON.stringify({ did, displayName }) });

function entry(record: Record<string, unknown> = {}, did = A): ReplayEvent {
  return {
    kind: 'commit',
    did,
    commit: {
      collection: 'app.mirel.lobby.replay',
      rkey: 'r1',
      operation: 'create',
      record: sanitizeReplayRecord({
        gameName: 'vf4',
        emulator: 'flycast',
        playerNum: 1,
        createdAt: '2026-01-02T03:04:05.678Z',
        blobCid: CID,
        opponents: [{ displayName: 'Bob', playerNum: 2 }],
        ...record,
      }),
    },
  };
}

const replays = createReplayService(
  { origin: O, fetch: httpFetch, timers: globalThis, toast: { info: () => 1 } },
  createReplayState(),
);

let bridge: FakeBridge;
let files: Map<string, Uint8Array>;
let folders: string[];
let flycastRoms: RomEntry[];
let supermodelRoms: RomEntry[];

beforeEach(() => {
  files = new Map();
  folders = [];
  flycastRoms = [rom('vf4')];
  supermodelRoms = [rom('scud', '/sm')];
  bridge = installFakeBridge({
    'plugin:log|log': () => null,
    get_flycast_replays_path: () => FLY,
    get_supermodel_replays_path: () => SM,
    'plugin:path|join': ({ paths }) => paths.join('/'),
    ensure_directory: ({ path }) => void folders.push(path),
    'plugin:fs|write_file': ({ path, data }) => {
      files.set(
        path,
        Uint8Array.from(atob(data), (c) => c.charCodeAt(0)),
      );
      return null;
    },
    'plugin:fs|remove': ({ path }) => {
      files.delete(path);
      return null;
    },
  });
});
afterEach(() => bridge.uninstall());

function setup(routes: Record<string, FakeReply | string> = {}, validBytes = REPLAY) {
  const http = installFakeHttp(bridge, {
    [profileUrl(A)]: profile(A, 'Alice'),
    [blobUrl()]: { body: REPLAY },
    ...routes,
  });
  const toast = { info: vi.fn(() => 'loading-1'), error: vi.fn(), dismiss: vi.fn() };
  const d = deps(validBytes);
  const logInfo = vi.fn();
  const appendLog = vi.fn();
  const playback = createPlayback(d, { toast, logInfo, appendLog });
  return { http, toast, deps: d, logInfo, appendLog, playback, view: viewing(playback, d, toast) };
}

/**
 * View Replay up to the launch: answers the path the launcher is handed the
 * replay at; a failure rejects with the text of its error toast.
 */
function viewing(
  playback: Playback,
  d: ReturnType<typeof deps>,
  toast: { error: ReturnType<typeof vi.fn> },
): (event: ReplayEvent) => Promise<string> {
  return async (event) => {
    d.openReplay.mockClear();
    toast.error.mockClear();
    await playback.openReplayEvent(event);
    if (toast.error.mock.calls.length > 0) throw new Error(String(toast.error.mock.calls[0][0]));
    return (d.openReplay.mock.calls[0] as unknown as [string, string])[1];
  };
}

function deps(validBytes = REPLAY) {
  return {
    openReplay: vi.fn(async () => {}),
    ownStatus: vi.fn(() => 'active'),
    // The backend parser stands in as a byte comparison of the written file.
    validateReplayFile: vi.fn(async (path: string, label: string) => {
      const got = files.get(path);
      if (!got || bytesToBase64(got) !== bytesToBase64(validBytes))
        throw new Error(`${label} is not valid: replay validation error`);
    }),
    allRoms: () => [...flycastRoms, ...supermodelRoms],
    flycastRoms: () => flycastRoms,
    supermodelRoms: () => supermodelRoms,
    fetch: httpFetch,
    origin: () => O,
    fetchProfile: replays.fetchProfile,
    toast: { info: () => 1, error: () => {}, dismiss: () => {} },
    logInfo: () => {},
    appendLog: () => {},
  };
}

const commands = () => bridge.calls.map((c) => c.name).filter((n) => !n.startsWith('plugin:log'));
// Body reads after the blob's request was sent.
function blobReads(): number {
  const sent = bridge.calls.findIndex((c) => c.name === 'plugin:http|fetch' && c.args.url === blobUrl());
  return bridge.calls.slice(sent).filter((c) => c.name === 'plugin:http|fetch_read_body').length;
}

describe('View Replay: the file name', () => {
  it.each([
    {
      name: 'blanks become _, non-ASCII letters go; the date keeps its T, dot and Z',
      uploader: 'Jürgen Müller',
      opponent: 'Ana María',
      want: 'vf4__2026-01-02T03_04_05.678Z__Jrgen_Mller__Ana_Mara__.flyr',
    },
    {
      name: 'path and shell characters leave nothing that is a separator',
      uploader: '../..\\x',
      opponent: 'a"b&c%d/e',
      want: 'vf4__2026-01-02T03_04_05.678Z__....x__abcde__.flyr',
    },
    {
      name: 'a 300-character name is cut to 60',
      uploader: 'n'.repeat(300),
      opponent: '<img src=x onerror=alert(1)>',
      want: `vf4__2026-01-02T03_04_05.678Z__${'n'.repeat(FILE_NAME_PART_LIMIT)}__img_srcx_onerroralert1__.flyr`,
    },
  ])('$name', async ({ uploader, opponent, want }) => {
    const { view } = setup({ [profileUrl(A)]: profile(A, uploader) });
    const path = await view(entry({ opponents: [{ displayName: opponent, playerNum: 2 }] }));
    expect(path).toBe(`${FLY}/vf4/viewed/${want}`);
    const parts = want.split('__');
    expect(parts).toHaveLength(5);
    for (const p of parts) {
      expect(p.length).toBeLessThanOrEqual(FILE_NAME_PART_LIMIT);
      expect(p).toMatch(/^[A-Za-z0-9._-]*$/);
    }
  });

  it('player 1 and 2 by number: the uploader as 2, an opponent by DID named from its profile, else the DID', async () => {
    const { view, http } = setup({ [profileUrl(B)]: profile(B, '') });
    const path = await view(entry({ playerNum: 2, opponents: [{ did: B, displayName: '', playerNum: 1 }] }));
    expect(path).toBe(`${FLY}/vf4/viewed/vf4__2026-01-02T03_04_05.678Z__didplcbbbbbbbbbbbbbbbbbbbbbbbb__Alice__.flyr`);
    // Uploader first, then the opponent of player 1.
    expect(http.requests.map((r) => r.url).slice(0, 2)).toEqual([profileUrl(A), profileUrl(B)]);
  });
});

describe('View Replay: the folder', () => {
  it("Flycast: the game sub-folder's viewed/, made before the download; Supermodel: viewed/ with .supr", async () => {
    const { view } = setup();
    const fly = await view(entry());
    const sm = await view(entry({ gameName: 'scud', emulator: 'supermodel' }));
    expect(folders).toEqual([`${FLY}/vf4/viewed`, `${SM}/viewed`]);
    expect(fly).toBe(`${FLY}/vf4/viewed/vf4__2026-01-02T03_04_05.678Z__Alice__Bob__.flyr`);
    expect(sm).toBe(`${SM}/viewed/scud__2026-01-02T03_04_05.678Z__Alice__Bob__.supr`);
    expect([...files.get(fly)!]).toEqual([...REPLAY]);
    const c = commands();
    expect(c.indexOf('ensure_directory')).toBeLessThan(c.indexOf('plugin:http|fetch', c.indexOf('ensure_directory')));
  });

  it.each([
    ['..', true],
    ['.', true],
    ['a/b', true],
    ['a\\b', true],
    ['', true],
    ['not-in-library', false],
  ])('a game name %j is refused before any folder is made', async (gameName, inLibrary) => {
    if (inLibrary) flycastRoms.push(rom(gameName));
    const { view, http } = setup();
    await expect(view(entry({ gameName }))).rejects.toThrow(T.openFailed);
    expect(folders).toEqual([]);
    expect(http.requests).toEqual([]);
  });

  it.each([
    ['an emulator that is neither flycast nor supermodel', { emulator: 'mame' }],
    ['an emulator other than the one that plays the game here', { emulator: 'supermodel' }],
  ])('%s is refused', async (_n, record) => {
    const { view } = setup();
    await expect(view(entry(record))).rejects.toThrow(T.openFailed);
    expect(folders).toEqual([]);
  });
});

describe('View Replay: download failures', () => {
  it('a record without blob CID fails after the folder was made and the profiles fetched', async () => {
    const { view, http } = setup();
    await expect(view(entry({ blobCid: '' }))).rejects.toThrow(T.missingBlobCid);
    expect(folders).toEqual([`${FLY}/vf4/viewed`]);
    expect(http.requests.map((r) => r.url)).toEqual([profileUrl(A)]);
  });

  it('an error status gives its status and text; nothing is written', async () => {
    const { view, http } = setup({ [blobUrl()]: { status: 404, statusText: 'Not Found' } });
    await expect(view(entry())).rejects.toThrow('Failed to download replay blob: 404 Not Found');
    expect(files.size).toBe(0);
    expect(http.cancelled).toHaveLength(1);
  });

  it('a Content-Length above 64 MiB is refused before the body is read', async () => {
    const { view, http } = setup({
      [blobUrl()]: { headers: [['Content-Length', String(REPLAY_BLOB_LIMIT + 1)]], body: REPLAY },
    });
    await expect(view(entry())).rejects.toThrow(T.blobTooLarge);
    expect(blobReads()).toBe(0);
    expect(http.cancelled).toHaveLength(1);
    expect(files.size).toBe(0);
  });

  it('a body without Content-Length is cancelled once it passes 64 MiB', async () => {
    // An endless body of 1 MiB chunks, served from the blob request on (the
    // profile's body has been read by then); encoded once, with Node's Base64.
    const chunk = Buffer.from(new Uint8Array(1 << 20)).toString('base64');
    let reads = 0;
    const { http } = setup();
    const d = deps();
    const toast = { info: () => 1, error: vi.fn(), dismiss: () => {} };
    const playback = createPlayback(d, {
      toast,
      fetch: async (url, init) => {
        if (url !== blobUrl()) return httpFetch(url, init);
        bridge.handle('plugin:http|fetch_read_body', () => {
          reads += 1;
          return { data: chunk, last: false };
        });
        return new FetchResponse(200, 'OK', url, [], 999);
      },
    });
    await expect(viewing(playback, d, toast)(entry())).rejects.toThrow(T.blobTooLarge);
    expect(reads).toBe(REPLAY_BLOB_LIMIT / (1 << 20) + 1);
    expect(http.cancelled).toEqual([999]);
    expect(files.size).toBe(0);
  }, 60_000); // 64 MiB through Base64 on a busy machine

  it.each([
    ['the removal works', () => {}],
    [
      'the removal fails too',
      () =>
        bridge.handle('plugin:fs|remove', () => {
          throw 'permission denied';
        }),
    ],
  ])('an invalid replay is removed (%s) and fails with the validation text', async (_n, arrange) => {
    const { view, deps } = setup({ [blobUrl()]: { body: 'garbage' } });
    arrange();
    await expect(view(entry())).rejects.toThrow('Downloaded replay is not valid: replay validation error');
    const path = `${FLY}/vf4/viewed/vf4__2026-01-02T03_04_05.678Z__Alice__Bob__.flyr`;
    expect(deps.validateReplayFile).toHaveBeenCalledWith(path, 'Downloaded replay');
    expect(bridge.calls).toContainEqual({ name: 'plugin:fs|remove', args: { path } });
  });
});

describe('openReplayEvent', () => {
  it('downloads, logs and starts the replay with the game and the path; the loading toast goes', async () => {
    const { playback, deps, toast, logInfo } = setup();
    await playback.openReplayEvent(entry());
    expect(toast.info).toHaveBeenCalledWith(T.loadingReplay, { duration: Infinity });
    expect(logInfo).toHaveBeenCalledWith('open replay: vf4');
    expect(deps.openReplay).toHaveBeenCalledWith(
      'vf4',
      `${FLY}/vf4/viewed/vf4__2026-01-02T03_04_05.678Z__Alice__Bob__.flyr`,
    );
    expect(toast.error).not.toHaveBeenCalled();
    expect(toast.dismiss).toHaveBeenCalledWith('loading-1');
  });

  it.each([
    ['a failure with a message shows it', { blobCid: '' }, () => {}, T.missingBlobCid],
    ['a refused record shows the fallback', { emulator: 'mame' }, () => {}, T.openFailed],
    [
      'a backend rejection without message shows the fallback',
      {},
      () =>
        bridge.handle('ensure_directory', () => {
          throw 'Permission denied (os error 13)';
        }),
      T.openFailed,
    ],
  ])('%s; the loading toast goes', async (_n, record, arrange, want) => {
    const { playback, deps, toast } = setup();
    arrange();
    await playback.openReplayEvent(entry(record));
    expect(toast.error).toHaveBeenCalledWith(want);
    expect(deps.openReplay).not.toHaveBeenCalled();
    expect(toast.dismiss).toHaveBeenCalledWith('loading-1');
  });

  it.each([['in-game'], ['waiting']])('with the own status %s it refuses at once, starting nothing', async (status) => {
    const { playback, deps, toast, appendLog, http } = setup();
    deps.ownStatus.mockReturnValue(status);
    await playback.openReplayEvent(entry());
    expect(toast.info.mock.calls).toEqual([[T.duringMatch]]);
    expect(appendLog).toHaveBeenCalledWith('A replay cannot be watched during a match.');
    expect(http.requests).toEqual([]);
    expect(deps.openReplay).not.toHaveBeenCalled();
    expect(toast.error).not.toHaveBeenCalled();
  });

  it('a start the launcher could not make is not told twice', async () => {
    const { playback, deps, toast } = setup();
    deps.openReplay.mockRejectedValueOnce(new LaunchError('Could not start Flycast Mirel 7: refused'));
    await playback.openReplayEvent(entry());
    expect(toast.error).not.toHaveBeenCalled();
    expect(toast.dismiss).toHaveBeenCalledWith('loading-1');
  });

  it('a failed launch shows its message', async () => {
    const { playback, deps, toast } = setup();
    deps.openReplay.mockRejectedValueOnce(new Error('spawn refused'));
    await playback.openReplayEvent(entry());
    expect(toast.error).toHaveBeenCalledWith('spawn refused');
    expect(toast.dismiss).toHaveBeenCalledWith('loading-1');
  });
});
