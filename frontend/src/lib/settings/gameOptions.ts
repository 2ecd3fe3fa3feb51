// The settings screen's game library: the games picker's options (the ROMs on
// disk, then the catalogue games not on disk yet), the two ROM folder rows,
// the folder pickers, and Log On's download step with one progress toast per
// game. Runs on the page's single thread; the downloads of one step run as
// concurrent backend tasks whose `download-progress` events interleave and
// are told apart by `game`.
import { isVariantLabel } from '$lib/roms/labels';
import { romDirCommands, type RomEmulator } from '$lib/roms/scan';
import type { GameEntry, RomEntry, RomScan } from '$lib/roms/types';
import { settingsTexts as texts } from './settingsTexts';

export type ToastId = string | number;

/** The part of the toast service the screen uses; `id` replaces that toast in place. */
export interface ScreenToasts {
  loading(text: string, options?: { id?: ToastId }): ToastId;
  success(text: string, options?: { id?: ToastId }): ToastId;
  error(text: string, options?: { id?: ToastId }): ToastId;
  dismiss(id?: ToastId): unknown;
}

export interface DownloadProgress {
  game: string;
  key?: string;
  file: string;
  downloaded: number;
  total: number;
}

/** The screen's game state; the component hands in runes state, tests a plain object. */
export interface GameScreenState {
  /** The picker's options; an option's `value` equals its label. */
  gameOptions: GameEntry[];
  selectedGames: GameEntry[];
  flycastDirs: string[];
  supermodelDirs: string[];
  scanningRoms: boolean;
  /** The last scan's folders that could not be listed. */
  unlistableDirs: string[];
}

export function initialGameScreen(): GameScreenState {
  return {
    gameOptions: [],
    selectedGames: [],
    flycastDirs: [],
    supermodelDirs: [],
    scanningRoms: false,
    unlistableDirs: [],
  };
}

export interface GameOptionsDeps {
  invoke<T = unknown>(name: string, args?: Record<string, unknown>): Promise<T>;
  listen(event: string, handler: (event: { payload: DownloadProgress }) => void): Promise<() => void>;
  scanRoms(): Promise<RomScan>;
  /** The chosen folder, or null when the player cancels. */
  folderPicker(): Promise<string | null>;
  storage: { get(key: string): string | null; set(key: string, value: string): void };
  toast: ScreenToasts;
  wait(ms: number): Promise<void>;
  console: Pick<Console, 'error'>;
  /** The page's ROM lists (two-way bound props of the screen). */
  roms: {
    all(): RomEntry[];
    /** Writes the lists given; a list left out keeps its value. */
    set(lists: Partial<{ flycastRoms: RomEntry[]; supermodelRoms: RomEntry[]; allRoms: RomEntry[] }>): void;
  };
}

/** The pause between the last download and the rescan, in milliseconds. */
export const RESCAN_DELAY_MS = 1000;

/** Whole percent, halves up; null when the server announced no size. */
export function downloadPercent(downloaded: number, total: number): number | null {
  if (!(total > 0)) return null;
  return Math.round((downloaded / total) * 100);
}

interface DefaultRomDirs {
  flycast_has_roms?: boolean;
  supermodel_has_roms?: boolean;
}

/** The game library as the form and Log On use it; each writes the screen state it was given. */
export interface GameOptions {
  /** The scan and the absent games appended to the picker; a failure passes to the caller. */
  loadGameOptions(): Promise<void>;
  /** The ROM folder buttons: one folder per emulator, written into its configuration, then a rescan. */
  pickFlycastRomDirectory(): Promise<void>;
  pickSupermodelRomDirectory(): Promise<void>;
  /**
   * Log On's download step for the chosen games whose `present` is false, in
   * list order; true when Log On may go on. Each success marks its entry
   * present, so the next Log On downloads only what failed.
   */
  downloadMissingGames(absent: GameEntry[]): Promise<boolean>;
}

export function createGameOptions(deps: GameOptionsDeps, screen: GameScreenState): GameOptions {
  // [refreshRoms / applyScanResult]
  function applyRomScan(scan: RomScan): void {
    screen.flycastDirs = scan.flycastDirs;
    screen.supermodelDirs = scan.supermodelDirs;
    screen.unlistableDirs = scan.unlistableDirs ?? [];
    deps.roms.set({ flycastRoms: scan.flycastRoms, supermodelRoms: scan.supermodelRoms, allRoms: scan.allRoms });
    const items: GameEntry[] = [];
    for (const r of scan.flycastRoms)
      items.push({ label: r.label, value: r.label, hash: r.hash, emulator: 'flycast', present: true });
    for (const r of scan.supermodelRoms) {
      if (isVariantLabel(r.label)) continue;
      items.push({ label: r.label, value: r.label, hash: r.hash, emulator: 'supermodel', present: true });
    }
    screen.gameOptions = [...screen.gameOptions, ...items];
  }

  // [addFlycastAbsentGames / addSupermodelAbsentGames]
  async function addAbsentGames(command: string): Promise<void> {
    const list = JSON.parse(await deps.invoke<string>(command)) as GameEntry[];
    const offered = new Set(screen.gameOptions.map((g) => g.label));
    const sorted = [...(Array.isArray(list) ? list : [])].sort((a, b) =>
      String(a.label ?? '')
        .toLowerCase()
        .localeCompare(String(b.label ?? '').toLowerCase()),
    );
    const added: GameEntry[] = [];
    for (const entry of sorted) {
      if (typeof entry?.label !== 'string' || entry.label === '' || offered.has(entry.label)) continue;
      offered.add(entry.label);
      added.push({ ...entry, present: false });
    }
    screen.gameOptions = [...screen.gameOptions, ...added];
  }

  const addAbsentFlycastGames = () => addAbsentGames('get_flycast_absent_roms');
  const addAbsentSupermodelGames = () => addAbsentGames('get_supermodel_absent_roms');

  // [refreshRoms] Appends to what the picker holds; a failure passes to the caller.
  async function loadGameOptions(): Promise<void> {
    screen.scanningRoms = true;
    try {
      applyRomScan(await deps.scanRoms());
      await addAbsentFlycastGames();
      await addAbsentSupermodelGames();
    } finally {
      screen.scanningRoms = false;
    }
  }

  // [rescanRoms] Only the combined list is emptied: when the scan fails, the
  // page keeps each emulator's list from the last scan that worked.
  async function reloadGameOptions(): Promise<void> {
    deps.roms.set({ allRoms: [] });
    screen.gameOptions = [];
    await loadGameOptions();
  }

  // [pickFlycastRomDir / pickSupermodelRomDir] One folder per emulator, written into its configuration at once.
  async function pickRomDirectory(emulator: RomEmulator): Promise<void> {
    const folder = await deps.folderPicker();
    if (!folder) return;
    const cmds = romDirCommands[emulator];
    if (emulator === 'flycast') screen.flycastDirs = [folder];
    else screen.supermodelDirs = [folder];
    await deps.invoke(cmds.write, { romDirs: folder });
    deps.storage.set(cmds.settingsKey, JSON.stringify([folder]));
    await reloadGameOptions();
  }

  const pickFlycastRomDirectory = () => pickRomDirectory('flycast');
  const pickSupermodelRomDirectory = () => pickRomDirectory('supermodel');

  async function downloadMissingGames(absent: GameEntry[]): Promise<boolean> {
    const ids = new Map<string, ToastId>();
    for (const g of absent) {
      const label = String(g.label ?? '');
      ids.set(label, deps.toast.loading(texts.downloading(label)));
    }
    let unlisten: (() => void) | null = null;
    const reasons: unknown[] = [];
    try {
      unlisten = await deps.listen('download-progress', ({ payload }) => {
        const id = ids.get(String(payload?.game ?? ''));
        if (id === undefined) return;
        const pct = downloadPercent(Number(payload.downloaded), Number(payload.total));
        deps.toast.loading(texts.downloadProgress(payload.game, String(payload.file ?? ''), pct), { id });
      });
      const results = await Promise.allSettled(
        absent.map((g) => deps.invoke('download_rom', { gameName: String(g.label ?? '') })),
      );
      results.forEach((r, i) => {
        const g = absent[i];
        const label = String(g.label ?? '');
        if (r.status === 'fulfilled') {
          g.present = true;
          deps.toast.success(texts.downloaded(label), { id: ids.get(label) });
        } else {
          reasons.push(r.reason);
          deps.toast.error(texts.downloadFailed(label), { id: ids.get(label) });
        }
      });
    } finally {
      unlisten?.();
    }
    if (reasons.length > 0) {
      deps.console.error(texts.downloadFailedConsole, ...reasons);
      return false;
    }
    await deps.wait(RESCAN_DELAY_MS);
    await reloadGameOptions();
    // Each emulator's default folder is checked only when one of its games was downloaded.
    const dirs = JSON.parse(await deps.invoke<string>('get_default_rom_dirs')) as DefaultRomDirs;
    const missing = absent.some(
      (g) =>
        (g.emulator === 'supermodel' && dirs?.supermodel_has_roms !== true) ||
        (g.emulator !== 'supermodel' && dirs?.flycast_has_roms !== true),
    );
    if (missing) {
      deps.toast.error(texts.downloadedNotFound);
      return false;
    }
    return true;
  }

  return { loadGameOptions, pickFlycastRomDirectory, pickSupermodelRomDirectory, downloadMissingGames };
}
