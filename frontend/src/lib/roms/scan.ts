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

/**
 * At most one ROM folder: the configured one (first non-empty ";" piece), else
 * the default one, which is then written into the emulator's configuration.
 * Its JSON list is stored under the emulator's settings key.
 */
export async function resolveRomDir(
  emulator: RomEmulator,
  defaultFolder: string,
  s: RomScanServices,
): Promise<string[]> {
  const cmds = romDirCommands[emulator];
  const raw = await s.invoke<string>(cmds.read);
  const first = String(raw ?? '')
    .split(';')
    .find((p) => p !== '');
  let dirs: string[] = [];
  if (first !== undefined) dirs = [first];
  else if (defaultFolder) {
    await s.invoke(cmds.write, { romDirs: defaultFolder });
    dirs = [defaultFolder];
  }
  s.setSetting(cmds.settingsKey, JSON.stringify(dirs));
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

/** A folder's ROMs; one that cannot be listed gives none and is appended to `unlistableDirs`. */
export type ListRoms = (folder: string, unlistableDirs?: string[]) => Promise<RomEntry[]>;

export interface RomScanner {
  /**
   * Both ROM folders, Flycast first. Any failing command or unreadable answer
   * rejects the scan; the folder settings are stored only by a scan that succeeds.
   */
  scanRoms(): Promise<RomScan>;
  /** Without the BIOS files of `flycastBiosNames`. */
  listFlycastRoms: ListRoms;
  listSupermodelRoms: ListRoms;
}

/**
 * One per page: it remembers the folders already reported as unlistable, since
 * the start-up and the settings screen both scan at every start.
 */
export function createRomScanner(s: RomScanServices): RomScanner {
  const reportedFolders = new Set<string>();

  const lister =
    (dropLabels: readonly string[]): ListRoms =>
    async (folder, unlistableDirs) => {
      const listing = await listRoms(folder, dropLabels, s, reportedFolders);
      if (listing.unlistable) unlistableDirs?.push(folder);
      return listing.roms;
    };
  const listFlycastRoms = lister(flycastBiosNames);
  const listSupermodelRoms = lister([]);

  async function scanRoms(): Promise<RomScan> {
    const defaults = JSON.parse(await s.invoke<string>('get_default_rom_dirs')) as DefaultRomDirs;
    // The folder settings wait until the whole scan has succeeded.
    const held: [SettingsKeyName, string][] = [];
    const holding: RomScanServices = { ...s, setSetting: (key, value) => void held.push([key, value]) };
    const flycastDirs = await resolveRomDir('flycast', String(defaults?.flycast ?? ''), holding);
    const supermodelDirs = await resolveRomDir('supermodel', String(defaults?.supermodel ?? ''), holding);
    const unlistableDirs: string[] = [];
    const flycastRoms: RomEntry[] = [];
    for (const dir of flycastDirs) flycastRoms.push(...(await listFlycastRoms(dir, unlistableDirs)));
    const supermodelRoms: RomEntry[] = [];
    for (const dir of supermodelDirs) supermodelRoms.push(...(await listSupermodelRoms(dir, unlistableDirs)));
    for (const [key, value] of held) s.setSetting(key, value);
    return {
      flycastRoms,
      supermodelRoms,
      allRoms: [...flycastRoms, ...supermodelRoms],
      flycastDirs,
      supermodelDirs,
      unlistableDirs,
    };
  }

  return { scanRoms, listFlycastRoms, listSupermodelRoms };
}
