// The game library as the page draws it: the ROM lists of the last scan and
// the folders that could not be listed. The lobby client, the launcher, the
// records and the replay browser read it; only the start-up's scan and the
// settings screen (its two-way ROM lists) change it.
import type { RomEntry, RomScan } from './types';

export interface GameLibrary {
  flycastRoms: RomEntry[];
  supermodelRoms: RomEntry[];
  allRoms: RomEntry[];
  readonly unlistableDirs: string[];
  applyScan(scan: RomScan): void;
}

export function createGameLibrary(): GameLibrary {
  const state = $state({
    flycastRoms: [] as RomEntry[],
    supermodelRoms: [] as RomEntry[],
    allRoms: [] as RomEntry[],
    unlistableDirs: [] as string[],
  });
  return {
    get flycastRoms() {
      return state.flycastRoms;
    },
    set flycastRoms(v: RomEntry[]) {
      state.flycastRoms = v;
    },
    get supermodelRoms() {
      return state.supermodelRoms;
    },
    set supermodelRoms(v: RomEntry[]) {
      state.supermodelRoms = v;
    },
    get allRoms() {
      return state.allRoms;
    },
    set allRoms(v: RomEntry[]) {
      state.allRoms = v;
    },
    get unlistableDirs() {
      return state.unlistableDirs;
    },
    applyScan(scan) {
      state.flycastRoms = scan.flycastRoms;
      state.supermodelRoms = scan.supermodelRoms;
      state.allRoms = scan.allRoms;
      state.unlistableDirs = scan.unlistableDirs;
    },
  };
}
