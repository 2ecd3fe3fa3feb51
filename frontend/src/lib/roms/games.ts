// Game lists: the player's chosen games against the scanned ROMs, and the
// lists other players publish in the lobby. Every function keeps the input
// order; "first" is always first in list order, so with allRoms (Flycast
// first) a label found in both folders resolves to the Flycast file.
import type { Player } from '$lib/model/player';
import { baseLabel, isVariantLabel } from './labels';
import type { GameEntry, RomEntry } from './types';

/** The path of the first ROM whose label equals `label` exactly. */
export function romPathForLabel(label: string, roms: readonly RomEntry[]): string | undefined {
  return roms.find((r) => r.label === label)?.value;
}

/** With no ROMs at all, every game is kept; else only games with a ROM of their label. */
export function filterGamesByRoms(games: GameEntry[], roms: readonly RomEntry[]): GameEntry[] {
  if (roms.length === 0) return games;
  return games.filter((g) => !!g.label && !!romPathForLabel(g.label, roms));
}

/** The distinct hashes of the dumps of the label's base game, the exact label's dump first. */
export function romHashesForGame(label: string, roms: readonly RomEntry[]): string[] {
  const base = baseLabel(label);
  const dumps = roms.filter((r) => r.hash !== '' && baseLabel(r.label) === base);
  const ordered = [...dumps.filter((r) => r.label === base), ...dumps.filter((r) => r.label !== base)];
  return distinct(ordered.map((r) => r.hash));
}

/** Sets `hashes` on each game and folds variant entries (alpha.1) into their base game. */
export function attachGameHashes(games: readonly GameEntry[], roms: readonly RomEntry[]): GameEntry[] {
  if (roms.length === 0) {
    return games.map((g) => {
      if (!Array.isArray(g.hashes) || g.hashes.length > 0) return g;
      const { hashes: _dropped, ...rest } = g;
      return rest;
    });
  }
  const out: GameEntry[] = [];
  for (const g of games) {
    if (!isVariantLabel(g.label ?? '')) out.push({ ...g, hashes: romHashesForGame(g.label ?? '', roms) });
  }
  for (const g of games) {
    const label = g.label ?? '';
    if (!isVariantLabel(label)) continue;
    const base = baseLabel(label);
    if (out.some((e) => e.label === base)) continue;
    const hashes = romHashesForGame(base, roms);
    if (hashes.length > 0) out.push({ label: base, value: base, hash: hashes[0], hashes });
  }
  return out;
}

/** In place: a game without a hash takes that of the first ROM of its label ("" when none). */
export function fillGameHashes(games: GameEntry[], roms: readonly RomEntry[]): GameEntry[] {
  for (const g of games) {
    if (!g.hash) g.hash = roms.find((r) => r.label === g.label)?.hash ?? '';
  }
  return games;
}

/** The player's dump of `game` (any variant) whose hash is `hash`. */
export function romForOpponentHash(game: string, hash: string, roms: readonly RomEntry[]): string | undefined {
  if (!game || !hash) return undefined;
  const base = baseLabel(game);
  return roms.find((r) => baseLabel(r.label) === base && r.hash === hash)?.value;
}

/**
 * The stored list made to match the scanned ROMs. While a ROM folder could
 * not be listed its games are not removed, only their hashes brought up to date.
 */
export function normaliseGames(
  games: GameEntry[],
  allRoms: readonly RomEntry[],
  unlistableDirs: readonly string[] = [],
): GameEntry[] {
  const kept = unlistableDirs.length > 0 ? games : filterGamesByRoms(games, allRoms);
  return attachGameHashes(kept, allRoms);
}

/**
 * The own stored `games` text as a list: absent or empty text is an empty
 * list; null when the text does not parse or is not a list. Plain labels
 * written by old clients become entries of that label; other entries are
 * taken as they were stored.
 */
function readStoredGames(text: string): GameEntry[] | null {
  if (text.trim() === '') return [];
  let parsed: unknown;
  try {
    parsed = JSON.parse(text);
  } catch {
    return null;
  }
  if (!Array.isArray(parsed)) return null;
  const games: GameEntry[] = [];
  for (const el of parsed) {
    if (typeof el === 'string') games.push({ label: el, value: el });
    else if (typeof el === 'object' && el !== null && !Array.isArray(el)) games.push(el as GameEntry);
  }
  return games;
}

/** The own stored `games` text read and made to match the scanned ROMs (`normaliseGames`); null when unreadable. */
export function normaliseStoredGames(
  text: string,
  allRoms: readonly RomEntry[],
  unlistableDirs: readonly string[],
): GameEntry[] | null {
  const stored = readStoredGames(text);
  return stored === null ? null : normaliseGames(stored, allRoms, unlistableDirs);
}

// Another player's value as text: a string as it is, a finite number or a
// boolean as its text, anything else (an object with a hostile toString) as ''.
function text(v: unknown): string {
  if (typeof v === 'string') return v;
  if ((typeof v === 'number' && Number.isFinite(v)) || typeof v === 'boolean') return String(v);
  return '';
}

/** The most entries of another player's list that are read. */
export const MAX_GAME_ENTRIES = 1000;

function distinct(values: string[]): string[] {
  return [...new Set(values.filter((v) => v !== ''))];
}

/** One element of another player's list, whatever client wrote it. */
export function normaliseGameEntry(item: unknown): GameEntry {
  const o = (typeof item === 'object' && item !== null ? item : {}) as Record<string, unknown>;
  const entry: GameEntry = {
    label: text(o.label) || text(o.value),
    value: text(o.value) || text(o.label),
    hash: text(o.hash),
    hashes: distinct([text(o.hash), ...(Array.isArray(o.hashes) ? o.hashes.map(text) : [])]),
  };
  if (typeof o.emulator === 'string') entry.emulator = o.emulator;
  return entry;
}

/** A player's `games` text; old clients wrote plain labels. Anything unreadable gives []. */
export function parseGameList(json: unknown): GameEntry[] {
  let parsed: unknown;
  try {
    parsed = JSON.parse(typeof json === 'string' ? json : '');
  } catch {
    return [];
  }
  if (!Array.isArray(parsed)) return [];
  return parsed
    .slice(0, MAX_GAME_ENTRIES)
    .map((el): GameEntry =>
      typeof el === 'string' ? { label: el, value: el, hash: el, hashes: [el] } : normaliseGameEntry(el),
    )
    .filter((g) => !!g.label);
}

export function gameHashes(entry: GameEntry): string[] {
  if (Array.isArray(entry.hashes) && entry.hashes.length > 0) return entry.hashes.map(text);
  return entry.hash ? [text(entry.hash)] : [];
}

/** The two entries have a hash in common (`gameHashes` of both). */
export function shareHash(a: GameEntry, b: GameEntry): boolean {
  const hb = gameHashes(b);
  return gameHashes(a).some((h) => hb.includes(h));
}

/** A's games that B holds too: same label and the same dump (a shared hash). */
export function commonGames(a: Pick<Player, 'games'>, b: Pick<Player, 'games'>): GameEntry[] {
  const theirs = parseGameList(b.games);
  return parseGameList(a.games).filter((g) => !!g.label && theirs.some((t) => t.label === g.label && shareHash(g, t)));
}

/** The hashes the opponent publishes for `game` (matched by label or value). */
export function opponentGameHashes(
  opponentUuid: string,
  game: string,
  allPlayers: readonly Pick<Player, 'uuid' | 'games'>[],
): string[] {
  const player = allPlayers.find((p) => p.uuid === opponentUuid);
  if (!player) return [];
  const entry = parseGameList(player.games).find((g) => text(g.label) === game || text(g.value) === game);
  return entry ? gameHashes(entry) : [];
}
