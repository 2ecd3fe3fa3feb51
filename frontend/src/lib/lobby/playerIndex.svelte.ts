// The lobby's player list: its entries in arrival order, found by uuid
// without a walk over a thousand of them, and the players that arrive during
// a batch of frames. Runs on the page's single thread.
import type { Player } from '$lib/model/player';
import { PlayerEntry } from './entry.svelte';
import { readNewPlayer, readPlayerFields } from './messages';

export interface PlayerIndex {
  /** Every listed player in arrival order; a new list whenever players join or leave. */
  readonly allPlayers: Player[];
  /** The first entry with this uuid (the list's own state object). */
  entryOf(uuid: string): Player | undefined;
  /** Merges a received `player` message: over the entry of its uuid, else as a new entry. */
  upsertPlayer(msg: Record<string, unknown>): void;
  /** Drops every entry with this uuid; answers the dropped entries. */
  removePlayer(uuid: string): Player[];
  emptyPlayers(): void;
  /** Players new to the list wait from here until `settleArrivals` or `releaseArrivals`. */
  holdArrivals(): void;
  /** The waiting newcomers join the list together, in arrival order. */
  settleArrivals(): void;
  /** `settleArrivals`, and newcomers join at once again. */
  releaseArrivals(): void;
}

// Writes the fields a message carries; an absent one stays as it was. An
// entry itself skips a value it already has, so only a change is drawn.
export function writeFields(entry: Player, fields: Partial<Player>): void {
  for (const key of Object.keys(fields) as (keyof Player)[]) {
    const value = fields[key];
    if (value !== undefined) entry[key] = value;
  }
}

export function createPlayerIndex(): PlayerIndex {
  // The list itself is a plain array, replaced whenever players join or
  // leave; each entry holds the state of its own fields, so a status changes
  // one entry and draws only its row.
  let allPlayers: Player[] = $state.raw([]);
  // uuid -> position in allPlayers. Removals clear it; a stale or missing
  // position (the list was changed from outside) rebuilds it.
  const positions = new Map<string, number>();

  function reindex(): void {
    positions.clear();
    allPlayers.forEach((p, i) => {
      if (!positions.has(p.uuid)) positions.set(p.uuid, i);
    });
  }

  function entryOf(uuid: string): Player | undefined {
    const i = positions.get(uuid);
    if (i !== undefined) {
      const entry = allPlayers[i];
      if (entry?.uuid === uuid) return entry;
    } else if (positions.size === allPlayers.length) {
      return undefined;
    }
    reindex();
    const j = positions.get(uuid);
    return j === undefined ? undefined : allPlayers[j];
  }

  // While a batch of frames is handled, players new to the list wait here and
  // join it together at the batch's end, or before any other message is
  // handled: each new list is a copy, and a lobby's thousand players come in
  // a few batches.
  let arriving: Map<string, Player> | null = null;

  function settleArrivals(): void {
    if (!arriving || arriving.size === 0) return;
    const next = allPlayers.slice();
    for (const p of arriving.values()) {
      positions.set(p.uuid, next.length);
      next.push(p);
    }
    arriving.clear();
    allPlayers = next;
  }

  function addPlayer(entry: Player): void {
    positions.set(entry.uuid, allPlayers.length);
    allPlayers = [...allPlayers, entry];
  }

  function upsertPlayer(msg: Record<string, unknown>): void {
    // The list is keyed by uuid: a message without a usable one is dropped.
    if (typeof msg.uuid !== 'string' || msg.uuid === '') return;
    // A newcomer still waiting in this batch, else the listed entry.
    const known = arriving?.get(msg.uuid) ?? entryOf(msg.uuid);
    if (known) writeFields(known, readPlayerFields(msg));
    else if (arriving) arriving.set(msg.uuid, new PlayerEntry(readNewPlayer(msg)));
    else addPlayer(new PlayerEntry(readNewPlayer(msg)));
  }

  function removePlayer(uuid: string): Player[] {
    const leaving = allPlayers.filter((p) => p.uuid === uuid);
    if (leaving.length > 0) allPlayers = allPlayers.filter((p) => p.uuid !== uuid);
    positions.clear();
    return leaving;
  }

  function emptyPlayers(): void {
    allPlayers = [];
    positions.clear();
    arriving?.clear();
  }

  return {
    get allPlayers() {
      return allPlayers;
    },
    entryOf,
    upsertPlayer,
    removePlayer,
    emptyPlayers,
    holdArrivals: () => {
      arriving = new Map();
    },
    settleArrivals,
    releaseArrivals: () => {
      settleArrivals();
      arriving = null;
    },
  };
}
