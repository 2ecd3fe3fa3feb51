// What the lobby's player list draws, derived from the lobby state: the rows
// that pass the search, row styles, game badges, the actions of a row and the
// profile link of a DID. Pure, apart from the memos of drawn looks and of the
// game lists (playerGames).
import { isValidDid } from '@atproto/syntax';
import { hosts } from '$lib/config/hosts';
import type { Player } from '$lib/model/player';
import type { GameEntry } from '$lib/roms';
import { badgeVariants } from '$lib/ui/badge/variants';
import { mergeClassNames } from '$lib/ui/utils';
import { lowerGamesText, ownOfOtherDump, sharedGames, sortedGames } from './playerGames';
import { playerTexts } from './playerTexts';

/** The part of a sent challenge that the table reads. */
export interface PendingChallenge {
  target_uuid: string;
}

/** What the player list hands each of its tables to act on a row with. */
export interface PlayerRowHandlers {
  hostRelaySession: (relayHost: string, relayPort: string) => Promise<unknown>;
  sendChallengeMsg: (player: Player, gameValue: string) => unknown;
  sendRevokeMsg: (player: Player) => unknown;
  sendAwayMsg: () => unknown;
  sendActiveMsg: () => unknown;
  openTest: (gameValue: string) => unknown;
  reset: () => unknown;
  onListReplays?: (did: string) => unknown;
  listPlayerReplays?: (player: Player) => Promise<unknown>;
}

// ---- search and row styles ---------------------------------------------------

/** The search's test; `needle` is already lower-cased. The DID is compared as it is. */
export function matchesSearch(player: Player, needle: string): boolean {
  if (needle === '') return true;
  return (
    (player.player_name ?? '').toLowerCase().includes(needle) ||
    (player.did ?? '').includes(needle) ||
    lowerGamesText(player.games ?? '').includes(needle)
  );
}

/** The own row: the first entry with the own id (none without an id). */
export function ownRows(allPlayers: readonly Player[], ownUuid: string): Player[] {
  const own = ownUuid ? allPlayers.find((p) => p.uuid === ownUuid) : undefined;
  return own ? [own] : [];
}

/** Every other player that passes the search, in arrival order. */
export function otherRows(allPlayers: readonly Player[], ownUuid: string, searchTerm: string): Player[] {
  const needle = (searchTerm ?? '').toLowerCase();
  return allPlayers.filter((p) => p.uuid !== ownUuid && matchesSearch(p, needle));
}

export function ownRowClass(ownStatus: string): string {
  if (!ownStatus) return 'hidden';
  if (ownStatus === 'in-game') return 'bg-stone-900 brightness-75';
  if (ownStatus === 'active') return 'bg-stone-900';
  return 'bg-stone-900 opacity-70';
}

export function otherRowClass(player: Player): string {
  if (player.status === 'in-game') return 'brightness-75';
  if (player.status === 'away') return 'opacity-70';
  return '';
}

// ---- game badges ---------------------------------------------------------------

export type BadgeKind = 'active' | 'owned' | 'missing';

export interface GameBadge {
  game: GameEntry;
  kind: BadgeKind;
  /** Badge variant of the kit. */
  variant: 'outline' | 'default';
  className: string;
  /** The drawn element's whole class: the kit badge's looks of `variant` with `className` over them. */
  classes: string;
  /** An own game of this label exists, but of another dump. */
  differentHash: boolean;
}

// A lobby draws thousands of badges in a handful of looks: each look is merged once.
const badgeClassByLook = new Map<string, string>();
function badgeClasses(variant: GameBadge['variant'], className: string): string {
  const key = `${variant} ${className}`;
  let classes = badgeClassByLook.get(key);
  if (classes === undefined) {
    classes = mergeClassNames(badgeVariants({ variant }), 'mr-px cursor-pointer align-middle', className);
    badgeClassByLook.set(key, classes);
  }
  return classes;
}

// Literal class names, so the CSS build finds every one of them.
const emulatorColour: Record<string, Record<BadgeKind, string>> = {
  flycast: {
    active: 'bg-sky-800 hover:bg-sky-800',
    owned: 'bg-sky-900 hover:bg-sky-900',
    missing: 'bg-sky-900 hover:bg-sky-900',
  },
  supermodel: {
    active: 'bg-emerald-800 hover:bg-emerald-800',
    owned: 'bg-emerald-900 hover:bg-emerald-900',
    missing: 'bg-emerald-900 hover:bg-emerald-900',
  },
};

const opacityClass = { 100: 'opacity-100', 30: 'opacity-30', 10: 'opacity-10' } as const;

/**
 * The row's badges: for an in-game row first the game being played, then
 * the others in sorted order. The lobby's `game_name` is the game's value, so
 * value decides both which game is active and its full opacity.
 */
export function gameBadges(row: Player, ownSorted: readonly GameEntry[]): GameBadge[] {
  const rowSorted = sortedGames(row.games);
  const inGame = row.status === 'in-game';
  // The same badges while the row's list, game and own list stay: most lobby
  // statuses only go between active, away and waiting, which draw alike.
  const key = inGame ? `in-game ${row.game_name}` : '';
  let memo = badgeMemo.get(rowSorted);
  if (memo?.own !== ownSorted) badgeMemo.set(rowSorted, (memo = { own: ownSorted, byState: new Map() }));
  let badges = memo.byState.get(key);
  if (!badges) {
    badges = buildBadges(rowSorted, inGame, row.game_name, ownSorted);
    if (memo.byState.size >= 8) memo.byState.clear();
    memo.byState.set(key, badges);
  }
  return badges;
}

const badgeMemo = new WeakMap<readonly GameEntry[], { own: readonly GameEntry[]; byState: Map<string, GameBadge[]> }>();

function buildBadges(
  rowSorted: readonly GameEntry[],
  inGame: boolean,
  gameName: string,
  ownSorted: readonly GameEntry[],
): GameBadge[] {
  const shared = sharedGames(ownSorted, rowSorted);
  const common = shared.labels;
  const owned = new Set(shared.owned);
  const opacity = (g: GameEntry): 100 | 30 | 10 => {
    if (inGame) return g.value === gameName ? 100 : common.has(g.label ?? '') ? 30 : 10;
    return common.has(g.label ?? '') ? 100 : 30;
  };
  const badge = (game: GameEntry, kind: BadgeKind): GameBadge | undefined => {
    const colours = emulatorColour[game.emulator ?? ''];
    // A game of no known emulator is drawn only as missing, in the theme's colour.
    if (!colours && kind !== 'missing') return undefined;
    const variant = kind === 'missing' ? 'default' : 'outline';
    const className = `${colours?.[kind] ?? ''} ${opacityClass[opacity(game)]}`.trim();
    return {
      game,
      kind,
      variant,
      className,
      classes: badgeClasses(variant, className),
      differentHash: kind === 'missing' && ownOfOtherDump(ownSorted, game),
    };
  };
  const out: GameBadge[] = [];
  if (inGame) {
    for (const g of rowSorted) if (g.value === gameName) pushDefined(out, badge(g, 'active'));
  }
  for (const g of rowSorted) {
    if (inGame && g.value === gameName) continue;
    pushDefined(out, badge(g, owned.has(g) ? 'owned' : 'missing'));
  }
  return out;
}

function pushDefined<T>(list: T[], item: T | undefined): void {
  if (item !== undefined) list.push(item);
}

// ---- actions -------------------------------------------------------------------

export type RowActions =
  | { kind: 'challenge'; disabled: boolean; games: readonly GameEntry[] }
  | { kind: 'revoke' }
  | { kind: 'own'; testGames: readonly GameEntry[]; toggle: 'away' | 'active' }
  | { kind: 'opponent'; opponentUuid: string }
  | { kind: 'none' };

/** What the Actions cell holds for a row. */
export function rowActions(
  row: Player,
  own: Player,
  ownSorted: readonly GameEntry[],
  pendingRequests: readonly PendingChallenge[],
): RowActions {
  const isOwn = row.uuid === own.uuid;
  if (row.status === 'in-game') {
    return row.opponent_uuid ? { kind: 'opponent', opponentUuid: row.opponent_uuid } : { kind: 'none' };
  }
  const rowSorted = sortedGames(row.games);
  if (isOwn) return { kind: 'own', testGames: rowSorted, toggle: own.status === 'away' ? 'active' : 'away' };
  if (row.status === 'away') return { kind: 'none' };
  if (pendingRequests.some((r) => r.target_uuid === row.uuid)) return { kind: 'revoke' };
  const shared = sharedGames(ownSorted, rowSorted);
  const disabled = own.status === 'in-game' || shared.labels.size === 0;
  return { kind: 'challenge', disabled, games: shared.owned };
}

export interface ChallengeDeps {
  pendingRequests: readonly PendingChallenge[];
  hostRelaySession: (relayHost: string, relayPort: string) => Promise<unknown>;
  sendChallengeMsg: (player: Player, gameValue: string) => unknown;
}

/**
 * Registers a relay session as host first when no challenge is pending, and
 * sends the request only once that succeeded. A failed registration has been
 * logged and shown by the relay code already.
 */
export async function challengePlayer(
  deps: ChallengeDeps,
  own: Player,
  relayPort: string,
  row: Player,
  gameValue: string,
): Promise<void> {
  if (deps.pendingRequests.length === 0) {
    try {
      await deps.hostRelaySession(own.server, relayPort);
    } catch {
      return;
    }
  }
  deps.sendChallengeMsg(row, gameValue);
}

/** Lists the player's replays, then hands over to the page; a failure ends it there. */
export async function listReplaysOf(
  listPlayerReplays: (player: Player) => Promise<unknown>,
  onListReplays: (did: string) => unknown,
  row: Player,
): Promise<void> {
  try {
    await listPlayerReplays(row);
  } catch {
    return;
  }
  onListReplays(safeDid(row.did));
}

// ---- identities ----------------------------------------------------------------

/**
 * Another player's DID when it is a valid DID, else "" (the row then has
 * none). A valid DID holds no "/", "?" or "#": it goes into a profile URL's
 * path as it stands.
 */
export function safeDid(did: string | undefined): string {
  return did && isValidDid(did) ? did : '';
}

export interface ProfileLink {
  href: string;
  title: string;
  icon: string;
  alt: string;
}

/** The profile page of a DID on the web site that fits the local user's provider. */
export function profileLink(did: string, loginMethod: string, service: string): ProfileLink {
  const atmosphere = loginMethod === 'atmosphere';
  if (atmosphere && service === hosts.providerBlacksky) {
    return {
      href: `https://${hosts.blackskyWeb}/profile/${did}`,
      title: playerTexts.blackskyProfile,
      icon: '/blacksky.svg',
      alt: playerTexts.blacksky,
    };
  }
  if (atmosphere && service === hosts.providerEurosky) {
    return {
      href: `https://${hosts.muWeb}/profile/${did}`,
      title: playerTexts.muProfile,
      icon: '/eurosky.png',
      alt: playerTexts.eurosky,
    };
  }
  return {
    href: `https://${hosts.blueskyWeb}/profile/${did}`,
    title: playerTexts.blueskyProfile,
    icon: '/bluesky.svg',
    alt: playerTexts.bluesky,
  };
}
