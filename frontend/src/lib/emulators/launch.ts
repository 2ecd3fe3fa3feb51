// Starting the emulators from the page: test games, both sides of a match,
// replay playback, the bare starts of the settings screen and folder opens.
// Every start asks the platform anew; a failing platform query, path
// resolution, latest-replay note or spawn rejects before anything starts.
// A start that cannot happen (the program missing from its bundle, a spawn
// refused or failed) is told here, once, and rejects with a LaunchError.
import { invoke } from '$lib/bridge';
import type { MatchSession } from '$lib/emulators/matchSession';
import { opponentGameHashes, romForOpponentHash, romPathForLabel } from '$lib/roms/games';
import type { RomEntry } from '$lib/roms/types';
import { exists } from '$lib/services/fs';
import { resolveResource } from '$lib/services/path';
import { Command } from '$lib/services/shell';
import { readSetting, SettingsKey, type SettingsKeyName } from '$lib/frame/settingsKeys';
import { uuidV7 } from '$lib/frame/ids';
import { cleanPlaceholderValues, filterLaunchArg, fillTemplate, tokenizeTemplate } from './commandLine';
import {
  cardArgs,
  emulatorForGame,
  flycastEmulator,
  flycastExtraArgs,
  HOST,
  JOIN,
  supermodelEmulator,
  TEST,
  type EmulatorDefinition,
} from './definitions';
import type { LaunchContext, LaunchOutput } from './launchContext';
import {
  asPlatform,
  bareStartSpawn,
  emulatorSpawn,
  folderSpawn,
  macosApplication,
  type Platform,
  type SpawnSpec,
} from './platformCommands';

export type CloseHandler = (game: string, upload: boolean) => unknown;

export interface Endpoint {
  ip: string;
  port: number | string;
}

export const launchTexts = {
  replaySettingsUnreadable: 'replay settings unreadable; using ppc-frequency fallback',
  couldNotStart: (label: string, reason: string) => `Could not start ${label}: ${reason}`,
  programNotFound: (path: string) => `program not found at ${path}`,
  couldNotOpen: (folder: string, reason: string) => `Could not open ${folder}: ${reason}`,
  folderNotFound: 'folder not found',
  // The builds by bundle folder, named as the Emulator tab names them.
  labels: {
    'flycast-mirel': 'Flycast Mirel 7',
    'flycast-mirel-6': 'Flycast Mirel 6',
    'supermodel-mirel': 'Supermodel Mirel',
  } as Record<string, string>,
};

/** A start that did not happen; its text has been shown and logged. */
export class LaunchError extends Error {}

function told(out: LaunchOutput, text: string): LaunchError {
  out.toast.error(text);
  out.appendLog(text);
  return new LaunchError(text);
}

function launchFailed(out: LaunchOutput, buildPath: string, reason: string): LaunchError {
  return told(out, launchTexts.couldNotStart(emulatorLabel(buildPath), reason));
}

const reasonOf = (e: unknown) => (e instanceof Error ? e.message : String(e));

/** The build's name as the Emulator tab shows it, from its path relative to the resource folder. */
export function emulatorLabel(buildPath: string): string {
  const folder = buildPath.split('/')[1] ?? '';
  return launchTexts.labels[folder] ?? folder;
}

/**
 * Checks, before any start, that the build's program file is in its bundle
 * folder under the resource folder's `emulator/`: the spawn check compares
 * paths only, so a missing program would start `env` and end at once as if a
 * game had been played. Resolves to null when the program is there, else to
 * the reason the build cannot start ("program not found at {path}").
 */
export async function checkEmulatorProgram(buildPath: string, os?: Platform): Promise<string | null> {
  const resourcePath = await resolveResource(buildPath);
  const program = programFile(os ?? (await platform()), buildPath, resourcePath);
  if (buildPath.startsWith('emulator/') && (await exists(program))) return null;
  return launchTexts.programNotFound(program);
}

function programFile(os: Platform, buildPath: string, resourcePath: string): string {
  if (os === 'windows') return `${resourcePath}.exe`;
  if (os === 'macos') return macosApplication(buildPath, resourcePath);
  return resourcePath;
}

export function isReplayLaunch(args: readonly string[]): boolean {
  const joined = args.join(' ');
  return joined.includes('mirel:Replay=yes') || joined.includes('-replay-file');
}

export function isTestLaunch(args: readonly string[]): boolean {
  return args.length === 0 || args.join(' ').includes('mirel:TestGame=yes');
}

async function platform(): Promise<Platform> {
  return asPlatform(await invoke<string>('get_platform'));
}

function parentPath(path: string): string {
  return path.split('/').slice(0, -1).join('/');
}

function latestReplayKey(def: EmulatorDefinition): SettingsKeyName {
  return def.name === supermodelEmulator.name ? SettingsKey.latestSupermodelReplay : SettingsKey.latestFlycastReplay;
}

// Output lines go to the log service; the close only where a handler is given.
async function start(out: LaunchOutput, buildPath: string, spec: SpawnSpec, onClose?: () => void): Promise<void> {
  const cmd = Command.create(spec.program, spec.args, spec.cwd === undefined ? {} : { cwd: spec.cwd });
  cmd.stdout.on('data', (line) => out.logInfo(`command stdout: "${line}"`));
  cmd.stderr.on('data', (line) => out.logError(`command stderr: "${line}"`));
  out.logInfo(spec.logLine);
  if (onClose) cmd.on('close', onClose);
  try {
    await cmd.spawn();
  } catch (e) {
    throw launchFailed(out, buildPath, reasonOf(e));
  }
}

async function requireProgram(out: LaunchOutput, buildPath: string, os: Platform): Promise<void> {
  const missing = await checkEmulatorProgram(buildPath, os);
  if (missing !== null) throw launchFailed(out, buildPath, missing);
}

function callCloseHandler(onClose: CloseHandler, game: string, upload: boolean): void {
  Promise.resolve()
    .then(() => onClose(game, upload))
    .catch((e) => console.error('game-closed handling failed:', e));
}

/**
 * Starts one emulator and completes once the process has started. The close
 * handler is called with (game, upload flag) after the process has ended.
 */
async function launchEmulator(
  out: LaunchOutput,
  def: EmulatorDefinition,
  args: readonly string[],
  game: string,
  allRoms: readonly RomEntry[],
  onClose: CloseHandler,
  testLaunch = false,
  opponentHashes: readonly string[] = [],
): Promise<void> {
  const os = await platform();
  await requireProgram(out, def.path, os);
  const replay = isReplayLaunch(args);
  const upload =
    !testLaunch && !replay && !isTestLaunch(args) && readSetting(SettingsKey.enableReplayUpload) === 'true';

  const supermodel = def.name === supermodelEmulator.name;
  let rom: string | undefined;
  if (!(supermodel && replay)) {
    rom = romPathForLabel(game, allRoms);
    // A Supermodel match loads the player's dump whose hash the opponent holds too.
    if (supermodel) {
      for (const hash of opponentHashes) {
        const path = romForOpponentHash(game, hash, allRoms);
        if (path) {
          rom = path;
          break;
        }
      }
    }
  }

  if (upload) {
    const latest = await invoke<string | null>(`get_latest_${def.name}_replay`, { gameName: game });
    localStorage.setItem(latestReplayKey(def), String(latest ?? ''));
  }

  const filtered = args.map(filterLaunchArg).filter((a) => a !== '');
  const resourcePath = await resolveResource(def.path);
  const folder = os === 'windows' ? await resolveResource(parentPath(def.path)) : '';
  const spec = emulatorSpawn(os, { buildPath: def.path, resourcePath, folder, rom, args: filtered });
  await start(out, def.path, spec, () => callCloseHandler(onClose, game, upload));
}

/** "-replay-file=<path>", and the fallback timing when the replay records none. */
async function replayPlaybackArgs(out: LaunchOutput, path: string): Promise<string[]> {
  const args = [`-replay-file=${path}`];
  try {
    const s = await invoke<{ ppcFrequencyMhz?: number; refreshRateMillihz?: number }>('read_replay_settings', { path });
    if ((s?.ppcFrequencyMhz ?? 0) > 0 || (s?.refreshRateMillihz ?? 0) > 0) return args;
  } catch {
    out.logInfo(launchTexts.replaySettingsUnreadable);
  }
  return [...args, '-ppc-frequency=0', '-true-hz'];
}

async function bareStart(out: LaunchOutput, buildPath: string): Promise<void> {
  const os = await platform();
  await requireProgram(out, buildPath, os);
  const resourcePath = await resolveResource(buildPath);
  const folder = os === 'windows' ? await resolveResource(parentPath(buildPath)) : '';
  await start(out, buildPath, bareStartSpawn(os, buildPath, resourcePath, folder));
}

// A folder that is missing, or whose opener cannot start, is told as a start is.
// A folder the page may not look at is left to the opener's own check.
async function openFolder(out: LaunchOutput, folder: string, reveal: boolean): Promise<void> {
  const spec = folderSpawn(await platform(), folder, reveal);
  if (!(await exists(folder).catch(() => true)))
    throw told(out, launchTexts.couldNotOpen(folder, launchTexts.folderNotFound));
  try {
    await Command.create(spec.program, spec.args).spawn();
  } catch (e) {
    throw told(out, launchTexts.couldNotOpen(folder, reasonOf(e)));
  }
}

function delayText(delay: number): string {
  return Number.isFinite(delay) && delay >= 0 ? String(delay) : '';
}

export interface Launcher {
  launchEmulator(
    def: EmulatorDefinition,
    args: readonly string[],
    game: string,
    allRoms: readonly RomEntry[],
    onClose: CloseHandler,
    testLaunch?: boolean,
    opponentHashes?: readonly string[],
  ): Promise<void>;
  openTest(game: string): Promise<void>;
  launchHost(
    matchUuid: string,
    opponentUuid: string,
    game: string,
    card?: boolean,
    delay?: number,
    endpoint?: Endpoint | null,
  ): Promise<void>;
  launchJoin(
    relayIp: string,
    relayPort: string,
    opponentUuid: string,
    game: string,
    matchUuid: string,
    card?: boolean,
    delay?: number,
    endpoint?: Endpoint | null,
  ): Promise<void>;
  replayPlaybackArgs(path: string): Promise<string[]>;
  openReplay(game: string, replayPath: string): Promise<void>;
  launchFlycast7(): Promise<void>;
  launchFlycast6(): Promise<void>;
  launchSupermodel(): Promise<void>;
  /** Shows a folder in the file manager; nothing for an empty one. */
  revealDirectory(folder: string): Promise<void>;
  openEmulatorsDirectory(): Promise<void>;
}

export function createLauncher(ctx: LaunchContext, match: Pick<MatchSession, 'begin' | 'launching'>): Launcher {
  const emulatorOf = (game: string) => emulatorForGame(game, ctx.flycastRoms(), ctx.supermodelRoms());
  const onClosed: CloseHandler = (game, upload) => ctx.onGameClosed(game, upload);

  function matchArgs(
    def: EmulatorDefinition,
    template: number,
    ip: string,
    port: string,
    delay: number,
    card: boolean,
  ) {
    const me = ctx.activePlayer();
    const values = cleanPlaceholderValues({
      RELAYIP: ip,
      SOURCEPORT: me.port,
      TARGETPORT: port,
      PLAYERNAME: me.player_name,
      SELDELAY: delayText(delay),
    });
    return [
      ...fillTemplate(def.cmds[template].arg, values),
      ...flycastExtraArgs(def, ctx.emulatorHost()),
      ...(card ? cardArgs : []),
    ];
  }

  async function startMatch(
    def: EmulatorDefinition,
    args: string[],
    game: string,
    opponent: string,
    matchUuid: string,
  ) {
    await ctx.closeRelaySockets();
    ctx.clearOpponentLeftTimer();
    match.launching(def);
    await launchEmulator(
      ctx,
      def,
      args,
      game,
      ctx.allRoms(),
      onClosed,
      false,
      opponentGameHashes(opponent, game, ctx.allPlayers()),
    );
    await ctx.setStatus('in-game', game, opponent, matchUuid);
  }

  return {
    launchEmulator: (...args) => launchEmulator(ctx, ...args),
    replayPlaybackArgs: (path) => replayPlaybackArgs(ctx, path),
    launchFlycast7: () => bareStart(ctx, 'emulator/flycast-mirel/flycast'),
    launchFlycast6: () => bareStart(ctx, 'emulator/flycast-mirel-6/flycast'),
    launchSupermodel: () => bareStart(ctx, supermodelEmulator.path),
    async revealDirectory(folder) {
      if (!folder) return;
      await openFolder(ctx, folder, true);
    },
    openEmulatorsDirectory: async () => openFolder(ctx, await resolveResource('emulator'), false),

    async openTest(game) {
      const def = emulatorOf(game);
      const args = tokenizeTemplate(def.cmds[TEST].arg);
      const uuid = uuidV7();
      match.begin(uuid);
      ctx.clearOpponentLeftTimer();
      match.launching(null);
      await launchEmulator(ctx, def, args, game, ctx.allRoms(), onClosed, true);
      await ctx.setStatus('in-game', game, '', uuid);
    },

    // A Supermodel host always takes the relay's address: only the guest dials out.
    async launchHost(matchUuid, opponent, game, card = false, delay = -1, endpoint = null) {
      const def = emulatorOf(game);
      const ep = endpoint && def.name !== supermodelEmulator.name ? endpoint : null;
      const ip = ep ? ep.ip : ctx.relayIp();
      const port = ep ? String(ep.port) : ctx.relayPort();
      const args = matchArgs(def, HOST, ip, port, delay, card && def.name === flycastEmulator.name);
      await startMatch(def, args, game, opponent, matchUuid);
    },

    async launchJoin(relayIp, relayPort, opponent, game, matchUuid, card = false, delay = -1, endpoint = null) {
      const def = emulatorOf(game);
      const ip = endpoint ? endpoint.ip : relayIp;
      const port = endpoint ? String(endpoint.port) : relayPort;
      const args = matchArgs(def, JOIN, ip, port, delay, card);
      await startMatch(def, args, game, opponent, matchUuid);
    },

    async openReplay(game, replayPath) {
      const def = emulatorOf(game);
      const args =
        def.name === supermodelEmulator.name
          ? await replayPlaybackArgs(ctx, replayPath)
          : [
              '-config',
              'network:GGPO=no',
              '-config',
              'mirel:RecordMatches=no',
              '-config',
              'mirel:Replay=yes',
              '-config',
              `mirel:ReplayFilename=${replayPath}`,
            ];
      ctx.clearOpponentLeftTimer();
      match.launching(null);
      await launchEmulator(ctx, def, args, game, ctx.allRoms(), onClosed);
      await ctx.setStatus('in-game', game);
    },
  };
}
