// The lobby page: its start-up order against the fake bridge (the real
// profile, version, update check and ROM scan), its teardown, its keyboard,
// the search row and the Replays tab's header row.
import { cleanup, fireEvent, render } from '@testing-library/svelte';
import { tick } from 'svelte';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import LobbyPage from '$lib/page/LobbyPage.svelte';
import { createLobbyApp, type LobbyAppDeps } from '$lib/page/lobbyApp';
import type { PageServices } from '$lib/page/pageServices';
import { standInPageServices } from '$lib/testing/standInPageServices';
import { pageTexts } from '$lib/page/pageTexts';
import { installFakeBridge, type FakeBridge } from '$lib/testing/fakeBridge';
import { FakeLobbySocket } from '$lib/testing/fakeLobby';
import { installFakeUpdater, type FakeUpdaterOptions } from '$lib/testing/fakeUpdater';
import VersionLabelProbe from '$lib/testing/VersionLabelProbe.svelte';
import Page from './+page.svelte';

const UUID = '0190a1b2-0000-7000-8000-000000000001';
const HASH_A = 'a'.repeat(64);
const HASH_B = 'b'.repeat(64);
const FLY = '/roms/flycast';
const SM = '/roms/supermodel';
const alpha = { label: 'alpha', value: 'alpha', hash: HASH_A };
const beta = { label: 'beta', value: 'beta', hash: HASH_B };

// What the ROM folders hold: a listing, or "" for a folder that cannot be listed.
type Folder = { path: string; hash: string }[] | '';

interface Setup {
  settings?: Record<string, string | undefined>;
  folders?: { flycast: Folder; supermodel: Folder };
  updater?: FakeUpdaterOptions;
  failProfile?: boolean;
  failScan?: boolean;
  services?: Partial<PageServices>;
  versionAfterMs?: number;
}

let bridge: FakeBridge;
let order: string[];
let sockets: FakeLobbySocket[];
let toasts: string[];
let feedDestroyed: () => boolean;

function startPage(o: Setup = {}) {
  localStorage.clear();
  const settings = { uuid: UUID, login_method: 'gravatar', player_name: 'Ada', port: '6000', ...o.settings };
  for (const [k, v] of Object.entries(settings)) if (v !== undefined) localStorage.setItem(k, v);

  const folders = o.folders ?? {
    flycast: [{ path: `${FLY}/alpha.zip`, hash: HASH_A }],
    supermodel: [{ path: `${SM}/beta.zip`, hash: HASH_B }],
  };
  bridge = installFakeBridge({
    get_server_profile: () => {
      if (o.failProfile) throw 'profile unavailable';
      return 'localhost';
    },
    get_version: () =>
      o.versionAfterMs ? new Promise((r) => setTimeout(() => r('0.1.26'), o.versionAfterMs)) : '0.1.26',
    get_default_rom_dirs: () => {
      if (o.failScan) throw 'no rom root';
      return JSON.stringify({ flycast: FLY, supermodel: SM, flycast_has_roms: true, supermodel_has_roms: true });
    },
    read_flycast_rom_dirs: () => FLY,
    read_supermodel_rom_dirs: () => SM,
    get_dir_files: ({ dirPath }) => {
      const f = dirPath === FLY ? folders.flycast : folders.supermodel;
      return f === '' ? '' : JSON.stringify({ files: f });
    },
  });
  installFakeUpdater(bridge, o.updater ?? {});
  order = [];
  const invoke = bridge.invoke.bind(bridge);
  bridge.invoke = (name, args) => {
    if (!name.startsWith('plugin:log|')) order.push(name);
    return invoke(name, args);
  };

  const stand = standInPageServices();
  const services: PageServices = {
    ...stand,
    setClientVersion: (v) => void order.push(`setClientVersion ${v}`),
    loadReplayPage: async (page, size) => void order.push(`loadReplayPage ${page} ${size}`),
    abortReplayPage: () => void order.push('abortReplayPage'),
    clearOpponentLeftTimer: () => void order.push(`clearOpponentLeftTimer destroyed=${feedDestroyed?.()}`),
    startLiveFeed: async (destroyed) => {
      order.push('startLiveFeed');
      feedDestroyed = destroyed;
      return { close: () => void order.push('feed close') };
    },
    ...o.services,
  };
  sockets = [];
  const Socket = class extends FakeLobbySocket {
    constructor(url: string) {
      super(url);
      order.push(`lobby socket ${url}`);
      sockets.push(this);
    }
    close() {
      order.push('lobby socket close');
      super.close();
    }
  };
  toasts = [];
  const deps: LobbyAppDeps = {
    services,
    WebSocket: Socket,
    toast: { error: (t) => void toasts.push(t) },
    flushSettings: async () => void order.push('flushSettings'),
  };
  return render(LobbyPage, { props: { app: createLobbyApp(deps) } });
}

// Fake time forward in small steps, letting every promise run in between.
async function settle(ms = 500) {
  for (let t = 0; t < ms; t += 10) await vi.advanceTimersByTimeAsync(10);
  await tick();
}

const settingsSlot = () => document.querySelector('[data-testid="settings-screen"]');
const lobbyScreen = () => document.querySelector('[data-testid="lobby-screen"]');
// The mark the shell's start-up stamp looks for (MIREL_BENCH=1).
const markedScreen = () => document.querySelector('[data-mirel-screen]')?.getAttribute('data-mirel-screen') ?? null;
const searchBox = () => document.getElementById('lobby-search') as HTMLInputElement | null;
const stored = (key: string) => localStorage.getItem(key);

async function joinLobby(o: Setup = {}) {
  const view = startPage(o);
  await settle();
  sockets[0].open();
  await tick();
  return view;
}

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

const UP_TO_UPDATE = ['get_server_profile', 'get_version', 'setClientVersion 0.1.26', 'plugin:updater|check'];
const SCAN = [
  'loadReplayPage 1 50',
  'get_default_rom_dirs',
  'read_flycast_rom_dirs',
  'read_supermodel_rom_dirs',
  'get_dir_files',
  'get_dir_files',
];
const JOIN = ['lobby socket ws://127.0.0.1:8081'];
const FEED = ['startLiveFeed'];

describe('start-up', () => {
  const cases: {
    name: string;
    setup: Setup;
    order: string[];
    games?: unknown;
    uuid?: string;
  }[] = [
    {
      name: 'a returning player whose games match the ROMs joins',
      setup: { settings: { games: JSON.stringify([alpha]) } },
      order: [...UP_TO_UPDATE, ...SCAN, ...JOIN, ...FEED],
      games: [{ ...alpha, hashes: [HASH_A] }],
    },
    {
      name: 'no stored game matches a ROM: no join',
      setup: { settings: { games: JSON.stringify([{ label: 'gamma', value: 'gamma', hash: 'c' }]) } },
      order: [...UP_TO_UPDATE, ...SCAN, ...FEED],
      games: [],
    },
    {
      name: 'no ROMs at all: joins with the stored games',
      setup: {
        settings: { games: JSON.stringify([{ ...alpha, hashes: [] }]) },
        folders: { flycast: [], supermodel: [] },
      },
      order: [...UP_TO_UPDATE, ...SCAN, ...JOIN, ...FEED],
      games: [alpha],
    },
    {
      name: 'an unlistable Flycast folder keeps its games beside a listable Supermodel folder',
      setup: {
        settings: { games: JSON.stringify([alpha, beta]) },
        folders: { flycast: '', supermodel: [{ path: `${SM}/beta.zip`, hash: HASH_B }] },
      },
      order: [...UP_TO_UPDATE, ...SCAN, ...JOIN, ...FEED],
      games: [
        { ...alpha, hashes: [] },
        { ...beta, hashes: [HASH_B] },
      ],
    },
    {
      name: 'no games setting: an empty list, no join, the feed opens',
      setup: { settings: {} },
      order: [...UP_TO_UPDATE, ...SCAN, ...FEED],
      games: [],
    },
    {
      name: 'an empty games setting: an empty list, no join, the feed opens',
      setup: { settings: { games: '' } },
      order: [...UP_TO_UPDATE, ...SCAN, ...FEED],
      games: [],
    },
    {
      name: 'games that are not JSON: emptied, the player id cleared, no feed',
      setup: { settings: { games: 'not json' } },
      order: [...UP_TO_UPDATE, ...SCAN, 'flushSettings'],
      games: '',
      uuid: '',
    },
    {
      name: 'games that are not a list: emptied, the player id cleared, no feed',
      setup: { settings: { games: '{}' } },
      order: [...UP_TO_UPDATE, ...SCAN, 'flushSettings'],
      games: '',
      uuid: '',
    },
    {
      name: 'a failing update check goes on',
      setup: { settings: { games: JSON.stringify([alpha]) }, updater: { failCheck: 'connection refused' } },
      order: [...UP_TO_UPDATE, ...SCAN, ...JOIN, ...FEED],
      games: [{ ...alpha, hashes: [HASH_A] }],
    },
    {
      name: 'a failing server profile ends the start-up there',
      setup: { settings: { games: JSON.stringify([alpha]) }, failProfile: true },
      order: ['get_server_profile'],
    },
    {
      name: 'a failing ROM scan ends the start-up there',
      setup: { settings: { games: JSON.stringify([alpha]) }, failScan: true },
      order: [...UP_TO_UPDATE, 'loadReplayPage 1 50', 'get_default_rom_dirs'],
    },
  ];

  it.each(cases)('$name', async (c) => {
    startPage(c.setup);
    await settle();
    expect(order).toEqual(c.order);
    if (c.games !== undefined) {
      const text = stored('games');
      expect(c.games === '' ? text : JSON.parse(text ?? 'null')).toEqual(c.games);
    }
    expect(stored('uuid')).toBe(c.uuid ?? UUID);
    const failed = c.order.length < UP_TO_UPDATE.length + SCAN.length;
    expect(console.error).toHaveBeenCalledTimes(failed ? 1 : 0);
    if (failed) expect(vi.mocked(console.error).mock.calls[0][0]).toBe(pageTexts.startupFailed);

    // The settings slot while no player is loaded; the lobby screen once announced.
    const joins = c.order.some((s) => s.startsWith('lobby socket'));
    expect(lobbyScreen()).toBeNull();
    expect(settingsSlot() === null).toBe(joins);
    expect(markedScreen()).toBe(joins ? null : 'settings');
    if (joins) {
      sockets[0].open();
      await tick();
      expect(JSON.parse(sockets[0].sent[0])).toMatchObject({ type: 'player', uuid: UUID, player_name: 'Ada' });
      expect(lobbyScreen()).not.toBeNull();
      expect(settingsSlot()).toBeNull();
      expect(markedScreen()).toBe('lobby');
    }
  });

  it('a slow first replay page holds up neither the ROM scan nor the lobby join, only the live feed', async () => {
    let limit: number | undefined;
    startPage({
      settings: { games: JSON.stringify([alpha]) },
      services: {
        loadReplayPage: (page, size, timeLimitMs) => {
          order.push(`loadReplayPage ${page} ${size}`);
          limit = timeLimitMs;
          return new Promise<void>((done) => setTimeout(() => done(void order.push('replay page answered')), 10_000));
        },
      },
    });
    await settle();
    expect(order).toEqual([...UP_TO_UPDATE, ...SCAN, ...JOIN]);
    expect(limit).toBe(15_000);
    await settle(10_000);
    expect(order.slice(-2)).toEqual(['replay page answered', ...FEED]);
  });

  it('an offered update stops before the replay list, with the download overlay', async () => {
    startPage({
      settings: { games: JSON.stringify([alpha]) },
      updater: { offer: { version: '0.2.0', contentLength: 1000, chunks: [300, 300, 400] }, chunkEveryMs: 1000 },
    });
    await settle(1500);
    expect(document.querySelector('[data-testid="update-overlay"]')).toHaveTextContent('Downloading update...');
    expect(document.querySelector('[data-testid="update-overlay"]')).toHaveTextContent('30%');
    await settle(3000);
    expect(order).toEqual([...UP_TO_UPDATE, 'plugin:updater|download_and_install', 'plugin:process|restart']);
    expect(sockets).toHaveLength(0);
  });

  it('a version label drawn before get_version answers shows the answer afterwards', async () => {
    startPage({ versionAfterMs: 300, services: { SettingsScreen: VersionLabelProbe as never } });
    await tick();
    expect(document.querySelector('[data-testid="version-label"]')).toHaveTextContent('v0.0.0');
    await settle(400);
    expect(document.querySelector('[data-testid="version-label"]')).toHaveTextContent('v0.1.26');
  });
});

describe('teardown', () => {
  it('runs its steps in order, closes the feed at once and shows no lost-connection toast', async () => {
    const added = vi.spyOn(window, 'addEventListener');
    const removed = vi.spyOn(window, 'removeEventListener');
    const view = await joinLobby({
      settings: { games: JSON.stringify([alpha]) },
      services: { relayUnlisten: () => void order.push('relayUnlisten') },
    });
    order.length = 0;
    view.unmount();
    expect(order).toEqual([
      'clearOpponentLeftTimer destroyed=true',
      'lobby socket close',
      'relayUnlisten',
      'feed close',
      'abortReplayPage',
    ]);
    const keydown = added.mock.calls.filter((c) => c[0] === 'keydown');
    expect(keydown).toHaveLength(1);
    expect(removed).toHaveBeenCalledWith('keydown', keydown[0][1]);

    // The server side ends the connection afterwards: nothing reaches the page.
    sockets[0].closed(1006);
    await settle(100);
    expect(toasts).toEqual([]);
  });

  it('a feed that opens after the teardown is closed at once', async () => {
    let openFeed: () => void = () => {};
    const view = startPage({
      settings: { games: JSON.stringify([alpha]) },
      services: {
        startLiveFeed: () =>
          new Promise((resolve) => {
            openFeed = () => resolve({ close: () => void order.push('late feed close') });
          }),
      },
    });
    await settle();
    view.unmount();
    openFeed();
    await settle(20);
    expect(order.at(-1)).toBe('late feed close');
  });
});

describe('keyboard', () => {
  function key(target: Element | null, k: string) {
    const e = new KeyboardEvent('keydown', { key: k, bubbles: true, cancelable: true });
    (target ?? document.body).dispatchEvent(e);
    return e;
  }

  async function joinedWithExtras() {
    await joinLobby({ settings: { games: JSON.stringify([alpha]) } });
    const input = document.createElement('input');
    const button = document.createElement('button');
    document.body.append(input, button);
    return { input, button, box: searchBox()! };
  }

  const cases: {
    name: string;
    key: string;
    text: string;
    focus: 'box' | 'input' | 'button';
    prevented: boolean;
    textAfter: string;
    focusAfter: 'box' | 'input' | 'button' | 'body';
  }[] = [
    {
      name: 'Escape in the empty search box leaves it',
      key: 'Escape',
      text: '',
      focus: 'box',
      prevented: false,
      textAfter: '',
      focusAfter: 'body',
    },
    {
      name: 'Escape in a non-empty search box empties it',
      key: 'Escape',
      text: 'ada',
      focus: 'box',
      prevented: false,
      textAfter: '',
      focusAfter: 'box',
    },
    {
      name: 'Escape elsewhere empties the search',
      key: 'Escape',
      text: 'ada',
      focus: 'button',
      prevented: false,
      textAfter: '',
      focusAfter: 'button',
    },
    {
      name: '/ in the search box is typed',
      key: '/',
      text: 'ada',
      focus: 'box',
      prevented: false,
      textAfter: 'ada',
      focusAfter: 'box',
    },
    {
      name: '/ in a plain input is typed',
      key: '/',
      text: 'ada',
      focus: 'input',
      prevented: false,
      textAfter: 'ada',
      focusAfter: 'input',
    },
    {
      name: '/ on a button moves into the search box',
      key: '/',
      text: 'ada',
      focus: 'button',
      prevented: true,
      textAfter: 'ada',
      focusAfter: 'box',
    },
  ];

  it.each(cases)('$name', async (c) => {
    const els = await joinedWithExtras();
    await fireEvent.input(els.box, { target: { value: c.text } });
    els[c.focus].focus();
    const e = key(document.activeElement, c.key);
    await tick();
    expect(e.defaultPrevented).toBe(c.prevented);
    expect(searchBox()!.value).toBe(c.textAfter);
    expect(document.activeElement).toBe(c.focusAfter === 'body' ? document.body : els[c.focusAfter]);
  });

  it('on the settings screen, which has no search box, / is typed in its fields and suppressed elsewhere', async () => {
    startPage({ settings: { games: 'not json' }, services: { SettingsScreen: VersionLabelProbe as never } });
    await settle();
    expect(searchBox()).toBeNull();
    const field = document.createElement('input');
    settingsSlot()!.append(field);
    field.focus();
    expect(key(field, '/').defaultPrevented).toBe(false);
    expect(document.activeElement).toBe(field);
    field.blur();
    expect(key(document.body, '/').defaultPrevented).toBe(true);
    expect(document.activeElement).toBe(document.body);
  });
});

describe('search row and tabs', () => {
  it('the clear button shows while there is search text and empties it', async () => {
    await joinLobby({ settings: { games: JSON.stringify([alpha]) } });
    const box = searchBox()!;
    expect(box.placeholder).toBe('Search');
    expect(document.querySelector('[data-testid="clear-search"]')).toBeNull();
    expect(box.className).not.toContain('bg-stone-900/75');
    await fireEvent.input(box, { target: { value: 'ada' } });
    const clear = document.querySelector('[data-testid="clear-search"]') as HTMLElement;
    expect(clear.title).toBe('Clear search');
    expect(box.className).toContain('bg-stone-900/75');
    await fireEvent.click(clear);
    expect(box.value).toBe('');
    expect(document.querySelector('[data-testid="clear-search"]')).toBeNull();
  });

  it('the tab switch shows the Replays header row with its tooltips', async () => {
    await joinLobby({ settings: { games: JSON.stringify([alpha]) } });
    const lobbyTab = document.querySelector('[data-testid="tab-lobby"]') as HTMLElement;
    const replaysTab = document.querySelector('[data-testid="tab-replays"]') as HTMLElement;
    expect([lobbyTab.title, replaysTab.title]).toEqual(['Lobby', 'Replays']);
    expect(document.querySelector('[data-testid="player-list-header"]')).not.toBeNull();
    await fireEvent.pointerDown(replaysTab, { button: 0, pointerType: 'mouse' });
    await fireEvent.mouseDown(replaysTab, { button: 0 });
    await fireEvent.click(replaysTab);
    await tick();
    expect(document.querySelector('[data-testid="player-list-header"]')).toBeNull();
    const heads = [...document.querySelectorAll('[data-testid="replay-list-header"] th')] as HTMLElement[];
    expect(heads.map((h) => h.title)).toEqual(['Date', 'Game', 'Player 1', 'Player 2', 'Duration', '']);
    expect(heads.slice(0, 5).every((h) => h.querySelector('svg'))).toBe(true);
  });
});

describe('onListReplays', () => {
  function page() {
    return createLobbyApp({
      services: standInPageServices(),
      WebSocket: FakeLobbySocket,
      toast: { error: () => {} },
      flushSettings: async () => {},
    }).page;
  }

  it.each([
    ['did:plc:abc ', 'did:plc:abc '],
    ['  did:plc:abc', 'did:plc:abc '],
    ['', ' '],
  ])('%j opens the Replays tab with the search %j', (text, search) => {
    const p = page();
    p.onListReplays(text);
    expect(p.activeTab).toBe('replays');
    expect(p.searchTerm).toBe(search);
  });
});

it('the route draws the lobby page inside a main element', async () => {
  startPage({ failProfile: true });
  cleanup();
  render(Page);
  await settle();
  expect(document.querySelector('main > [data-testid="settings-screen"]')).not.toBeNull();
});
