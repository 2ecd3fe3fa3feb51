// The ROM scan: the folder each emulator's configuration names (or the
// default folder under the ROM root), listed and hashed by the backend.
import { invoke as bridgeInvoke } from '$lib/bridge';
import { SettingsKey, type SettingsKeyName } from '$lib/frame/settingsKeys';
import { fileStem } from './labels';
import { romTexts } from './texts';
import type { RomEntry, RomScan } from './types';

/** Flycast labels that are BIOS files, not games (exact, case-sensitive). */
export const flycastBiosNames: readonly string[] = ['naomi', 'naomi2', 'awbios'];

export type RomEmulator = 'flycast' | 'supermodel';

export const romDirCommands: Record<RomEmulator, { read: string; write: string; settingsKey: SettingsKeyName }> = {
  flycast: { read: 'read_flycast_rom_dirs', write: 'write_flycast_rom_dirs', settingsKey: SettingsKey.flycastRomDirs },
  supermodel: {
    read: 'read_supermodel_rom_dirs',
    write: 'write_supermodel_rom_dirs',
    settingsKey: SettingsKey.supermodelRomDirs,
  },
};

export interface RomScanServices {
  invoke<T = unknown>(name: string, args?: Record<string, unknown>): Promise<T>;
  warn(text: string): void;
  logError(text: string): void;
  setSetting(key: SettingsKeyName, value: string): void;
}

/** The running program's bridge and settings; the warning and the log line are the page's. */
export const defaultRomScanServices: Omit<RomScanServices, 'warn' | 'logError'> = {
  invoke: bridgeInvoke,
  setSetting: (key, value) => localStorage.setItem(key, value),
};


interface DefaultRomDirs {
  flycast?: string;
  supermodel?: string;
}

// The configured folder (first non-empty ";" piece), else the default one,
// which is then written into the emulator's configuration.
async function configuredRomDir(emulator: RomEmulator, defaultFolder: string, s: RomScanServices): Promise<string[]> {
  const cmds = romDirCommands[emulator];
  const raw = await s.invoke<string>(cmds.read);
  const first = String(raw ?? '')
    .split(';')
    .find((p) => p !== '');
  if (first !== undefined) return [first];
  if (!defaultFolder) return [];
  await s.invoke(cmds.write, { romDirs: defaultFolder });
  return [defaultFolder];
}

/** At most one ROM folder; its JSON list is stored under the emulator's settings key. */
export async function resolveRomDir(
  emulator: RomEmulator,
  defaultFolder: string,
  s: RomScanServices,
): Promise<string[]> {
  const dirs = await configuredRomDir(emulator, defaultFolder, s);
  s.setSetting(romDirCommands[emulator].settingsKey, JSON.stringify(dirs));
  return dirs;
}

interface Listing {
  roms: RomEntry[];
  unlistable: boolean;
}

// A folder that cannot be listed ("" from get_dir_files) counts as empty and
// is reported once; any other answer that is not a listing fails the scan.
async function listRoms(
  folder: string,
  dropLabels: readonly string[],
  s: RomScanServices,
  reportedFolders: Set<string>,
): Promise<Listing> {
  if (!folder) return { roms: [], unlistable: false };
  const answer = await s.invoke<string>('get_dir_files', { dirPath: folder });
  if (answer === '') {
    if (!reportedFolders.has(folder)) {
      reportedFolders.add(folder);
      s.warn(romTexts.romFolderNotFound(folder));
      s.logError(romTexts.romFolderNotFound(folder));
    }
    return { roms: [], unlistable: true };
  }
  const listing = JSON.parse(answer) as { files?: unknown };
  if (!listing || !Array.isArray(listing.files)) throw new Error(`unexpected listing of ${folder}`);
  const roms: RomEntry[] = [];
  for (const f of listing.files as { path?: unknown; hash?: unknown }[]) {
    const value = String(f?.path ?? '');
    const label = fileStem(value);
    if (label === '' || dropLabels.includes(label)) continue;
    roms.push({ label, value, hash: String(f?.hash ?? '') });
  }
  return { roms, unlistable: false };
}

/**
 * Both ROM folders, Flycast first. Any failing command or unreadable answer
 * rejects the scan; the folder settings are stored only by a scan that succeeds.
 */
async function scanRoms(s: RomScanServices, reportedFolders: Set<string>): Promise<RomScan> {
  const defaults = JSON.parse(await s.invoke<string>('get_default_rom_dirs')) as DefaultRomDirs;
  const flycastDirs = await configuredRomDir('flycast', String(defaults?.flycast ?? ''), s);
  const supermodelDirs = await configuredRomDir('supermodel', String(defaults?.supermodel ?? ''), s);
  const unlistableDirs: string[] = [];
  const collect = async (dirs: string[], drop: readonly string[]) => {
    const roms: RomEntry[] = [];
    for (const dir of dirs) {
      const l = await listRoms(dir, drop, s, reportedFolders);
      if (l.unlistable) unlistableDirs.push(dir);
      roms.push(...l.roms);
    }
    return roms;
  };
  const flycastRoms = await collect(flycastDirs, flycastBiosNames);
  const supermodelRoms = await collect(supermodelDirs, []);
  s.setSetting(romDirCommands.flycast.settingsKey, JSON.stringify(flycastDirs));
  s.setSetting(romDirCommands.supermodel.settingsKey, JSON.stringify(supermodelDirs));
  return {
    flycastRoms,
    supermodelRoms,
    allRoms: [...flycastRoms, ...supermodelRoms],
    flycastDirs,
    supermodelDirs,
    unlistableDirs,
  };
}

export interface RomScanner {
  /** Both ROM folders, as `scanRoms` above. */
  scanRoms(): Promise<RomScan>;
  listFlycastRoms(folder: string): Promise<RomEntry[]>;
  listSupermodelRoms(folder: string): Promise<RomEntry[]>;
}

/**
 * One per page: it remembers the folders already reported as unlistable, since
 * the start-up and the settings screen both scan at every start.
 */
export function createRomScanner(s: RomScanServices): RomScanner {
  const reportedFolders = new Set<string>();
  return {
    scanRoms: () => scanRoms(s, reportedFolders),
    listFlycastRoms: async (folder) => (await listRoms(folder, flycastBiosNames, s, reportedFolders)).roms,
    listSupermodelRoms: async (folder) => (await listRoms(folder, [], s, reportedFolders)).roms,
  };
}
