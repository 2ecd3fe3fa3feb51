import { afterEach, beforeEach, describe, expect, it, vi, type Mock } from 'vitest';
import { installFakeBridge, type FakeBridge } from '$lib/testing/fakeBridge';
import { installFakeHttp, type FakeReply } from '$lib/testing/fakeHttp';
import { httpFetch } from '$lib/services/http';
import { createReplayService, type ReplayFetch, type ReplayService } from './replayService';
import { createReplayState, replayEventKey, type ReplayState } from './state.svelte';
import { replayTexts } from './texts';

const O = 'https://replay.test';
const CID = 'bafkreihdwdcefgh4dqkjv67uzcmw7ojee6xedzdetojuzjevtenxquvyku';
const A = 'did:plc:aaaaaaaaaaaaaaaaaaaaaaaa';
const B = 'did:plc:bbbbbbbbbbbbbbbbbbbbbbbb';

const pageUrl = (page: number, size = 50) => `${O}/api/replays?page=${page}&pageSize=${size}`;
const profileUrl = (did: string) => `${O}/api/profiles/${encodeURIComponent(did)}`;
const json = (v: unknown): FakeReply => ({ body: JSON.stringify(v) });

function serviceRecord(repo: string, rkey: string, extra: Record<string, unknown> = {}) {
  return {
    repo,
    rkey,
    matchUuid: 'm',
    gameName: 'vf4',
    emulator: 'flycast',
    playerNum: 1,
    filename: `${rkey}.flyr`,
    createdAt: '2026-01-01T00:00:00.000Z',
    blobCid: CID,
    countryCode: 'DE',
    opponents: [],
    duration: 4000,
    ...extra,
  };
}

function profile(did: string, extra: Record<string, unknown> = {}) {
  return json({ did, handle: 'x.test', displayName: `name of ${did}`, ...extra });
}

let bridge: FakeBridge;
let state: ReplayState;
let service: ReplayService;
let toast: { info: Mock<(text: string) => void> };
// A service of its own over a fresh list, through `fetch`.
function makeService(fetch: ReplayFetch = httpFetch, initial: Partial<ReplayState> = {}): ReplayService {
  state = createReplayState(initial);
  toast = { info: vi.fn<(text: string) => void>() };
  service = createReplayService({ origin: O, fetch, timers: globalThis, toast }, state);
  return service;
}
beforeEach(() => {
  bridge = installFakeBridge({ 'plugin:log|log': () => null });
  makeService();
});
afterEach(() => {
  bridge.uninstall();
  vi.useRealTimers();
  vi.restoreAllMocks();
});

const urls = (http: { requests: { url: string }[] }) => http.requests.map((r) => r.url);

describe('loadReplayPage', () => {
  it.each([
    ['missing gives 1', undefined, 1],
    ['0 gives 1', 0, 1],
    ['-3 gives 1', -3, 1],
    ['4 stays 4', 4, 4],
  ])('totalPages %s', async (_n, totalPages, want) => {
    installFakeHttp(bridge, {
      [pageUrl(1)]: json({ records: [serviceRecord(A, 'r1')], page: 1, pageSize: 50, totalPages }),
      [profileUrl(A)]: profile(A),
    });
    await service.loadReplayPage(1, 50);
    expect(state.replayTotalPages).toBe(want);
    expect(state.replayApiError).toBe('');
  });

  it('stores the entries as commit events, asks with Accept, and loads their profiles', async () => {
    const http = installFakeHttp(bridge, {
      [pageUrl(2, 10)]: json({
        records: [
          serviceRecord(A, 'r1', { opponents: [{ did: B, displayName: 'Bob', playerNum: 2 }] }),
          serviceRecord('not a did', 'r2'),
          serviceRecord(A, '../r3'),
        ],
        page: 2,
        pageSize: 10,
        totalPages: 3,
      }),
      [profileUrl(A)]: profile(A),
      [profileUrl(B)]: profile(B, { avatar: 'http://cdn.test/b.png' }),
    });
    await service.loadReplayPage(2, 10);
    expect(http.requests[0].headers).toEqual([['Accept', 'application/json']]);
    expect(state.replayEvents).toEqual([
      {
        kind: 'commit',
        did: A,
        commit: {
          collection: 'app.mirel.lobby.replay',
          rkey: 'r1',
          operation: 'create',
          record: expect.objectContaining({ blobCid: CID, duration: 4000, countryCode: 'DE' }),
        },
      },
    ]);
    expect([state.replayPage, state.replayPageSize, state.replayTotalPages]).toEqual([2, 10, 3]);
    expect(state.replayProfiles[A].displayName).toBe(`name of ${A}`);
    expect(state.replayProfiles[B].avatar).toBe(''); // only https avatars
    expect(state.replayLoading).toBe(false);
  });

  it('a record listed twice is kept once, the later copy in the earlier place', async () => {
    installFakeHttp(bridge, {
      [pageUrl(1)]: json({
        records: [
          serviceRecord(A, 'r1', { duration: 1 }),
          serviceRecord(B, 'r2'),
          serviceRecord(A, 'r1', { duration: 2 }),
        ],
        page: 1,
        pageSize: 50,
        totalPages: 1,
      }),
      [profileUrl(A)]: profile(A),
      [profileUrl(B)]: profile(B),
    });
    await service.loadReplayPage(1, 50);
    expect(state.replayEvents.map((e) => [replayEventKey(e), e.commit.record.duration])).toEqual([
      [`${A}:r1`, 2],
      [`${B}:r2`, 4000],
    ]);
  });

  const next = (s: ReplayService) => s.nextReplayPage();
  const prev = (s: ReplayService) => s.prevReplayPage();
  it.each([
    ['next at the last page', 3, 3, false, next],
    ['next while loading', 1, 3, true, next],
    ['previous at the first page', 1, 3, false, prev],
    ['previous while loading', 2, 3, true, prev],
  ])('%s does nothing', async (_n, page, total, loading, action) => {
    const http = installFakeHttp(bridge, {});
    makeService(httpFetch, { replayPage: page, replayTotalPages: total, replayLoading: loading });
    expect(action(service)).toBeUndefined();
    expect(http.requests).toEqual([]);
  });

  it.each([
    ['next', next, 3],
    ['previous', prev, 1],
  ])('%s loads the page beside the current one', async (_n, action, want) => {
    installFakeHttp(bridge, { [pageUrl(want)]: json({ records: [], page: want, pageSize: 50, totalPages: 3 }) });
    makeService(httpFetch, { replayPage: 2, replayTotalPages: 3 });
    await action(service);
    expect(state.replayPage).toBe(want);
  });

  it('a slow page 1 overtaken by page 2 changes nothing; loading ends with page 2', async () => {
    vi.useFakeTimers();
    installFakeHttp(bridge, {
      [pageUrl(1)]: json({ records: [serviceRecord(A, 'page1')], page: 1, pageSize: 50, totalPages: 2 }),
      [pageUrl(2)]: json({ records: [serviceRecord(A, 'page2')], page: 2, pageSize: 50, totalPages: 2 }),
      [profileUrl(A)]: profile(A),
    });
    makeService(async (url, init) => {
      if (url === pageUrl(1)) await new Promise((r) => setTimeout(r, 1000));
      else if (url === pageUrl(2)) await new Promise((r) => setTimeout(r, 100));
      return httpFetch(url, init);
    });
    const first = service.loadReplayPage(1, 50);
    const second = service.loadReplayPage(2, 50);
    await vi.advanceTimersByTimeAsync(50);
    expect(state.replayLoading).toBe(true);
    await vi.advanceTimersByTimeAsync(100);
    await second;
    expect(state.replayEvents.map((e) => e.commit.rkey)).toEqual(['page2']);
    expect(state.replayLoading).toBe(false);
    state.replayLoading = true; // a stale request must not clear it again
    await vi.advanceTimersByTimeAsync(2000);
    await first;
    expect(state.replayEvents.map((e) => e.commit.rkey)).toEqual(['page2']);
    expect(state.replayPage).toBe(2);
    expect(state.replayApiError).toBe('');
    expect(state.replayLoading).toBe(true);
  });

  it('a cancelled request (page teardown) shows nothing', async () => {
    installFakeHttp(bridge, { [pageUrl(1)]: json({ records: [serviceRecord(A, 'r')], totalPages: 1 }) });
    const p = service.loadReplayPage(1, 50);
    service.cancelReplayPage();
    await p;
    expect(state.replayEvents).toEqual([]);
    expect(state.replayApiError).toBe('');
  });

  it.each([
    [
      'an error status, its body cut to 200 characters',
      { status: 500, statusText: 'Internal Server Error', body: 'x'.repeat(10_000) },
      `HTTP 500 Internal Server Error ${'x'.repeat(200)}`,
    ],
    [
      'a network failure: its own text',
      'error sending request: connection refused',
      'error sending request: connection refused',
    ],
  ])('%s', async (_n, reply, want) => {
    installFakeHttp(bridge, {
      [pageUrl(1)]: json({ records: [serviceRecord(A, 'good')], page: 1, pageSize: 50, totalPages: 2 }),
      [pageUrl(2)]: reply as FakeReply | string,
      [profileUrl(A)]: profile(A),
    });
    await service.loadReplayPage(1, 50);
    await service.loadReplayPage(2, 50);
    expect(state.replayApiError).toBe(want);
    expect(state.replayEvents.map((e) => e.commit.rkey)).toEqual(['good']);
    expect(state.replayLoading).toBe(false);
  });

  it('keeps at most the page size asked for, whatever the service answers', async () => {
    const records = Array.from({ length: 120 }, (_, i) => serviceRecord(A, `r${i}`));
    installFakeHttp(bridge, { [pageUrl(1)]: json({ records, totalPages: 1 }), [profileUrl(A)]: profile(A) }, 1 << 20);
    await service.loadReplayPage(1, 50);
    expect(state.replayEvents).toHaveLength(50);
    expect(state.replayEvents.at(-1)?.commit.rkey).toBe('r49');
  });

  it('refuses an answer over 4 MiB, reading no further', async () => {
    const records = Array.from({ length: 5 }, (_, i) => serviceRecord(A, `r${i}`, { pad: 'x'.repeat(1 << 20) }));
    const http = installFakeHttp(bridge, { [pageUrl(1)]: json({ records, totalPages: 1 }) }, 1 << 20);
    await service.loadReplayPage(1, 50);
    expect(state.replayApiError).toBe(replayTexts.bodyTooLarge(4));
    expect(state.replayEvents).toEqual([]);
    expect(http.cancelled).toHaveLength(1);
  }, 30_000);

  it('a page that does not arrive within its time limit is cancelled and shows why', async () => {
    vi.useFakeTimers();
    makeService(
      (_url, init) =>
        new Promise((_, reject) => init?.signal?.addEventListener('abort', () => reject('Request cancelled'))),
    );
    const load = service.loadReplayPage(1, 50, 15_000);
    await vi.advanceTimersByTimeAsync(14_900);
    expect(state.replayLoading).toBe(true);
    await vi.advanceTimersByTimeAsync(200);
    await load;
    expect(state.replayApiError).toBe(replayTexts.pageTimedOut(15));
    expect(state.replayLoading).toBe(false);
  });

  it('a failed profile load after the entries are in the list sets the error', async () => {
    installFakeHttp(bridge, {
      [pageUrl(1)]: json({ records: [serviceRecord(A, 'r1'), serviceRecord(B, 'r2')], totalPages: 1 }),
      [profileUrl(A)]: profile(A),
      [profileUrl(B)]: { status: 502, statusText: 'Bad Gateway' },
    });
    await service.loadReplayPage(1, 50);
    expect(state.replayEvents.map((e) => e.commit.rkey)).toEqual(['r1', 'r2']);
    expect(state.replayApiError).toBe(replayTexts.fetchProfileFailed(502));
    expect(state.replayProfiles).toEqual({});
  });
});

describe('fetchProfile', () => {
  it.each([
    ['https', 'https://cdn.test/a.png', 'https://cdn.test/a.png'],
    ['http', 'http://cdn.test/a.png', ''],
    ['javascript', 'javascript:alert(1)', ''],
    ['not text', 7, ''],
  ])('an %s avatar', async (_n, avatar, want) => {
    installFakeHttp(bridge, { [profileUrl(A)]: profile(A, { avatar }) });
    expect((await service.fetchProfile(A)).avatar).toBe(want);
  });

  it('an error status fails with its text', async () => {
    installFakeHttp(bridge, { [profileUrl(A)]: { status: 404, statusText: 'Not Found' } });
    await expect(service.fetchProfile(A)).rejects.toThrow('Failed to fetch profile: 404');
  });
});

describe('listPlayerReplays', () => {
  const recordsUrl = (actor: string, cursor?: string) =>
    `${O}/api/records/${encodeURIComponent(actor)}` +
    (cursor === undefined ? '?limit=100' : `?cursor=${encodeURIComponent(cursor)}&limit=100`);
  const listed = (did: string, rkey: string, value: Record<string, unknown> = {}) => ({
    uri: `at://${did}/app.mirel.lobby.replay/${rkey}`,
    value: {
      $type: 'app.mirel.lobby.replay',
      gameName: 'vf4',
      filename: `${rkey}.flyr`,
      replay: { $type: 'blob', ref: { $link: CID }, mimeType: 'application/octet-stream', size: 10 },
      ...value,
    },
  });
  const player = { did: A, identifier: 'alice.test' };

  it('pages through three answers by cursor, merges in front and shows the toast', async () => {
    const http = installFakeHttp(bridge, {
      [recordsUrl(A)]: json({ records: [listed(A, 'r1')], cursor: 'c 1/+' }),
      [recordsUrl(A, 'c 1/+')]: json({ records: [listed(A, 'r2')], cursor: 'c2' }),
      [recordsUrl(A, 'c2')]: json({ records: [listed(A, 'r3', { replay: undefined })], cursor: '' }),
      [profileUrl(A)]: profile(A),
    });
    state.replayEvents = [];
    await service.listPlayerReplays(player);
    expect(toast.info).toHaveBeenCalledWith('Loading replays...');
    expect(urls(http)).toEqual([recordsUrl(A), recordsUrl(A, 'c 1/+'), recordsUrl(A, 'c2'), profileUrl(A)]);
    expect(urls(http)[1]).toBe(`${O}/api/records/did%3Aplc%3Aaaaaaaaaaaaaaaaaaaaaaaaa?cursor=c%201%2F%2B&limit=100`);
    expect(state.replayEvents.map((e) => [replayEventKey(e), e.commit.record.blobCid])).toEqual([
      [`${A}:r3`, ''],
      [`${A}:r2`, CID],
      [`${A}:r1`, CID],
    ]);
    expect(state.replayEvents[0].commit).toMatchObject({
      collection: 'app.mirel.lobby.replay',
      operation: 'create',
    });
  });

  it('keeps only the given game', async () => {
    installFakeHttp(bridge, {
      [recordsUrl(A)]: json({ records: [listed(A, 'r1'), listed(A, 'r2', { gameName: 'mvc2' })] }),
      [profileUrl(A)]: profile(A),
    });
    await service.listPlayerReplays(player, 'mvc2');
    expect(state.replayEvents.map((e) => e.commit.rkey)).toEqual(['r2']);
  });

  it('uses the identifier when the DID is empty', async () => {
    const http = installFakeHttp(bridge, { [recordsUrl('alice.test')]: json({ records: [] }) });
    await service.listPlayerReplays({ did: '', identifier: 'alice.test' });
    expect(urls(http)).toEqual([recordsUrl('alice.test')]);
  });

  it('an error status fails with its text and leaves the list alone', async () => {
    installFakeHttp(bridge, {
      [recordsUrl(A)]: json({ records: [listed(A, 'r1')], cursor: 'c2' }),
      [recordsUrl(A, 'c2')]: { status: 404, statusText: 'Not Found' },
    });
    const before = state.replayEvents;
    await expect(service.listPlayerReplays(player)).rejects.toThrow('Failed to fetch records: 404');
    expect(state.replayEvents).toBe(before);
  });

  it('stops on a cursor it has already followed', async () => {
    const http = installFakeHttp(bridge, {
      [recordsUrl(A)]: json({ records: [listed(A, 'r1')], cursor: 'c1' }),
      [recordsUrl(A, 'c1')]: json({ records: [listed(A, 'r2')], cursor: 'c1' }),
      [profileUrl(A)]: profile(A),
    });
    await service.listPlayerReplays(player);
    expect(urls(http)).toEqual([recordsUrl(A), recordsUrl(A, 'c1'), profileUrl(A)]);
    expect(state.replayEvents).toHaveLength(2);
  });

  it('stops after 100 pages and merges what it collected', async () => {
    const routes: Record<string, FakeReply> = { [profileUrl(A)]: profile(A) };
    routes[recordsUrl(A)] = json({ records: [listed(A, 'p0')], cursor: 'c1' });
    for (let i = 1; i <= 120; i++)
      routes[recordsUrl(A, `c${i}`)] = json({ records: [listed(A, `p${i}`)], cursor: `c${i + 1}` });
    const http = installFakeHttp(bridge, routes, 1 << 16);
    await service.listPlayerReplays(player);
    expect(urls(http).filter((u) => u.includes('/api/records/'))).toHaveLength(100);
    expect(state.replayEvents).toHaveLength(100);
  });

  it.each(['../x', 'did:plc:a/b', ''])('the actor %j fails before any request', async (did) => {
    const http = installFakeHttp(bridge, {});
    await expect(service.listPlayerReplays({ did, identifier: '' })).rejects.toThrow('Invalid replay actor.');
    expect(http.requests).toEqual([]);
  });

  it('percent-encodes a DID holding %', async () => {
    const did = 'did:web:localhost%3A8080';
    const http = installFakeHttp(bridge, { [recordsUrl(did)]: json({ records: [] }) });
    await service.listPlayerReplays({ did, identifier: '' });
    expect(urls(http)).toEqual([`${O}/api/records/did%3Aweb%3Alocalhost%253A8080?limit=100`]);
  });

  it('drops records whose at-uri names no valid DID or record key', async () => {
    installFakeHttp(bridge, {
      [recordsUrl(A)]: json({
        records: [
          { uri: 'at://alice.test/app.mirel.lobby.replay/r1', value: {} },
          { uri: `at://${A}/app.mirel.lobby.replay/..`, value: {} },
          { uri: 'https://example.com/x', value: {} },
          listed(A, 'ok'),
        ],
      }),
      [profileUrl(A)]: profile(A),
    });
    await service.listPlayerReplays(player);
    expect(state.replayEvents.map((e) => e.commit.rkey)).toEqual(['ok']);
  });
});
