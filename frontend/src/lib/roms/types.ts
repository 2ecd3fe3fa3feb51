// The game library's records.

/** One ROM file of a scanned ROM folder. */
export interface RomEntry {
  label: string; // the file's stem (fileStem)
  value: string; // the file's full path as get_dir_files gave it
  hash: string; // 64 lower-case hex digits of its BLAKE3 digest; "" when the file could not be read
}

/**
 * One chosen game, stored as JSON in the `games` setting and published as the
 * player's `games`. Every key is optional on input.
 */
export interface GameEntry {
  label?: string;
  value?: string;
  hash?: string;
  hashes?: string[];
  emulator?: string; // 'flycast' | 'supermodel'
  present?: boolean; // the settings screen's picker only; removed before storing
}

/** What a ROM scan answers; the page applies it whole or not at all. */
export interface RomScan {
  flycastRoms: RomEntry[];
  supermodelRoms: RomEntry[];
  allRoms: RomEntry[];
  flycastDirs: string[];
  supermodelDirs: string[];
  /** The scanned folders that could not be listed (counted as empty). */
  unlistableDirs: string[];
}
