import { readFileSync } from 'node:fs';
import { resolve } from 'node:path';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { createMatchSession, type MatchSession } from '$lib/emulators/matchSession';
import { newPlayer, type Player } from '$lib/model/player';
import type { RomEntry } from '$lib/roms/types';
import { createServerProfile, type ServerProfileSelection } from '$lib/frame/serverProfile';
import { installFakeBridge, type FakeBridge } from '$lib/testing/fakeBridge';
import { installFakeShell, type FakeShell } from '$lib/testing/fakeShell';
import { flycastEmulator, supermodelEmulator } from './definitions';
import { createPageLog } from '$lib/frame/log.svelte';
import { checkEmulatorProgram, createLauncher, emulatorLabel, LaunchError, launchTexts, type Launcher } from './launch';
import type { LaunchContext } from './launchContext';
import { bareStartSpawn, emulatorSpawn, type Platform } from './platformCommands';

// The launch cases shared with the backend's spawn-check tests.
const table = JSON.parse(readFileSync(resolve(__dirname, '../../../../tests/data/launch_cases.json'), 'utf8'));
const FOLDERS: Record<string, string> = {
  '{RESOURCE}': '/opt/Mirel Lobby',
  '{ROM}': '/home/player/ROMs',
  '{REPLAY}': '/opt/Mirel Lobby/emulator/flycast-mirel/data/replays/alpha',
};
function sub<T>(v: T): T {
  if (typeof v === 'string') return v.replace(/\{RESOURCE\}|\{ROM\}|\{REPLAY\}/g, (p) => FOLDERS[p]) as T;
  if (Array.isArray(v)) return v.map(sub) as T;
  if (v && typeof v === 'object') return Object.fromEntries(Object.entries(v).map(([k, x]) => [k, sub(x)])) as T;
  return v;
}
const toRoms = (list: { label: string; path: string; hash: string }[]): RomEntry[] =>
  sub(list).map((r) => ({ label: r.label, value: r.path, hash: r.hash }));

let bridge: FakeBridge;
let shell: FakeShell;
let platform: string;
let events: string[];
let state: MatchSession;
let profile: ServerProfileSelection;
let toast: { error(text: string): unknown };

function makeCtx(over: Partial<LaunchContext> = {}) {
  const me: Player = { ...newPlayer(), ...table.player, uuid: 'me' };
  const players: Player[] = table.players.map((p: Partial<Player>) => ({ ...newPlayer(), ...p }));
  const flycastRoms = toRoms(table.roms.flycast);
  const supermodelRoms = toRoms(table.roms.supermodel);
  const ctx = {
    activePlayer: () => me,
    allPlayers: () => players,
    setStatus: vi.fn((...a: unknown[]) => void events.push(`setStatus ${a.join('|')}`)),
    clearOpponentLeftTimer: vi.fn(() => void events.push('clearOpponentLeftTimer')),
    onGameClosed: vi.fn(),
    closeRelaySockets: vi.fn(async () => void events.push('closeRelaySockets')),
    relayIp: () => table.relay.ip,
    relayPort: () => table.relay.port,
    flycastRoms: () => flycastRoms,
    supermodelRoms: () => supermodelRoms,
    allRoms: () => [...flycastRoms, ...supermodelRoms],
    emulatorHost: () => profile.emulatorHost(),
    toast,
    ...createPageLog(),
    ...over,
  };
  return ctx;
}

const logs = () =>
  bridge.calls.filter((c) => c.name === 'plugin:log|log').map((c) => [c.args.level, c.args.message] as const);
const callIndex = (name: string) => bridge.calls.findIndex((c) => c.name === name);

beforeEach(async () => {
  localStorage.clear();
  events = [];
  toast = { error: () => {} };
  state = createMatchSession();
  platform = 'linux';
  bridge = installFakeBridge({
    'plugin:log|log': () => null,
    get_server_profile: () => 'localhost',
    get_platform: () => platform,
    'plugin:fs|exists': () => true,
    'plugin:path|resolve_directory': ({ path }) => `${FOLDERS['{RESOURCE}']}/${path}`,
    read_replay_settings: () => table.replaySettings,
    get_latest_flycast_replay: () => '/r/flycast-latest.flyr',
    get_latest_supermodel_replay: () => '/r/supermodel-latest.supr',
  });
  shell = installFakeShell(bridge);
  profile = createServerProfile((command) => bridge.invoke(command));
  await profile.load();
});
afterEach(() => bridge.uninstall());

function run(launcher: Launcher, c: { launch: string; inputs: Record<string, any> }): Promise<void> {
  const i = sub(c.inputs);
  switch (c.launch) {
    case 'openTest':
      return launcher.openTest(i.game);
    case 'launchHost':
      return launcher.launchHost(i.matchUuid, i.opponent, i.game, i.card, i.delay, i.endpoint);
    case 'launchJoin':
      return launcher.launchJoin(i.relayIp, i.relayPort, i.opponent, i.game, i.matchUuid, i.card, i.delay, i.endpoint);
    case 'openReplay':
      return launcher.openReplay(i.game, i.replay);
    case 'revealDirectory':
      return launcher.revealDirectory(i.folder);
    case 'launchFlycast7':
    case 'launchFlycast6':
    case 'launchSupermodel':
    case 'openEmulatorsDirectory':
      return launcher[c.launch]();
  }
  throw new Error(`unknown launch ${c.launch}`);
}

describe('the shared launch cases', () => {
  const rows: [string, string, string, any][] = table.cases.map((c: any) => [c.platform, c.launch, c.name, c]);
  it.each(rows)('%s %s: %s', async (os, _launch, _name, c) => {
    platform = os;
    await run(createLauncher(makeCtx(), state), c);
    const e = sub(c.expect);
    expect(shell.children).toHaveLength(1);
    const child = shell.children[0];
    expect(child.program).toBe(e.program);
    expect(child.args).toEqual(e.args);
    expect(child.options).toEqual(e.cwd === null ? undefined : { cwd: e.cwd });
  });

  it('covers every platform and launch', () => {
    const seen = new Set(table.cases.map((c: any) => `${c.platform} ${c.launch}`));
    for (const os of ['windows', 'macos', 'linux'])
      for (const l of [
        'openTest',
        'launchHost',
        'launchJoin',
        'openReplay',
        'launchFlycast7',
        'launchFlycast6',
        'launchSupermodel',
        'revealDirectory',
        'openEmulatorsDirectory',
      ])
        expect(seen.has(`${os} ${l}`)).toBe(true);
  });
});

describe('platform forms', () => {
  const start = {
    buildPath: flycastEmulator.path,
    folder: 'C:\\Mirel\\emulator\\flycast-mirel',
    rom: 'C:\\ROMs\\a b.zip',
    args: ['-x'],
  };

  it('Windows turns the executable backslashes into slashes and logs two blanks after start', () => {
    const spec = emulatorSpawn('windows', { ...start, resourcePath: 'C:\\Mirel\\emulator\\flycast-mirel\\flycast' });
    expect(spec.args).toEqual([
      '/C',
      'start',
      '',
      'C:/Mirel/emulator/flycast-mirel/flycast.exe',
      'C:\\ROMs\\a b.zip',
      '-x',
    ]);
    expect(spec.cwd).toBe('C:\\Mirel\\emulator\\flycast-mirel');
    expect(spec.logLine).toBe(
      'launching cmd /C start  C:/Mirel/emulator/flycast-mirel/flycast.exe C:\\ROMs\\a b.zip -x',
    );
  });

  it('the bare starts keep the backslashes and log the executable', () => {
    const spec = bareStartSpawn(
      'windows',
      supermodelEmulator.path,
      'C:\\M\\emulator\\supermodel-mirel\\supermodel',
      'C:\\M\\emulator\\supermodel-mirel',
    );
    expect(spec.args).toEqual([
      '/C',
      'cd',
      'C:\\M\\emulator\\supermodel-mirel',
      '&',
      'start',
      '',
      'C:\\M\\emulator\\supermodel-mirel\\supermodel.exe',
    ]);
    expect(spec.logLine).toBe('launching C:\\M\\emulator\\supermodel-mirel\\supermodel.exe');
    expect(spec.cwd).toBeUndefined();
  });

  it.each([
    [
      'linux',
      'launching /opt/Mirel Lobby/emulator/flycast-mirel/flycast -config network:GGPO=no -config mirel:TestGame=yes -config mirel:RecordMatches=yes /home/player/ROMs/a b&%^|<>"/alpha.zip',
    ],
    [
      'macos',
      'launching /opt/Mirel Lobby/emulator/flycast-mirel/flycast.app/Contents/MacOS/Flycast /home/player/ROMs/a b&%^|<>"/alpha.zip --args -config network:GGPO=no -config mirel:TestGame=yes -config mirel:RecordMatches=yes /home/player/ROMs/a b&%^|<>"/alpha.zip',
    ],
    [
      'windows',
      'launching cmd /C start  /opt/Mirel Lobby/emulator/flycast-mirel/flycast.exe /home/player/ROMs/a b&%^|<>"/alpha.zip -config network:GGPO=no -config mirel:TestGame=yes -config mirel:RecordMatches=yes',
    ],
  ])('%s logs its launch line at Info', async (os, line) => {
    platform = os;
    await createLauncher(makeCtx(), state).openTest('alpha');
    expect(logs()).toContainEqual(['info', line]);
  });
});

describe('the launch', () => {
  it('logs the output lines and calls the close handler after the close', async () => {
    const ctx = makeCtx();
    await createLauncher(ctx, state).openTest('alpha');
    const child = shell.children[0];
    child.stdout('ready "now"');
    child.stderr('oops');
    expect(logs()).toContainEqual(['info', 'command stdout: "ready "now""']);
    expect(logs()).toContainEqual(['error', 'command stderr: "oops"']);
    expect(ctx.onGameClosed).not.toHaveBeenCalled();
    child.close(0);
    await vi.waitFor(() => expect(ctx.onGameClosed).toHaveBeenCalledWith('alpha', false));
  });

  it('openTest makes a UUID v7 the match, clears the watchdog and sets in-game after the start', async () => {
    state.launching(flycastEmulator);
    const ctx = makeCtx();
    await createLauncher(ctx, state).openTest('beta');
    expect(state.currentMatchUuid).toMatch(/^[0-9a-f]{8}-[0-9a-f]{4}-7[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/);
    expect(state.runningEmulator).toBeNull();
    expect(ctx.clearOpponentLeftTimer).toHaveBeenCalled();
    expect(ctx.setStatus).toHaveBeenCalledWith('in-game', 'beta', '', state.currentMatchUuid);
    expect(shell.children[0].args).toEqual([
      '--',
      '/opt/Mirel Lobby/emulator/supermodel-mirel/supermodel',
      '-ppc-frequency=0',
      '-true-hz',
      '/home/player/ROMs/a b&%^|<>"/beta.zip',
    ]);
    expect(events).toEqual(['clearOpponentLeftTimer', `setStatus in-game|beta||${state.currentMatchUuid}`]);
  });

  it('launchHost awaits the relay sockets release before the spawn', async () => {
    let release!: () => void;
    const ctx = makeCtx({ closeRelaySockets: vi.fn(() => new Promise<void>((r) => (release = r))) });
    const done = createLauncher(ctx, state).launchHost('m-1', 'opp', 'alpha');
    await new Promise((r) => setTimeout(r, 10));
    expect(callIndex('plugin:shell|spawn')).toBe(-1);
    expect(ctx.clearOpponentLeftTimer).not.toHaveBeenCalled();
    release();
    await done;
    expect(shell.children).toHaveLength(1);
    expect(state.runningEmulator).toBe(flycastEmulator);
    expect(ctx.setStatus).toHaveBeenCalledWith('in-game', 'alpha', 'opp', 'm-1');
  });

  it('a Supermodel launch without a ROM of the label starts with no ROM argument', async () => {
    const ctx = makeCtx({ flycastRoms: () => [], supermodelRoms: () => [], allRoms: () => [] });
    await createLauncher(ctx, state).launchJoin('203.0.113.9', '8002', 'nobody', 'gamma', 'm');
    expect(shell.children[0].args.at(-1)).toBe('mirel:SpectatorIP=127.0.0.1');
  });

  it.each([
    ['get_platform', 'get_platform', 'refused'],
    ['path resolution', 'plugin:path|resolve_directory', 'refused'],
    ['spawn', 'plugin:shell|spawn', new LaunchError('Could not start Flycast Mirel 7: refused')],
  ])('a failing %s rejects the launch and leaves the status unchanged', async (_, command, rejection) => {
    bridge.handle(command, () => Promise.reject('refused'));
    const ctx = makeCtx();
    await expect(createLauncher(ctx, state).launchHost('m-1', 'opp', 'alpha')).rejects.toEqual(rejection);
    expect(ctx.setStatus).not.toHaveBeenCalled();
    expect(ctx.onGameClosed).not.toHaveBeenCalled();
    expect(state.runningEmulator).toBe(flycastEmulator);
  });

  it('a failing latest-replay note rejects before anything starts', async () => {
    localStorage.setItem('enable_replay_upload', 'true');
    bridge.handle('get_latest_flycast_replay', () => Promise.reject('no replay folder'));
    const ctx = makeCtx();
    await expect(createLauncher(ctx, state).launchHost('m-1', 'opp', 'alpha')).rejects.toBe('no replay folder');
    expect(callIndex('plugin:shell|spawn')).toBe(-1);
    expect(ctx.setStatus).not.toHaveBeenCalled();
  });
});

describe('the upload flag', () => {
  it.each([
    ['host', 'missing', undefined, false],
    ['host', '"false"', 'false', false],
    ['host', '"TRUE"', 'TRUE', false],
    ['host', '"true"', 'true', true],
    ['smhost', '"true"', 'true', true],
    ['test', '"true"', 'true', false],
    ['replay', '"true"', 'true', false],
  ])('%s launch, enable_replay_upload %s', async (kind, _, setting, upload) => {
    if (setting !== undefined) localStorage.setItem('enable_replay_upload', setting);
    const ctx = makeCtx();
    const l = createLauncher(ctx, state);
    if (kind === 'host') await l.launchHost('m', 'opp', 'alpha');
    else if (kind === 'smhost') await l.launchHost('m', 'opp', 'beta');
    else if (kind === 'test') await l.openTest('alpha');
    else await l.openReplay('alpha', '/r/x.flyr');
    const name = kind === 'smhost' ? 'supermodel' : 'flycast';
    const noted = callIndex(`get_latest_${name}_replay`);
    if (upload) {
      expect(bridge.calls[noted].args).toEqual({ gameName: kind === 'smhost' ? 'beta' : 'alpha' });
      expect(noted).toBeLessThan(callIndex('plugin:shell|spawn'));
      expect(localStorage.getItem(`latest_${name}_replay`)).toBe(
        `/r/${name}-latest.${name === 'flycast' ? 'flyr' : 'supr'}`,
      );
    } else {
      expect(noted).toBe(-1);
      expect(localStorage.getItem(`latest_${name}_replay`)).toBeNull();
    }
    shell.children[0].close(0);
    await vi.waitFor(() => expect(ctx.onGameClosed).toHaveBeenCalledWith(kind === 'smhost' ? 'beta' : 'alpha', upload));
  });

  it('an empty argument list counts as a test launch', async () => {
    localStorage.setItem('enable_replay_upload', 'true');
    const onClose = vi.fn();
    await createLauncher(makeCtx(), state).launchEmulator(flycastEmulator, [], 'alpha', [], onClose);
    expect(callIndex('get_latest_flycast_replay')).toBe(-1);
    shell.children[0].close(0);
    await vi.waitFor(() => expect(onClose).toHaveBeenCalledWith('alpha', false));
  });
});

describe('replays', () => {
  it('a Flycast replay with an empty path ends with -config', async () => {
    await createLauncher(makeCtx(), state).openReplay('alpha', '');
    expect(shell.children[0].args.slice(-2)).toEqual(['-config', '/home/player/ROMs/a b&%^|<>"/alpha.zip']);
    expect(shell.children[0].args).not.toContain('mirel:ReplayFilename=');
  });

  it('openReplay keeps the match uuid, clears the emulator and sets in-game with the game only', async () => {
    state.begin('kept');
    state.launching(supermodelEmulator);
    const ctx = makeCtx();
    await createLauncher(ctx, state).openReplay('beta', '/r/b.supr');
    expect(state.currentMatchUuid).toBe('kept');
    expect(state.runningEmulator).toBeNull();
    expect(ctx.setStatus).toHaveBeenCalledWith('in-game', 'beta');
  });

  it.each([
    [{ ppcFrequencyMhz: 0, refreshRateMillihz: 60000 }, []],
    [{ ppcFrequencyMhz: 50, refreshRateMillihz: 0 }, []],
    [{ ppcFrequencyMhz: 0, refreshRateMillihz: 0 }, ['-ppc-frequency=0', '-true-hz']],
  ])('read_replay_settings %j adds %j', async (settings, extra) => {
    bridge.handle('read_replay_settings', () => settings);
    const l = createLauncher(makeCtx(), state);
    expect(await l.replayPlaybackArgs('/r/a b.supr')).toEqual(['-replay-file=/r/a b.supr', ...extra]);
    expect(bridge.calls).toContainEqual({ name: 'read_replay_settings', args: { path: '/r/a b.supr' } });
  });

  it('unreadable replay settings fall back and say so', async () => {
    bridge.handle('read_replay_settings', () => Promise.reject('bad replay'));
    const args = await createLauncher(makeCtx(), state).replayPlaybackArgs('/r/x.supr');
    expect(args).toEqual(['-replay-file=/r/x.supr', '-ppc-frequency=0', '-true-hz']);
    expect(logs()).toContainEqual(['info', launchTexts.replaySettingsUnreadable]);
    expect(launchTexts.replaySettingsUnreadable).toBe('replay settings unreadable; using ppc-frequency fallback');
  });
});

describe('bare starts and folders', () => {
  it('a bare start logs the executable and its output, and has no close handler', async () => {
    const ctx = makeCtx();
    await createLauncher(ctx, state).launchFlycast6();
    expect(logs()).toContainEqual(['info', 'launching /opt/Mirel Lobby/emulator/flycast-mirel-6/flycast']);
    shell.children[0].stdout('hi');
    expect(logs()).toContainEqual(['info', 'command stdout: "hi"']);
    shell.children[0].close(0);
    await new Promise((r) => setTimeout(r, 0));
    expect(ctx.onGameClosed).not.toHaveBeenCalled();
    expect(ctx.setStatus).not.toHaveBeenCalled();
  });

  it('revealing an empty folder does nothing; folder opens log nothing', async () => {
    const l = createLauncher(makeCtx(), state);
    await l.revealDirectory('');
    expect(bridge.calls.filter((c) => c.name !== 'get_server_profile')).toEqual([]);
    await l.revealDirectory('/home/player/ROMs');
    await l.openEmulatorsDirectory();
    expect(shell.children.map((c) => c.program)).toEqual(['xdg-open', 'xdg-open']);
    expect(logs()).toEqual([]);
  });
});

describe('the program check before a start', () => {
  const R = FOLDERS['{RESOURCE}'];
  it.each([
    ['linux', flycastEmulator.path, `${R}/emulator/flycast-mirel/flycast`],
    ['windows', supermodelEmulator.path, `${R}/emulator/supermodel-mirel/supermodel.exe`],
    ['macos', 'emulator/flycast-mirel-6/flycast', `${R}/emulator/flycast-mirel-6/flycast.app/Contents/MacOS/Flycast`],
  ])('%s looks for %s at its program file', async (os, buildPath, program) => {
    let present = true;
    bridge.handle('plugin:fs|exists', ({ path }) => path === program && present);
    expect(await checkEmulatorProgram(buildPath, os as Platform)).toBeNull();
    present = false;
    expect(await checkEmulatorProgram(buildPath, os as Platform)).toBe(`program not found at ${program}`);
  });

  it('asks the platform when none is given, and takes nothing outside the emulator folder', async () => {
    bridge.handle('plugin:fs|exists', () => true);
    platform = 'windows';
    expect(await checkEmulatorProgram(flycastEmulator.path)).toBeNull();
    expect(bridge.calls.find((c) => c.name === 'plugin:fs|exists')?.args.path).toBe(
      `${R}/emulator/flycast-mirel/flycast.exe`,
    );
    expect(await checkEmulatorProgram('bin/sh')).toBe(`program not found at ${R}/bin/sh.exe`);
  });

  it('names the builds as the Emulator tab does', () => {
    expect(
      [flycastEmulator.path, 'emulator/flycast-mirel-6/flycast', supermodelEmulator.path].map(emulatorLabel),
    ).toEqual(['Flycast Mirel 7', 'Flycast Mirel 6', 'Supermodel Mirel']);
    expect(launchTexts.couldNotStart('Supermodel Mirel', launchTexts.programNotFound('/x'))).toBe(
      'Could not start Supermodel Mirel: program not found at /x',
    );
  });
});

describe('a start that cannot happen', () => {
  const R = FOLDERS['{RESOURCE}'];
  const flycast = `${R}/emulator/flycast-mirel/flycast`;
  const supermodel = `${R}/emulator/supermodel-mirel/supermodel`;
  it.each([
    ['a test game', (l: Launcher) => l.openTest('alpha'), 'Flycast Mirel 7', flycast],
    ['the host', (l: Launcher) => l.launchHost('m-1', 'opp', 'beta'), 'Supermodel Mirel', supermodel],
    [
      'the guest',
      (l: Launcher) => l.launchJoin('203.0.113.9', '8001', 'opp', 'alpha', 'm-1'),
      'Flycast Mirel 7',
      flycast,
    ],
    ['a replay', (l: Launcher) => l.openReplay('alpha', '/r/x.flyr'), 'Flycast Mirel 7', flycast],
    ['a bare start', (l: Launcher) => l.launchFlycast6(), 'Flycast Mirel 6', `${R}/emulator/flycast-mirel-6/flycast`],
  ])('%s with its program missing is told and starts nothing', async (_, launch, label, program) => {
    const error = vi.spyOn(toast, 'error');
    bridge.handle('plugin:fs|exists', ({ path }) => path !== program);
    const ctx = makeCtx();
    const text = `Could not start ${label}: program not found at ${program}`;
    await expect(launch(createLauncher(ctx, state))).rejects.toEqual(new LaunchError(text));
    expect(callIndex('plugin:shell|spawn')).toBe(-1);
    expect(error).toHaveBeenCalledWith(text);
    expect(logs()).toContainEqual(['info', text]);
    expect(ctx.setStatus).not.toHaveBeenCalled();
    error.mockRestore();
  });

  it.each([
    [
      'the emulators folder missing',
      (l: Launcher) => l.openEmulatorsDirectory(),
      `${R}/emulator`,
      null,
      'folder not found',
    ],
    ['a ROM folder missing', (l: Launcher) => l.revealDirectory('/gone/ROMs'), '/gone/ROMs', null, 'folder not found'],
    ['its opener refused', (l: Launcher) => l.openEmulatorsDirectory(), `${R}/emulator`, 'not allowed', 'not allowed'],
  ])('a folder open with %s is told', async (_, open, folder, refusal, reason) => {
    const error = vi.spyOn(toast, 'error');
    bridge.handle('plugin:fs|exists', ({ path }) => refusal !== null || path !== folder);
    if (refusal !== null) bridge.handle('plugin:shell|spawn', () => Promise.reject(refusal));
    const text = `Could not open ${folder}: ${reason}`;
    await expect(open(createLauncher(makeCtx(), state))).rejects.toEqual(new LaunchError(text));
    if (refusal === null) expect(callIndex('plugin:shell|spawn')).toBe(-1);
    expect(error).toHaveBeenCalledWith(text);
    expect(logs()).toContainEqual(['info', text]);
    error.mockRestore();
  });

  it('a spawn that fails is told with its error', async () => {
    const error = vi.spyOn(toast, 'error');
    bridge.handle('plugin:shell|spawn', () => Promise.reject('No such file or directory'));
    await expect(createLauncher(makeCtx(), state).launchSupermodel()).rejects.toBeInstanceOf(LaunchError);
    expect(error).toHaveBeenCalledWith('Could not start Supermodel Mirel: No such file or directory');
    error.mockRestore();
  });
});
