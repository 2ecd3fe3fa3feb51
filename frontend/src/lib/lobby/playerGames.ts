// The player list's view of the players' game lists: each `games` text read
// once and sorted, and what the own list shares with a row's list. Pure,
// apart from the parse memos; the lists they answer are shared, so no caller
// changes them.
import { commonGames, parseGameList, shareHash, type GameEntry } from '$lib/roms';
import { LruMap } from '$lib/ui/lru';

interface ParsedGames {
  sorted: GameEntry[];
  lower: string;
}

// Keyed by the raw `games` text: a lobby of many players re-renders often,
// but each list changes rarely. Bounded by entries and by the characters of
// the texts (least recently used go first), and a leaving player's list is
// dropped, so what other players send cannot pile up.
const parsedByText = new LruMap<ParsedGames>({
  entries: 4096,
  weight: 16 * 1024 * 1024,
  weigh: (gamesText) => gamesText.length,
});

// The text each memoised list was read from, for `commonGames`.
const textOfList = new WeakMap<readonly GameEntry[], string>();

function parsed(gamesText: string): ParsedGames {
  let entry = parsedByText.get(gamesText);
  if (!entry) {
    let sorted: GameEntry[];
    try {
      sorted = parseGameList(gamesText).sort((a, b) =>
        (a.label ?? '').toLowerCase().localeCompare((b.label ?? '').toLowerCase()),
      );
    } catch (e) {
      // One row's list never stops the table.
      console.error('unreadable games list:', e);
      sorted = [];
    }
    entry = { sorted, lower: gamesText.toLowerCase() };
    textOfList.set(sorted, gamesText);
    parsedByText.set(gamesText, entry);
  }
  return entry;
}

/** Drops the memo of a list whose player left the lobby. */
export function forgetGames(gamesText: string): void {
  parsedByText.delete(gamesText ?? '');
}

/** How many lists the memo holds (tests of its bound). */
export function memoisedGameLists(): number {
  return parsedByText.size;
}

/** A player's games, sorted by label without regard to case. Shared: do not change it. */
export function sortedGames(gamesText: string): readonly GameEntry[] {
  return parsed(gamesText ?? '').sorted;
}

/** A player's `games` text lower-cased, for the search. */
export function lowerGamesText(gamesText: string): string {
  return parsed(gamesText ?? '').lower;
}

// The own games by value and by label, once per own list: every row's
// badges ask both of each of its games.
interface OwnIndex {
  byValue: Map<string, GameEntry[]>;
  byLabel: Map<string, GameEntry[]>;
}
const ownIndexes = new WeakMap<readonly GameEntry[], OwnIndex>();
function ownIndex(ownSorted: readonly GameEntry[]): OwnIndex {
  let index = ownIndexes.get(ownSorted);
  if (!index) {
    index = { byValue: new Map(), byLabel: new Map() };
    for (const own of ownSorted) {
      push(index.byValue, own.value, own);
      push(index.byLabel, own.label, own);
    }
    ownIndexes.set(ownSorted, index);
  }
  return index;
}
function push(map: Map<string, GameEntry[]>, key: string | undefined, game: GameEntry): void {
  if (key === undefined) return;
  const list = map.get(key);
  if (list) list.push(game);
  else map.set(key, [game]);
}

/** Owned: an own game of the same value and the same dump. A game without hashes never is. */
function ownsGame(ownSorted: readonly GameEntry[], game: GameEntry): boolean {
  if (game.value === undefined) return ownSorted.some((own) => own.value === undefined && shareHash(own, game));
  return (
    ownIndex(ownSorted)
      .byValue.get(game.value)
      ?.some((own) => shareHash(own, game)) ?? false
  );
}

/** An own game of this label exists, but of another dump. */
export function ownOfOtherDump(ownSorted: readonly GameEntry[], game: GameEntry): boolean {
  if (game.label === undefined) return ownSorted.some((own) => own.label === undefined && !shareHash(own, game));
  return (
    ownIndex(ownSorted)
      .byLabel.get(game.label)
      ?.some((own) => !shareHash(own, game)) ?? false
  );
}

/** What a row's list shares with the own list. */
export interface SharedGames {
  /** The labels of the row's games that the own player holds too (`commonGames`). */
  labels: ReadonlySet<string>;
  /** The row's games, in sorted order, that the own player owns (`ownsGame`). */
  owned: readonly GameEntry[];
}

// Once per pair of memoised lists: a status changes a row without changing
// its list, and a lobby sends thousands of them.
const sharedByRow = new WeakMap<readonly GameEntry[], { own: readonly GameEntry[]; shared: SharedGames }>();

const gamesOf = (list: readonly GameEntry[]) => ({ games: textOfList.get(list) ?? JSON.stringify(list) });

/** What the row's sorted list shares with the own sorted list (both as `sortedGames` answers them). */
export function sharedGames(ownSorted: readonly GameEntry[], rowSorted: readonly GameEntry[]): SharedGames {
  const memo = sharedByRow.get(rowSorted);
  if (memo?.own === ownSorted) return memo.shared;
  const shared: SharedGames = {
    labels: new Set(commonGames(gamesOf(rowSorted), gamesOf(ownSorted)).map((g) => g.label ?? '')),
    owned: rowSorted.filter((g) => ownsGame(ownSorted, g)),
  };
  sharedByRow.set(rowSorted, { own: ownSorted, shared });
  return shared;
}
