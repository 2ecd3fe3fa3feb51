import { afterEach, beforeEach, describe, expect, it, vi, type Mock } from 'vitest';
import { installFakeBridge, type FakeBridge } from '$lib/testing/fakeBridge';
import { normaliseGames } from './games';
import { createRomScanner, defaultRomScanServices, resolveRomDir, type RomScanner, type RomScanServices } from './scan';
import { romTexts } from './texts';

const H1 = '1'.repeat(64);
const H2 = '2'.repeat(64);
const listing = (...files: [string, string][]) =>
  JSON.stringify({ files: files.map(([path, hash]) => ({ hash, path })) });

let bridge: FakeBridge;
let s: RomScanServices & { warn: Mock<(text: string) => void>; logError: Mock<(text: string) => void> };
const names = () => bridge.calls.map((c) => c.name);
// One scanner per services object and test, as the page has one per life.
let scanners: Map<RomScanServices, RomScanner>;
const scannerOf = (services: RomScanServices) => {
  if (!scanners.has(services)) scanners.set(services, createRomScanner(services));
  return scanners.get(services)!;
};
const scanRoms = (services: RomScanServices) => scannerOf(services).scanRoms();
const listFlycastRoms = (folder: string, services: RomScanServices) => scannerOf(services).listFlycastRoms(folder);
const listSupermodelRoms = (folder: string, services: RomScanServices) =>
  scannerOf(services).listSupermodelRoms(folder);

beforeEach(() => {
  localStorage.clear();
  scanners = new Map();
  bridge = installFakeBridge({
    get_default_rom_dirs: () =>
      JSON.stringify({
        flycast: '/def/fly',
        supermodel: '/def/sm',
        flycast_has_roms: false,
        supermodel_has_roms: false,
      }),
    read_flycast_rom_dirs: () => '/fly',
    read_supermodel_rom_dirs: () => '/sm',
    write_flycast_rom_dirs: ({ romDirs }) => romDirs,
    write_supermodel_rom_dirs: ({ romDirs }) => romDirs,
    get_dir_files: ({ dirPath }) =>
      dirPath === '/fly'
        ? listing(['/fly/alpha.zip', H1], ['/fly/naomi.zip', H2], ['/fly/readme', H2], ['/fly/.hidden', H2])
        : listing(['/sm/beta.zip', H1], ['/sm/beta.1.zip', H2], ['/sm/naomi.zip', '']),
  });
  s = { ...defaultRomScanServices, warn: vi.fn<(text: string) => void>(), logError: vi.fn<(text: string) => void>() };
});
afterEach(() => bridge.uninstall());

describe('ROM folders', () => {
  it.each([
    ['D:\\ROMs;E:\\More', ['D:\\ROMs']],
    [';;/x;/y', ['/x']],
    ['/only', ['/only']],
  ])('a configured value %j scans %j and writes nothing', async (raw, dirs) => {
    bridge.handle('read_flycast_rom_dirs', () => raw);
    expect(await resolveRomDir('flycast', '/def/fly', s)).toEqual(dirs);
    expect(localStorage.getItem('flycastRomDirs')).toBe(JSON.stringify(dirs));
    expect(names()).not.toContain('write_flycast_rom_dirs');
  });

  it('an empty value takes the default folder, writes it into the configuration and stores it', async () => {
    bridge.handle('read_supermodel_rom_dirs', () => '');
    expect(await resolveRomDir('supermodel', '/def/sm', s)).toEqual(['/def/sm']);
    expect(bridge.calls).toContainEqual({ name: 'write_supermodel_rom_dirs', args: { romDirs: '/def/sm' } });
    expect(localStorage.getItem('supermodelRomDirs')).toBe('["/def/sm"]');
  });

  it('an empty value with no default folder gives no folder', async () => {
    bridge.handle('read_flycast_rom_dirs', () => '');
    expect(await resolveRomDir('flycast', '', s)).toEqual([]);
    expect(localStorage.getItem('flycastRomDirs')).toBe('[]');
    expect(names()).not.toContain('write_flycast_rom_dirs');
  });
});

describe('listing', () => {
  it('Flycast drops BIOS files and names without a stem; Supermodel keeps variants and hashes', async () => {
    expect(await listFlycastRoms('/fly', s)).toEqual([{ label: 'alpha', value: '/fly/alpha.zip', hash: H1 }]);
    expect(await listSupermodelRoms('/sm', s)).toEqual([
      { label: 'beta', value: '/sm/beta.zip', hash: H1 },
      { label: 'beta.1', value: '/sm/beta.1.zip', hash: H2 },
      { label: 'naomi', value: '/sm/naomi.zip', hash: '' },
    ]);
  });

  it('an empty folder name gives no ROMs without a call', async () => {
    expect(await listFlycastRoms('', s)).toEqual([]);
    expect(names()).toEqual([]);
  });
});

describe('scanRoms', () => {
  it('scans the configured folders, Flycast first', async () => {
    const scan = await scanRoms(s);
    expect(scan.flycastDirs).toEqual(['/fly']);
    expect(scan.supermodelDirs).toEqual(['/sm']);
    expect(scan.flycastRoms.map((r) => r.label)).toEqual(['alpha']);
    expect(scan.allRoms.map((r) => r.value)).toEqual([
      '/fly/alpha.zip',
      '/sm/beta.zip',
      '/sm/beta.1.zip',
      '/sm/naomi.zip',
    ]);
    expect(scan.unlistableDirs).toEqual([]);
    expect(names()).toEqual([
      'get_default_rom_dirs',
      'read_flycast_rom_dirs',
      'read_supermodel_rom_dirs',
      'get_dir_files',
      'get_dir_files',
    ]);
  });

  it('an empty Flycast value with a default folder writes it, stores it and scans it', async () => {
    bridge.handle('read_flycast_rom_dirs', () => '');
    bridge.handle('get_dir_files', ({ dirPath }) =>
      dirPath === '/def/fly' ? listing(['/def/fly/g.zip', H1]) : listing(),
    );
    const scan = await scanRoms(s);
    expect(scan.flycastRoms).toEqual([{ label: 'g', value: '/def/fly/g.zip', hash: H1 }]);
    expect(bridge.calls).toContainEqual({ name: 'write_flycast_rom_dirs', args: { romDirs: '/def/fly' } });
    expect(localStorage.getItem('flycastRomDirs')).toBe('["/def/fly"]');
  });

  it.each([
    ['a failing command', 'read_supermodel_rom_dirs', () => Promise.reject('no resource folder')],
    ['a listing that is not JSON', 'get_dir_files', () => '{oops'],
    ['a listing without files', 'get_dir_files', () => '{}'],
    ['default folders that are not JSON', 'get_default_rom_dirs', () => ''],
  ])('%s fails the whole scan and applies nothing', async (_, command, handler) => {
    bridge.handle(command, handler);
    await expect(scanRoms(s)).rejects.toBeDefined();
    expect(localStorage.getItem('flycastRomDirs')).toBeNull();
    expect(localStorage.getItem('supermodelRomDirs')).toBeNull();
  });

  it('an unlistable folder counts as empty, is reported once per page life, and the scan goes on', async () => {
    bridge.handle('get_dir_files', ({ dirPath }) => (dirPath === '/fly' ? '' : listing(['/sm/beta.zip', H1])));
    const first = await scanRoms(s);
    expect(first.flycastRoms).toEqual([]);
    expect(first.supermodelRoms.map((r) => r.label)).toEqual(['beta']);
    expect(first.unlistableDirs).toEqual(['/fly']);
    await scanRoms(s);
    expect(s.warn.mock.calls).toEqual([[romTexts.romFolderNotFound('/fly')]]);
    expect(s.warn.mock.calls[0][0]).toBe('ROM folder not found: /fly');
    expect(s.logError).toHaveBeenCalledTimes(1);
    expect(s.logError.mock.calls[0][0]).toContain('/fly');

    // The stored Flycast games survive the normalisation while their folder is unplugged.
    const stored = [
      { label: 'alpha', value: 'alpha', hash: H2 },
      { label: 'beta', value: 'beta' },
    ];
    expect(normaliseGames(stored, first.allRoms, first.unlistableDirs).map((g) => g.label)).toEqual(['alpha', 'beta']);
  });
});
