// List Replays from the lobby page: the player table's link, the replay
// service over the fake http service, and the Replays tab with the real table.
import { cleanup, fireEvent, render } from '@testing-library/svelte';
import { tick } from 'svelte';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import LobbyPage from '$lib/page/LobbyPage.svelte';
import { createLobbyApp, type LobbyApp } from '$lib/page/lobbyApp';
import { standInPageServices } from '$lib/testing/standInPageServices';
import { installFakeBridge, type FakeBridge } from '$lib/testing/fakeBridge';
import { installFakeHttp, type FakeReply } from '$lib/testing/fakeHttp';
import { FakeLobbySocket } from '$lib/testing/fakeLobby';
import { installFakeUpdater } from '$lib/testing/fakeUpdater';

const O = 'https://replay.test';
const FLY = '/roms/flycast';
const HASH = 'a'.repeat(64);
const BEA = 'did:plc:bbbbbbbbbbbbbbbbbbbbbbbb';
const CAL = 'did:plc:cccccccccccccccccccccccc';
const ME = '0190a1b2-0000-7000-8000-000000000001';
const recordsUrl = `${O}/api/records/${encodeURIComponent(BEA)}?limit=100`;
const firstPageUrl = `${O}/api/replays?page=1&pageSize=50`;
const profileUrl = (did: string) => `${O}/api/profiles/${encodeURIComponent(did)}`;
const json = (v: unknown): FakeReply => ({ body: JSON.stringify(v) });

function value(filename: string, extra: Record<string, unknown> = {}) {
  return {
    gameName: 'alpha',
    emulator: 'flycast',
    playerNum: 1,
    filename,
    createdAt: '2026-01-01T00:00:00Z',
    ...extra,
  };
}

let bridge: FakeBridge;
let sockets: FakeLobbySocket[];
let app: LobbyApp;

async function settle(ms = 500) {
  for (let t = 0; t < ms; t += 10) await vi.advanceTimersByTimeAsync(10);
  await tick();
}

async function lobbyWithBea(records: FakeReply) {
  localStorage.setItem('uuid', ME);
  localStorage.setItem('login_method', 'gravatar');
  localStorage.setItem('player_name', 'Ada');
  localStorage.setItem('games', JSON.stringify([{ label: 'alpha', value: 'alpha', hash: HASH }]));
  bridge = installFakeBridge({
    'plugin:log|log': () => null,
    get_server_profile: () => 'localhost',
    get_version: () => '0.1.26',
    get_default_rom_dirs: () =>
      JSON.stringify({ flycast: FLY, supermodel: '', flycast_has_roms: true, supermodel_has_roms: false }),
    read_flycast_rom_dirs: () => FLY,
    read_supermodel_rom_dirs: () => '',
    get_dir_files: ({ dirPath }) =>
      JSON.stringify({ files: dirPath === FLY ? [{ path: `${FLY}/alpha.zip`, hash: HASH }] : [] }),
  });
  installFakeUpdater(bridge, {});
  installFakeHttp(bridge, {
    // An entry of someone else, on the replay list's first page before the click.
    [firstPageUrl]: json({ records: [{ repo: CAL, rkey: 'c1', ...value('cal-only.flyr') }], page: 1, totalPages: 1 }),
    [recordsUrl]: records,
    [profileUrl(BEA)]: json({ did: BEA, displayName: 'Bea' }),
    [profileUrl(CAL)]: json({ did: CAL, displayName: 'Cal' }),
  });
  // The page's own replay browser over stand-ins for the rest (the live feed among them).
  const {
    ReplayTable,
    openReplayEvent,
    listPlayerReplays,
    loadReplayPage,
    abortReplayPage,
    nextReplayPage,
    prevReplayPage,
    ...stand
  } = standInPageServices();
  sockets = [];
  const Socket = class extends FakeLobbySocket {
    constructor(url: string) {
      super(url);
      sockets.push(this);
    }
  };
  app = createLobbyApp({
    services: stand,
    WebSocket: Socket,
    toast: { error: () => {} },
    flushSettings: async () => {},
    replays: { origin: O },
  });
  render(LobbyPage, { props: { app } });
  await settle();
  sockets[0].open();
  sockets[0].frame({ type: 'player', uuid: 'bea', player_name: 'Bea', did: BEA, status: 'active', games: '[]' });
  await tick();
}

const searchBox = () => document.getElementById('lobby-search') as HTMLInputElement;
const replayFiles = () =>
  [...document.querySelectorAll('[data-testid="replay-row"]')].map((r) => r.getAttribute('data-key'));
const listLink = () => document.querySelector('tr[data-uuid="bea"] [data-testid="list-replays"]') as HTMLElement;

beforeEach(() => {
  vi.useFakeTimers();
  vi.spyOn(console, 'error').mockImplementation(() => {});
});

afterEach(() => {
  cleanup();
  bridge?.uninstall();
  vi.useRealTimers();
  vi.restoreAllMocks();
  localStorage.clear();
  document.body.innerHTML = '';
});

// The whole page starts up in each case: slow on a busy machine.
describe('List Replays', { timeout: 30_000 }, () => {
  it("opens the Replays tab searching for the DID and one blank, showing exactly that player's replays", async () => {
    await lobbyWithBea(
      json({
        records: [
          { uri: `at://${BEA}/app.mirel.lobby.replay/b1`, value: value('b1.flyr') },
          {
            uri: `at://${BEA}/app.mirel.lobby.replay/b2`,
            value: value('b2.flyr', { createdAt: '2026-02-01T00:00:00Z' }),
          },
        ],
      }),
    );
    await fireEvent.click(listLink());
    await settle();
    expect(searchBox().value).toBe(`${BEA} `);
    expect(document.querySelector('[data-testid="replay-list-header"]')).not.toBeNull();
    expect(replayFiles()).toEqual([`${BEA}:b2`, `${BEA}:b1`]);
    // The listed names come from the loaded profile.
    expect(document.querySelector('[data-testid="replay-player-1"]')?.textContent?.trim()).toBe('Bea');
  });

  it('a failure leaves the Lobby tab and the search as they were', async () => {
    await lobbyWithBea({ status: 500, statusText: 'Internal Server Error' });
    await fireEvent.input(searchBox(), { target: { value: 'bea' } });
    await fireEvent.click(listLink());
    await settle();
    expect(searchBox().value).toBe('bea');
    expect(document.querySelector('[data-testid="player-list-header"]')).not.toBeNull();
    expect(document.querySelector('[data-testid="replay-list-header"]')).toBeNull();
    expect(app.replays.state.replayEvents.map((e) => e.commit.rkey)).toEqual(['c1']);
  });
});
