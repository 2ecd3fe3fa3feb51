// What one row of the replay table shows, worked out from the entry and the
// loaded profiles (pure). Every text here comes from other players and is
// drawn as text by the table.
import { emulatorForGame } from '$lib/emulators/definitions';
import { romPathForLabel } from '$lib/roms/games';
import type { RomEntry } from '$lib/roms/types';
import { gravatarUrl } from '$lib/lobby/avatars';
import type { ReplayEvent, ReplayProfile } from './state.svelte';

/** A player column: `did` is what a click puts into the search text. */
export interface ReplayPlayerCell {
  did: string;
  profile: { displayName: string; avatar: string };
  countryCode: string;
}

const HIDDEN_FLAG = 'xx';

/** The cell from the loaded profiles and the record's opponents; undefined: none. */
export function replayPlayerCell(
  event: ReplayEvent,
  number: number,
  profiles: Record<string, ReplayProfile>,
): ReplayPlayerCell | undefined {
  const record = event.commit.record;
  if (record.playerNum === number) {
    const profile = Object.hasOwn(profiles, event.did) ? profiles[event.did] : undefined;
    if (!profile) return;
    return {
      did: event.did,
      profile: { displayName: profile.displayName, avatar: profile.avatar },
      countryCode: record.countryCode || HIDDEN_FLAG,
    };
  }
  const opponent = record.opponents[0];
  if (!opponent) return;
  if (opponent.did !== '') {
    const profile = Object.hasOwn(profiles, opponent.did) ? profiles[opponent.did] : undefined;
    if (!profile) return;
    return {
      did: opponent.did,
      profile: { displayName: profile.displayName, avatar: profile.avatar },
      countryCode: opponent.countryCode || HIDDEN_FLAG,
    };
  }
  // An opponent without ATProto: the lobby name, searched as text.
  return {
    did: opponent.displayName,
    profile: { displayName: opponent.displayName, avatar: gravatarUrl(opponent.emailSha) },
    countryCode: opponent.countryCode || HIDDEN_FLAG,
  };
}

/** Flycast only: parts three and four of `<game>__<date>__<p1>__<p2>__...` name the players. */
export function playerFromFilename(event: ReplayEvent, number: number): ReplayPlayerCell | undefined {
  const record = event.commit.record;
  if (record.emulator !== 'flycast') return;
  const parts = record.filename.split('__');
  if (parts.length < 4) return;
  const name = number === 1 ? parts[2] : number === 2 ? parts[3] : '';
  if (!name) return;
  return { did: '', profile: { displayName: name, avatar: '' }, countryCode: HIDDEN_FLAG };
}

export function playerCell(
  event: ReplayEvent,
  number: number,
  profiles: Record<string, ReplayProfile>,
): ReplayPlayerCell | undefined {
  return replayPlayerCell(event, number, profiles) ?? playerFromFilename(event, number);
}

const two = (n: number) => String(n).padStart(2, '0');

/** Frames at 60 a second as `h:mm:ss` from one hour, else `mm:ss`; empty for 0 or none. */
export function formatDuration(frames: number | undefined): string {
  if (!frames || !Number.isFinite(frames) || frames <= 0) return '';
  const seconds = Math.floor(frames / 60);
  const h = Math.floor(seconds / 3600);
  const m = Math.floor((seconds % 3600) / 60);
  const s = seconds % 60;
  return h > 0 ? `${h}:${two(m)}:${two(s)}` : `${two(m)}:${two(s)}`;
}

/** The parts of `createdAt` before and after its first `T`. */
export function splitCreatedAt(createdAt: string): [string, string] {
  const at = createdAt.indexOf('T');
  return at < 0 ? [createdAt, ''] : [createdAt.slice(0, at), createdAt.slice(at + 1)];
}

function createdTime(e: ReplayEvent): number {
  const t = Date.parse(e.commit.record.createdAt);
  return Number.isNaN(t) ? -Infinity : t;
}

/** Newest first; an unparsable `createdAt` counts as oldest. Stable for equal times. */
export function sortReplayEvents(events: readonly ReplayEvent[]): ReplayEvent[] {
  return [...events].sort((a, b) => {
    const ta = createdTime(a);
    const tb = createdTime(b);
    return ta === tb ? 0 : tb > ta ? 1 : -1;
  });
}

const PLAYABLE_EMULATORS = ['flycast', 'supermodel'];

/**
 * View Replay works only for a replay of a game in the library whose record
 * names the emulator that plays that game here.
 */
export function canViewReplay(
  event: ReplayEvent,
  allRoms: readonly RomEntry[],
  flycastRoms: readonly RomEntry[],
  supermodelRoms: readonly RomEntry[],
): boolean {
  const { gameName, emulator } = event.commit.record;
  if (!PLAYABLE_EMULATORS.includes(emulator)) return false;
  if (romPathForLabel(gameName, allRoms) === undefined) return false;
  return emulatorForGame(gameName, flycastRoms, supermodelRoms).name === emulator;
}

/**
 * No replay while the own status is `in-game` or `waiting`: its launch would
 * announce `in-game` without the opponent, whose watchdog then closes their
 * game, and its close would clear the match state.
 */
export function replayBlocked(ownStatus: string): boolean {
  return ownStatus === 'in-game' || ownStatus === 'waiting';
}
