import { afterEach, describe, expect, it, vi } from 'vitest';
import { createAtprotoIdentity, type AtprotoIdentity } from '$lib/atproto/session';
import { atprotoTexts } from '$lib/atproto/texts';
import { hosts } from '$lib/config/hosts';
import { hostingProviderPresets } from '$lib/config/providers';
import type { GameEntry, RomEntry, RomScan } from '$lib/roms/types';
import { initialGameScreen, type DownloadProgress, type ScreenToasts } from './gameOptions';
import { uuidV7 } from '$lib/frame/ids';
import { atprotoPlayerName, createSettingsScreen, emailSha, sha256Hex, type SettingsScreenDeps } from './logOn';
import { appPasswordUrl, checkedPort, closestRelayHost, initialForm, providerImage } from './settingsForm';
import { settingsTexts as texts } from './settingsTexts';

const HASH_A = 'a'.repeat(64);
const HASH_B = 'b'.repeat(64);
const [bluesky, blacksky, eurosky] = hostingProviderPresets.map((p) => p.value);

const rom = (label: string, hash: string, dir = '/roms/flycast'): RomEntry => ({
  label,
  value: `${dir}/${label}.zip`,
  hash,
});
const absent = (label: string, emulator = 'flycast'): GameEntry => ({
  label,
  value: label,
  hash: '',
  emulator,
  present: false,
});

function scanOf(
  flycast: RomEntry[],
  supermodel: RomEntry[] = [],
  dirs = { f: ['/roms/flycast'], s: ['/roms/supermodel'] },
): RomScan {
  return {
    flycastRoms: flycast,
    supermodelRoms: supermodel,
    allRoms: [...flycast, ...supermodel],
    flycastDirs: dirs.f,
    supermodelDirs: dirs.s,
    unlistableDirs: [],
  };
}

interface ToastCall {
  kind: 'loading' | 'success' | 'error' | 'dismiss';
  text?: string;
  id?: string | number;
}

/**
 * Fakes of every outside service, with one ordered list of what was called:
 * "invoke:<name>", "set:<key>", "flush", "atprotoLogIn", "saveAtprotoSettings",
 * "startLobby", "scan".
 */
interface HarnessOptions {
  settings?: Record<string, string>;
  scan?: RomScan;
  platform?: string;
  /** The catalogue's games not on disk, as the two absent-ROM commands answer them. */
  absent?: GameEntry[];
}

function harness(options: HarnessOptions = {}) {
  const store = new Map<string, string>(Object.entries(options.settings ?? {}));
  const calls: string[] = [];
  const toasts: ToastCall[] = [];
  let nextToast = 0;
  const toast: ScreenToasts = {
    loading: (text, o) => (toasts.push({ kind: 'loading', text, id: o?.id ?? ++nextToast }), o?.id ?? nextToast),
    success: (text, o) => (toasts.push({ kind: 'success', text, id: o?.id }), o?.id ?? ++nextToast),
    error: (text, o) => (toasts.push({ kind: 'error', text, id: o?.id }), o?.id ?? ++nextToast),
    dismiss: (id) => void toasts.push({ kind: 'dismiss', id }),
  };
  const listeners = new Set<(e: { payload: DownloadProgress }) => void>();
  const handlers: Record<string, (args: Record<string, any>) => unknown> = {
    get_platform: () => options.platform ?? 'linux',
    get_flycast_absent_roms: () => JSON.stringify((options.absent ?? []).filter((g) => g.emulator === 'flycast')),
    get_supermodel_absent_roms: () => JSON.stringify((options.absent ?? []).filter((g) => g.emulator === 'supermodel')),
    ping_relays: () => '{"35":"relay-a.test","120":"relay-b.test"}',
    get_default_rom_dirs: () =>
      JSON.stringify({
        flycast: '/roms/flycast',
        supermodel: '/roms/supermodel',
        flycast_has_roms: true,
        supermodel_has_roms: true,
      }),
    download_rom: () => null,
    // The scan then finds the folder in the emulator's configuration.
    write_flycast_rom_dirs: ({ romDirs }) => ((scan = { ...scan, flycastDirs: [romDirs] }), romDirs),
    write_supermodel_rom_dirs: ({ romDirs }) => ((scan = { ...scan, supermodelDirs: [romDirs] }), romDirs),
    verify_windows_firewall_rules: () => true,
    apply_windows_firewall_rules: () => null,
  };
  let scan = options.scan ?? scanOf([rom('alpha', HASH_A)]);
  const roms = { flycastRoms: [] as RomEntry[], supermodelRoms: [] as RomEntry[], allRoms: [] as RomEntry[] };
  const identity: AtprotoIdentity = {
    did: 'did:plc:ann',
    handle: 'ann.test',
    displayName: 'Ann',
    avatar: 'https://cdn.test/ann.jpg',
  };
  const deps: SettingsScreenDeps = {
    invoke: async <T>(name: string, args: Record<string, unknown> = {}) => {
      calls.push(`invoke:${name}`);
      const h = handlers[name];
      if (!h) throw `Command ${name} not found`;
      return (await h(args)) as T;
    },
    listen: async (_event, handler) => {
      listeners.add(handler);
      return () => listeners.delete(handler);
    },
    scanRoms: async () => {
      calls.push('scan');
      return scan;
    },
    folderPicker: vi.fn(async () => null as string | null),
    storage: {
      get: (key) => store.get(key) ?? null,
      set: (key, value) => {
        calls.push(`set:${key}`);
        store.set(key, value);
      },
    },
    toast,
    wait: vi.fn(async () => {}),
    console: { error: vi.fn() },
    roms: { all: () => roms.allRoms, set: (lists) => Object.assign(roms, lists) },
    flushSettings: vi.fn(async () => void calls.push('flush')),
    atproto: {
      loadSavedCredentials: async () => ({ did: '', identifier: '', appPassword: '', service: bluesky }),
      saveAtprotoSettings: vi.fn(async () => void calls.push('saveAtprotoSettings')),
      atprotoLogIn: vi.fn(async () => (calls.push('atprotoLogIn'), identity)),
    },
    loadAppVersion: vi.fn(async () => void calls.push('loadAppVersion')),
    openUrl: vi.fn(async () => {}),
    uuidV7: vi.fn(uuidV7),
    startLobby: vi.fn(async () => void calls.push('startLobby')),
  };
  // The screen's state, as the component hands it in.
  const form = initialForm(deps.storage);
  const screen = initialGameScreen();
  const model = createSettingsScreen(deps, form, screen);
  return {
    deps,
    model,
    form,
    screen,
    store,
    calls,
    toasts,
    handlers,
    roms,
    identity,
    setScan: (s: RomScan) => (scan = s),
    emit: (payload: DownloadProgress) => listeners.forEach((l) => l({ payload })),
    listenerCount: () => listeners.size,
    texts: (kind?: ToastCall['kind']) => toasts.filter((t) => !kind || t.kind === kind).map((t) => t.text),
  };
}

/** Mounted like the screen: the scan applied and the form loaded; the call list then starts empty. */
async function mounted(options: Parameters<typeof harness>[0] = {}) {
  const h = harness(options);
  await h.model.mount();
  h.calls.length = 0;
  return h;
}

/** A form that passes every check of Log On for Gravatar. */
async function readyToLogOn(options: Parameters<typeof harness>[0] = {}) {
  const h = await mounted(options);
  h.form.gravatarName = 'Ann';
  h.screen.selectedGames = [h.screen.gameOptions[0]];
  return h;
}

afterEach(() => vi.useRealTimers());

describe('Log On stops at each check with its notice and calls nothing after it', () => {
  type H = Awaited<ReturnType<typeof readyToLogOn>>;
  it.each<[string, (h: H) => void, string]>([
    ['Gravatar name empty', (h) => (h.form.gravatarName = ''), texts.playerNameBlank],
    [
      'no ROM folder at all',
      (h) => ((h.screen.flycastDirs = []), (h.screen.supermodelDirs = [])),
      texts.gameSelectionRequired,
    ],
    ['no game chosen', (h) => (h.screen.selectedGames = []), texts.gameSelectionRequired],
    ['a port out of range', (h) => (h.form.port = '65536'), texts.portInvalid],
  ])('%s', async (_name, arrange, notice) => {
    const h = await readyToLogOn();
    arrange(h);
    await h.model.logOn();
    expect(h.texts()).toEqual([notice]);
    expect(h.calls).toEqual([]);
  });

  it.each<[string, (h: H) => void, string]>([
    ['identifier empty', (h) => (h.form.identifier = ''), texts.identifierRequired],
    ['app password empty', (h) => (h.form.appPassword = ''), texts.appPasswordRequired],
  ])('Atmosphere, %s: the relay search has run before the notice', async (_name, arrange, notice) => {
    const h = await readyToLogOn();
    Object.assign(h.form, { loginMethod: 'atmosphere', gravatarName: '', identifier: 'ann.test', appPassword: 'pw' });
    arrange(h);
    await h.model.logOn();
    expect(h.calls).toEqual(['invoke:ping_relays', 'set:server']);
    expect(h.texts().at(-1)).toBe(notice);
  });

  it.each<[string, unknown, string]>([
    ['an error with a message', new Error('Invalid identifier or password'), 'Invalid identifier or password'],
    ['a refused command (plain string)', 'keyring locked', texts.atmosphereFailed],
  ])('Atmosphere log-in failing with %s', async (_name, failure, notice) => {
    const h = await readyToLogOn({ settings: { server: 'relay.test' } });
    Object.assign(h.form, { loginMethod: 'atmosphere', identifier: 'ann.test', appPassword: 'pw' });
    vi.mocked(h.deps.atproto.atprotoLogIn).mockRejectedValueOnce(failure);
    await h.model.logOn();
    expect(h.texts()).toEqual([notice]);
    expect(h.calls).toEqual([]);
  });

  it('settings that cannot be saved: the keyring text for Atmosphere, no player id, no lobby', async () => {
    const h = await readyToLogOn({ settings: { server: 'relay.test' } });
    Object.assign(h.form, { loginMethod: 'atmosphere', identifier: 'ann.test', appPassword: 'pw' });
    vi.mocked(h.deps.atproto.saveAtprotoSettings).mockRejectedValueOnce('secret service refused');
    await h.model.logOn();
    expect(h.texts()).toEqual([texts.saveFailedKeyring]);
    expect(h.calls).not.toContain('startLobby');
    expect(h.store.has('uuid')).toBe(false);
  });

  it('a player id that cannot be flushed, and a lobby that does not start', async () => {
    const h = await readyToLogOn({ settings: { server: 'relay.test' } });
    vi.mocked(h.deps.flushSettings).mockResolvedValueOnce().mockRejectedValueOnce('store gone');
    await h.model.logOn();
    expect(h.texts()).toEqual([texts.saveFailed]);
    expect(h.calls).not.toContain('startLobby');

    vi.mocked(h.deps.startLobby).mockRejectedValueOnce(new Error('no socket'));
    h.toasts.length = 0;
    await h.model.logOn();
    expect(h.texts()).toEqual([texts.lobbyStartFailed]);
  });

  it('a second press while Log On runs is ignored', async () => {
    const h = await readyToLogOn({ settings: { server: 'relay.test' } });
    let release!: () => void;
    vi.mocked(h.deps.startLobby).mockImplementationOnce(() => new Promise<void>((r) => (release = r)));
    const first = h.model.logOn();
    await vi.waitFor(() => expect(h.deps.startLobby).toHaveBeenCalledTimes(1));
    await h.model.logOn();
    release();
    await first;
    expect(h.deps.uuidV7).toHaveBeenCalledTimes(1);
  });
});

describe('a complete Gravatar Log On', () => {
  it('writes the form, then uuid and email_sha, flushes after each, then starts the lobby', async () => {
    const h = await readyToLogOn({ settings: { server: 'relay.test', avatar: 'old.png' } });
    h.form.port = '';
    await h.model.logOn();
    expect(h.calls).toEqual([
      ...['email', 'server', 'player_name', 'login_method', 'gravatar_player_name', 'avatar', 'games', 'port'].map(
        (k) => `set:${k}`,
      ),
      ...['enable_replay_upload', 'enable_btn_txt', 'force_relay'].map((k) => `set:${k}`),
      'flush',
      'set:uuid',
      'set:email_sha',
      'flush',
      'startLobby',
    ]);
    expect(h.form.port).toBe('6000');
    expect(h.store.get('port')).toBe('6000');
    expect(h.store.get('player_name')).toBe('Ann');
    expect(h.store.get('avatar')).toBe('');
    expect(h.store.get('uuid')).toMatch(/^[0-9a-f]{8}-[0-9a-f]{4}-7[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/);
    // Stored on disk only, with its hashes, without the picker's `present`.
    expect(JSON.parse(h.store.get('games')!)).toEqual([
      { label: 'alpha', value: 'alpha', hash: HASH_A, hashes: [HASH_A], emulator: 'flycast' },
    ]);
    expect(h.texts()).toEqual([]);
  });
});

describe('the port check', () => {
  it.each([
    ['', '6000'],
    [' 6001 ', '6001'],
    ['1', '1'],
    ['65535', '65535'],
    ['0', null],
    ['65536', null],
    ['60a', null],
    ['6e3', null],
    ['-1', null],
    ['6000 6001', null],
  ])('%j -> %j', (text, stored) => {
    expect(checkedPort(text)).toBe(stored);
  });

  it('a port edited during the downloads is checked at the write: nothing stored, no lobby', async () => {
    const h = await readyToLogOn({ settings: { server: 'relay.test', port: '7000' }, absent: [absent('beta')] });
    h.screen.selectedGames = h.screen.gameOptions.filter((g) => g.label === 'beta');
    h.handlers.download_rom = () => void (h.form.port = '12ab; rm -rf');
    h.toasts.length = 0;
    h.calls.length = 0;
    await h.model.logOn();
    expect(h.calls).toContain('invoke:download_rom');
    expect(h.texts('error')).toEqual([texts.portInvalid]);
    expect(h.calls.filter((c) => c.startsWith('set:') || c === 'startLobby')).toEqual([]);
    expect(h.store.get('port')).toBe('7000');
  });

  it('Save with an empty port writes and shows 6000; a refused port writes nothing', async () => {
    const h = await mounted();
    h.form.port = '';
    await h.model.saveSettings();
    expect(h.form.port).toBe('6000');
    expect(h.store.get('port')).toBe('6000');
    expect(h.texts()).toEqual([texts.saving, texts.saved]);

    h.calls.length = 0;
    h.toasts.length = 0;
    h.form.port = '6e3';
    await h.model.saveSettings();
    expect(h.texts()).toEqual([texts.portInvalid]);
    expect(h.calls).toEqual([]);
  });
});

describe('the closest relay', () => {
  it.each<[string, string | null]>([
    ['{"35":"a","120":"b"}', 'a'],
    ['{"9":"a","10":"b"}', 'a'],
    ['{"120":"b","35":"a"}', 'a'],
    ['{}', null],
  ])('ping_relays %s -> %j', (answer, host) => {
    if (host === null) expect(() => closestRelayHost(answer)).toThrow(texts.noRelayResponded);
    else expect(closestRelayHost(answer)).toBe(host);
  });

  it('Log On without a relay: the loading notice is dismissed, the relay is taken and written', async () => {
    const h = await readyToLogOn();
    await h.model.logOn();
    const loading = h.toasts.find((t) => t.kind === 'loading' && t.text === texts.findingRelay)!;
    expect(h.toasts).toContainEqual({ kind: 'dismiss', id: loading.id });
    expect(h.texts('success')).toEqual([texts.relayAssigned]);
    expect(h.form.relayServer).toBe('relay-a.test');
    expect(h.form.relaySelection).toEqual(['relay-a.test']);
    expect(h.store.get('server')).toBe('relay-a.test');
  });

  it('Log On with a failing probe: the loading notice goes, the error shows, Log On goes on', async () => {
    const h = await readyToLogOn();
    h.handlers.ping_relays = () => '{}';
    await h.model.logOn();
    const loading = h.toasts.find((t) => t.text === texts.findingRelay)!;
    expect(h.toasts).toContainEqual({ kind: 'dismiss', id: loading.id });
    expect(h.texts('error')).toEqual([texts.relayNotAssigned]);
    expect(h.calls).toContain('startLobby');
    expect(h.store.get('server')).toBe('');
  });

  it('a relay already set is not probed', async () => {
    const h = await readyToLogOn({ settings: { server: 'far-away.test' } });
    await h.model.logOn();
    expect(h.calls).not.toContain('invoke:ping_relays');
  });

  it('the Set Closest Relay button: one toast replaced in place; a failure keeps the field', async () => {
    const h = await mounted({ settings: { server: 'mine.test' } });
    h.handlers.ping_relays = () => {
      throw 'probe failed';
    };
    await h.model.setClosestRelayButton();
    expect(h.toasts).toEqual([
      { kind: 'loading', text: texts.findingRelay, id: 1 },
      { kind: 'error', text: texts.relayNotAssigned, id: 1 },
    ]);
    expect(h.form.relayServer).toBe('mine.test');
    expect(h.store.get('server')).toBe('mine.test');
  });

  it('Host Your Own Relay opens the public site; a failure to open is not reported', async () => {
    const h = await mounted();
    vi.mocked(h.deps.openUrl).mockRejectedValueOnce('no browser');
    await h.model.hostYourOwnRelay();
    expect(h.deps.openUrl).toHaveBeenCalledWith(`https://${hosts.publicWeb}/host-relays.html`);
    expect(h.toasts).toEqual([]);
  });
});

describe('the Atmosphere log-in', () => {
  it.each([
    ['the profile name', 'Ann Profile', '', 'ann@example.com', 'Ann Profile'],
    ['the name loaded with the form', '', 'Earlier Ann', 'ann.test', 'Earlier Ann'],
    ['an e-mail identifier cut before its @', '', '', 'ann@example.com', 'ann'],
    ['a handle without @ taken whole', '', '', 'ann.test', 'ann.test'],
  ])('player name from %s', (_n, displayName, loaded, identifier, name) => {
    expect(atprotoPlayerName(displayName, loaded, identifier)).toBe(name);
  });

  it('takes did, name and avatar over, ignores the Gravatar name, stores no email_sha', async () => {
    const secret = 'abcd-efgh-ijkl-mnop';
    const h = await readyToLogOn({ settings: { server: 'relay.test', player_name: 'Earlier Ann' } });
    Object.assign(h.form, {
      loginMethod: 'atmosphere',
      gravatarName: '',
      email: 'ann@example.com',
      identifier: 'ann.test',
      appPassword: secret,
    });
    h.identity.displayName = '';
    await h.model.logOn();
    expect(h.deps.atproto.atprotoLogIn).toHaveBeenCalledWith({
      did: '',
      identifier: 'ann.test',
      appPassword: secret,
      service: bluesky,
    });
    expect(h.deps.atproto.saveAtprotoSettings).toHaveBeenCalledWith({
      did: 'did:plc:ann',
      identifier: 'ann.test',
      appPassword: secret,
      service: bluesky,
    });
    expect(h.calls.indexOf('atprotoLogIn')).toBeLessThan(h.calls.indexOf('saveAtprotoSettings'));
    expect(h.store.get('player_name')).toBe('Earlier Ann');
    expect(h.store.get('avatar')).toBe('https://cdn.test/ann.jpg');
    expect(h.store.get('email_sha')).toBe('');
    // The app password reaches only the identity module, never a setting.
    expect([...h.store.values()].filter((v) => v.includes(secret))).toEqual([]);
  });
});

describe('email_sha', () => {
  it('hashes the e-mail trimmed and lower-cased', () => {
    expect(emailSha('gravatar', 'Ann@Example.com ', 'u')).toBe(sha256Hex('ann@example.com'));
    expect(sha256Hex('abc')).toBe('ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad');
  });

  it.each(['', '   '])('%j takes the player id branch', (email) => {
    expect(emailSha('gravatar', email, 'the-uuid')).toBe(sha256Hex('mirel-lobby-the-uuid'));
  });

  it('two Log Ons without e-mail give two ids and two digests; the e-mail stays as typed', async () => {
    const h = await readyToLogOn({ settings: { server: 'relay.test' } });
    await h.model.logOn();
    const first = [h.store.get('uuid'), h.store.get('email_sha')];
    await h.model.logOn();
    expect(h.store.get('uuid')).not.toBe(first[0]);
    expect(h.store.get('email_sha')).not.toBe(first[1]);
    expect(h.store.get('email_sha')).toBe(sha256Hex(`mirel-lobby-${h.store.get('uuid')}`));

    h.form.email = ' Ann@Example.com';
    await h.model.logOn();
    expect(h.store.get('email')).toBe(' Ann@Example.com');
    expect(h.store.get('email_sha')).toBe(sha256Hex('ann@example.com'));
  });
});

describe('game downloads', () => {
  async function withAbsent(games: GameEntry[], options: Parameters<typeof harness>[0] = {}) {
    const h = await readyToLogOn({ settings: { server: 'relay.test' }, ...options, absent: games });
    h.screen.selectedGames = h.screen.gameOptions.filter((g) => g.label === 'alpha' || g.present === false);
    h.calls.length = 0;
    return h;
  }

  it('one toast per game, each updated in place, all downloads at once, then the rescan', async () => {
    const h = await withAbsent([absent('beta'), absent('gamma')]);
    const pending = new Map<string, () => void>();
    h.handlers.download_rom = ({ gameName }) => new Promise<void>((r) => pending.set(gameName, r));
    const run = h.model.logOn();
    await vi.waitFor(() => expect(pending.size).toBe(2));
    const ids = Object.fromEntries(h.toasts.filter((t) => t.kind === 'loading').map((t) => [t.text, t.id]));
    expect(Object.keys(ids)).toEqual(['Downloading beta...', 'Downloading gamma...']);
    h.emit({ game: 'beta', key: 'flycast_beta', file: 'beta.zip', downloaded: 1536, total: 4096 });
    h.emit({ game: 'gamma', key: 'flycast_gamma', file: 'gamma.zip', downloaded: 2048, total: 4096 });
    h.emit({ game: 'gamma', key: 'flycast_gamma', file: 'gamma.bin', downloaded: 10, total: 0 });
    h.emit({ game: 'other', key: 'flycast_other', file: 'other.zip', downloaded: 1, total: 2 });
    h.setScan(scanOf([rom('alpha', HASH_A), rom('beta', HASH_B), rom('gamma', HASH_B)]));
    pending.get('beta')!();
    pending.get('gamma')!();
    await run;
    expect(h.toasts.slice(2, 5)).toEqual([
      { kind: 'loading', text: 'beta: beta.zip 38%', id: ids['Downloading beta...'] },
      { kind: 'loading', text: 'gamma: gamma.zip 50%', id: ids['Downloading gamma...'] },
      { kind: 'loading', text: 'gamma: gamma.bin', id: ids['Downloading gamma...'] },
    ]);
    expect(h.toasts.slice(5, 7)).toEqual([
      { kind: 'success', text: 'beta downloaded', id: ids['Downloading beta...'] },
      { kind: 'success', text: 'gamma downloaded', id: ids['Downloading gamma...'] },
    ]);
    expect(h.listenerCount()).toBe(0);
    expect(h.deps.wait).toHaveBeenCalledWith(1000);
    expect(h.calls.filter((c) => c === 'scan')).toHaveLength(1);
    expect(JSON.parse(h.store.get('games')!).map((g: GameEntry) => g.label)).toEqual(['alpha', 'beta', 'gamma']);
    expect(h.calls).toContain('startLobby');
  });

  it('one of two failing: no rescan, no save; the next Log On downloads only that one', async () => {
    const h = await withAbsent([absent('beta'), absent('gamma')]);
    h.handlers.download_rom = ({ gameName }) => {
      if (gameName === 'gamma') throw "failed to download 'gamma': 404";
      return null;
    };
    await h.model.logOn();
    expect(h.texts().slice(2)).toEqual(['beta downloaded', 'gamma failed']);
    expect(h.deps.console.error).toHaveBeenCalledWith(texts.downloadFailedConsole, "failed to download 'gamma': 404");
    expect(h.calls.filter((c) => c === 'scan' || c.startsWith('set:') || c === 'startLobby')).toEqual([]);
    expect(h.listenerCount()).toBe(0);

    h.calls.length = 0;
    h.toasts.length = 0;
    h.handlers.download_rom = () => null;
    await h.model.logOn();
    expect(h.texts('loading')).toContain('Downloading gamma...');
    expect(h.texts('loading')).not.toContain('Downloading beta...');
    expect(h.calls.filter((c) => c === 'invoke:download_rom')).toHaveLength(1);
  });

  it.each<[string, GameEntry[], Record<string, boolean>, boolean]>([
    [
      'a Supermodel game with an empty Flycast folder goes on',
      [absent('delta', 'supermodel')],
      { flycast_has_roms: false, supermodel_has_roms: true },
      true,
    ],
    [
      'a Flycast game with an empty Flycast folder stops',
      [absent('beta')],
      { flycast_has_roms: false, supermodel_has_roms: true },
      false,
    ],
    [
      'a Supermodel game with an empty Supermodel folder stops',
      [absent('delta', 'supermodel')],
      { flycast_has_roms: true, supermodel_has_roms: false },
      false,
    ],
  ])('%s', async (_name, games, flags, goesOn) => {
    const h = await withAbsent(games);
    h.handlers.get_default_rom_dirs = () => JSON.stringify(flags);
    await h.model.logOn();
    expect(h.calls.includes('startLobby')).toBe(goesOn);
    expect(h.texts('error')).toEqual(goesOn ? [] : [texts.downloadedNotFound]);
  });

  it('a chosen game without a present key is never downloaded', async () => {
    const h = await readyToLogOn({ settings: { server: 'relay.test' } });
    h.screen.selectedGames = [
      { label: 'alpha', value: 'alpha' },
      { label: 'ghost', value: 'ghost', emulator: 'flycast' },
    ];
    await h.model.logOn();
    expect(h.calls).not.toContain('invoke:download_rom');
  });
});

describe('the games picker options', () => {
  it('disk ROMs first (Supermodel variants left out), then absent games sorted, no label twice', async () => {
    const h = harness({
      scan: scanOf(
        [rom('zeta', HASH_A), rom('alpha', HASH_B)],
        [rom('vf3', HASH_A, '/sm'), rom('vf3.1', HASH_B, '/sm')],
      ),
    });
    h.handlers.get_flycast_absent_roms = () =>
      JSON.stringify([absent('Beta'), absent('alpha'), absent('able'), absent('able')]);
    h.handlers.get_supermodel_absent_roms = () =>
      JSON.stringify([absent('beta', 'supermodel'), absent('Beta', 'supermodel')]);
    await h.model.mount();
    expect(h.screen.gameOptions.map((g) => [g.label, g.emulator, g.present])).toEqual([
      ['zeta', 'flycast', true],
      ['alpha', 'flycast', true],
      ['vf3', 'supermodel', true],
      ['able', 'flycast', false],
      ['Beta', 'flycast', false],
      ['beta', 'supermodel', false],
    ]);
    expect(h.roms.allRoms).toHaveLength(4);
    expect(h.screen.scanningRoms).toBe(false);
  });

  it('a failing scan switches scanningRoms off and ends the mount with its console line', async () => {
    const h = harness();
    let scanning: boolean | null = null;
    h.deps.scanRoms = async () => {
      scanning = h.screen.scanningRoms;
      throw 'get_dir_files failed';
    };
    await h.model.mount();
    expect(scanning).toBe(true);
    expect(h.screen.scanningRoms).toBe(false);
    expect(h.deps.console.error).toHaveBeenCalledWith(texts.mountStopped, 'get_dir_files failed');
  });

  it('a failing rescan after a folder choice empties the combined ROM list only', async () => {
    const h = await mounted({ scan: scanOf([rom('alpha', HASH_A)], [rom('beta', HASH_B, '/roms/supermodel')]) });
    h.deps.scanRoms = async () => {
      throw 'get_dir_files failed';
    };
    vi.mocked(h.deps.folderPicker).mockResolvedValueOnce('/roms/flycast');
    await expect(h.model.pickFlycastRomDirectory()).rejects.toBe('get_dir_files failed');
    expect(h.roms.allRoms).toEqual([]);
    expect(h.roms.flycastRoms.map((r) => r.label)).toEqual(['alpha']);
    expect(h.roms.supermodelRoms.map((r) => r.label)).toEqual(['beta']);
    expect(h.screen.gameOptions).toEqual([]);
  });

  it.each([
    ['flycast', 'write_flycast_rom_dirs', 'flycastRomDirs', 'flycastDirs'],
    ['supermodel', 'write_supermodel_rom_dirs', 'supermodelRomDirs', 'supermodelDirs'],
  ] as const)(
    'the %s folder picker: cancel does nothing; a folder is written and rescanned',
    async (emu, command, key, list) => {
      const h = await mounted();
      const pick = emu === 'flycast' ? h.model.pickFlycastRomDirectory : h.model.pickSupermodelRomDirectory;
      await pick();
      expect(h.calls).toEqual([]);

      vi.mocked(h.deps.folderPicker).mockResolvedValueOnce('/new/roms');
      await pick();
      expect(h.screen[list]).toEqual(['/new/roms']);
      expect(h.calls.slice(0, 3)).toEqual([`invoke:${command}`, `set:${key}`, 'scan']);
      expect(h.store.get(key)).toBe('["/new/roms"]');
    },
  );
});

describe('loading the form', () => {
  it('first start: Gravatar, empty fields, port 6000, two switches on, no relay, the Bluesky preset', async () => {
    const h = await mounted();
    expect(h.form).toMatchObject({
      loginMethod: 'gravatar',
      gravatarName: '',
      email: '',
      port: '6000',
      replayUpload: true,
      buttonText: true,
      forceRelay: false,
      relayServer: '',
      relaySelection: [],
      service: bluesky,
      providerSelection: [bluesky],
    });
    expect(h.screen.selectedGames).toEqual([]);
  });

  it.each<[Record<string, string>, Partial<Record<string, unknown>>]>([
    [{ enable_replay_upload: '' }, { replayUpload: false }],
    [
      { enable_replay_upload: 'false', enable_btn_txt: 'yes', force_relay: 'true' },
      { replayUpload: false, buttonText: false, forceRelay: true },
    ],
    [{ port: '' }, { port: '6000' }],
    [
      { port: '7000', server: 'relay.test' },
      { port: '7000', relayServer: 'relay.test', relaySelection: ['relay.test'] },
    ],
    [
      { login_method: 'atmosphere', avatar: 'a.png', player_name: 'P' },
      { loginMethod: 'atmosphere', avatar: 'a.png', playerName: 'P' },
    ],
    [{ login_method: '' }, { loginMethod: 'gravatar' }],
  ])('%j', async (settings, expected) => {
    const h = await mounted({ settings });
    expect(h.form).toMatchObject(expected);
  });

  it.each<[string, RomScan, string[]]>([
    ['games no longer among the ROMs are dropped', scanOf([rom('alpha', HASH_A)]), ['alpha']],
    ['with no ROM found at all the list stays', scanOf([]), ['alpha', 'gone']],
    [
      'while a folder cannot be listed the list stays',
      { ...scanOf([rom('alpha', HASH_A)]), unlistableDirs: ['/roms/supermodel'] },
      ['alpha', 'gone'],
    ],
  ])('%s', async (_n, scan, labels) => {
    const games = JSON.stringify([
      { label: 'alpha', value: 'alpha' },
      { label: 'gone', value: 'gone' },
    ]);
    const h = await mounted({ settings: { games }, scan });
    expect(h.screen.selectedGames.map((g) => g.label)).toEqual(labels);
  });

  it.each<[string, RomScan, string[]]>([
    ['drops the games no longer among the ROMs', scanOf([rom('alpha', HASH_A)]), ['alpha']],
    [
      'keeps them while a folder cannot be listed',
      { ...scanOf([rom('alpha', HASH_A)]), unlistableDirs: ['/roms/supermodel'] },
      ['alpha', 'gone'],
    ],
  ])('Log On, like the load, %s', async (_n, scan, labels) => {
    const games = JSON.stringify([
      { label: 'alpha', value: 'alpha' },
      { label: 'gone', value: 'gone', hash: HASH_B },
    ]);
    const h = await mounted({ settings: { games, server: 'relay.test' }, scan });
    h.form.gravatarName = 'Ann';
    await h.model.logOn();
    expect(h.calls).toContain('startLobby');
    expect(JSON.parse(h.store.get('games')!).map((g: GameEntry) => g.label)).toEqual(labels);
  });

  it('a games text that does not parse starts empty', async () => {
    const h = await mounted({ settings: { games: '[{' } });
    expect(h.screen.selectedGames).toEqual([]);
  });
});

describe('writing the form and Save', () => {
  it('Save writes in its order with saveAtprotoSettings sixth; only steps 1-5 when it fails', async () => {
    const h = await mounted();
    h.form.loginMethod = 'atmosphere';
    await h.model.saveSettings();
    expect(h.calls).toEqual([
      'set:email',
      'set:server',
      'set:player_name',
      'set:login_method',
      'set:gravatar_player_name',
      'saveAtprotoSettings',
      'set:avatar',
      'set:games',
      'set:port',
      'set:enable_replay_upload',
      'set:enable_btn_txt',
      'set:force_relay',
      'flush',
    ]);
    h.calls.length = 0;
    h.toasts.length = 0;
    vi.mocked(h.deps.atproto.saveAtprotoSettings).mockRejectedValueOnce('refused');
    await h.model.saveSettings();
    expect(h.calls).toEqual([
      'set:email',
      'set:server',
      'set:player_name',
      'set:login_method',
      'set:gravatar_player_name',
    ]);
    expect(h.texts()).toEqual([texts.saving, texts.saveFailedKeyring]);
  });

  /** Save through the real identity module over a keyring of the fake commands. */
  async function saveWithIdentity(service: string, keyring: (args: Record<string, any>) => unknown) {
    const h = await mounted();
    const identity = createAtprotoIdentity({
      logInfo: () => {},
      invoke: async (name, args) => {
        if (name === 'set_atproto_app_password') return keyring(args);
        return '';
      },
      settings: { get: h.deps.storage.get, set: h.deps.storage.set, remove: () => {}, flush: async () => {} },
      console: { error: () => {} },
    });
    h.deps.atproto.saveAtprotoSettings = identity.saveAtprotoSettings;
    Object.assign(h.form, {
      loginMethod: 'atmosphere',
      identifier: 'ann.test',
      appPassword: 'abcd-efgh-ijkl-mnop',
      service,
    });
    h.calls.length = 0;
    await h.model.saveSettings();
    return h;
  }

  it('a refusing keyring shows the keyring text', async () => {
    const h = await saveWithIdentity(bluesky, () => {
      throw 'Secret Service is locked';
    });
    expect(h.texts()).toEqual([texts.saving, texts.saveFailedKeyring]);
    expect(h.calls).not.toContain('set:avatar');
  });

  it('a plain http provider is refused with its own message and nothing after step 5 is written', async () => {
    const h = await saveWithIdentity('http://example.com', () => null);
    expect(h.texts()).toEqual([texts.saving, atprotoTexts.httpsRequired]);
    expect(h.calls).toEqual([
      'set:email',
      'set:server',
      'set:player_name',
      'set:login_method',
      'set:gravatar_player_name',
    ]);
  });

  it('Save writes and flushes, makes no player id and starts nothing; a second press meanwhile is ignored', async () => {
    const h = await mounted();
    const first = h.model.saveSettings();
    await h.model.saveSettings();
    await first;
    expect(h.calls.filter((c) => c === 'flush')).toHaveLength(1);
    expect(h.store.has('uuid')).toBe(false);
    expect(h.calls).not.toContain('startLobby');
  });
});

describe('the mount sequence', () => {
  it.each<[string, boolean | null, string[]]>([
    ['linux', null, []],
    ['windows', true, ['invoke:verify_windows_firewall_rules']],
    ['windows', false, ['invoke:verify_windows_firewall_rules', 'invoke:apply_windows_firewall_rules']],
  ])('on %s with rules present %j', async (platform, present, firewall) => {
    const h = harness({ platform });
    if (present !== null) h.handlers.verify_windows_firewall_rules = () => present;
    await h.model.mount();
    expect(h.calls.slice(0, 2 + firewall.length + 1)).toEqual([
      'loadAppVersion',
      'invoke:get_platform',
      ...firewall,
      'scan',
    ]);
  });

  it.each([
    ['get_version', 'loadAppVersion'],
    ['get_platform', 'invoke:get_platform'],
    ['verify', 'invoke:verify_windows_firewall_rules'],
    ['apply', 'invoke:apply_windows_firewall_rules'],
    ['scan', 'scan'],
  ])('a failing %s ends it there, silently, the form keeping its initial values', async (step, last) => {
    const h = harness({ platform: 'windows', settings: { gravatar_player_name: 'Ann', port: '7000' } });
    h.handlers.verify_windows_firewall_rules = () => false;
    const fail = async () => {
      h.calls.push(last);
      throw 'refused';
    };
    if (step === 'get_version') h.deps.loadAppVersion = fail;
    if (step === 'get_platform') h.handlers.get_platform = () => fail();
    if (step === 'verify') h.handlers.verify_windows_firewall_rules = () => fail();
    if (step === 'apply') h.handlers.apply_windows_firewall_rules = () => fail();
    if (step === 'scan') h.deps.scanRoms = fail as never;
    await h.model.mount();
    expect(h.calls.filter((c) => c === last).length).toBeGreaterThan(0);
    expect(h.calls.at(-1)).toBe(last);
    expect(h.toasts).toEqual([]);
    expect(h.form.gravatarName).toBe('');
    expect(h.form.port).toBe('6000');
  });
});

describe('provider image and app-password page', () => {
  it.each<[string[], string, string]>([
    [[blacksky], blacksky, '/blacksky.svg'],
    [[eurosky], eurosky, '/eurosky.png'],
    [['https://pds.example'], 'https://pds.example', '/at.svg'],
    [[], bluesky, '/at.svg'],
    [[bluesky], bluesky, '/bluesky.svg'],
  ])('%j -> %s', (selection, service, image) => {
    expect(providerImage(selection, service)).toBe(image);
  });

  it.each<[string[], string]>([
    [[blacksky], `https://${hosts.blackskyWeb}/settings/app-passwords`],
    [[eurosky], `https://${hosts.blueskyWeb}/settings/app-passwords`],
    [[], `https://${hosts.blueskyWeb}/settings/app-passwords`],
  ])('app passwords for %j at %s', (selection, url) => {
    expect(appPasswordUrl(selection)).toBe(url);
  });
});
