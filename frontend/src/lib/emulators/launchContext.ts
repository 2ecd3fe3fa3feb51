// What the launches need from the rest of the page, handed in as one object
// so the lobby, relay and match-flow code can fill it without import cycles.
import type { Player } from '$lib/model/player';
import type { RomEntry } from '$lib/roms/types';
import type { LogLines } from '$lib/frame/log.svelte';

/** Where a launch tells what it did: a start that did not happen is toasted and logged. */
export interface LaunchOutput extends LogLines {
  toast: { error(text: string): unknown };
}

export interface LaunchContext extends LaunchOutput {
  /** The own lobby record (`port`, `player_name`). */
  activePlayer(): Player;
  allPlayers(): Player[];
  /** The own lobby status (status, game name, opponent uuid, match uuid). */
  setStatus(status: string, gameName?: string, opponentUuid?: string, matchUuid?: string): unknown;
  clearOpponentLeftTimer(): void;
  /** Called once the emulator has ended, with (game label, upload flag). */
  onGameClosed(game: string, upload: boolean): unknown;
  /** Unbinds the page's relay sockets on the local game port. */
  closeRelaySockets(): Promise<void>;
  relayIp(): string;
  relayPort(): string;
  flycastRoms(): RomEntry[];
  supermodelRoms(): RomEntry[];
  allRoms(): RomEntry[];
  /** The selected lobby server profile's spectator host. */
  emulatorHost(): string;
}
