// The outside services of the match flow (match.svelte.ts) and what its parts
// (challenges, the frame-delay dialog, the host start) share: the lookups in
// the lobby's player list and the way a failure or a cancel is told.
import type { RelaySession } from '$lib/relay/relaySession';
import type { RomEntry } from '$lib/roms/types';
import type { Timers } from '$lib/frame/timers';
import type { MatchSession } from '$lib/emulators/matchSession';
import type { Player } from '$lib/model/player';
import type { LobbyClient, LobbyClientServices } from './client.svelte';
import { matchTexts as T } from './matchTexts';

/** What writeMatchRecord answers; its `matchUuid` is the match id. */
export interface MatchRecordLike {
  matchUuid: string;
}

export type WriteMatchRecord<Agent> = (
  game: string,
  opponentUuid: string,
  playerNum: number,
  allPlayers: Player[],
  agent: Agent | null,
  matchUuid?: string,
) => Promise<MatchRecordLike>;

export interface DesktopNotification {
  isPermissionGranted(): Promise<boolean>;
  requestPermission(): Promise<string>;
  sendNotification(title: string): Promise<unknown>;
}

export interface MatchToasts {
  info(text: string, options?: { duration?: number }): string | number;
  warning(text: string): unknown;
  error(text: string): unknown;
  dismiss(id: string | number): unknown;
}

export type MatchRelay = Pick<
  RelaySession,
  | 'sessionKey'
  | 'relayIp'
  | 'relayPort'
  | 'cardMatch'
  | 'hostWait'
  | 'reregisterRelaySession'
  | 'startHostWait'
  | 'stopRelayHost'
  | 'joinRelaySession'
  | 'relayUnlisten'
>;

/** The lobby messages the match flow handles, handed to the lobby client when the page is made. */
export type MatchLobbyHandlers = Required<
  Pick<
    LobbyClientServices,
    'onRequest' | 'onAccept' | 'onReject' | 'onRevoke' | 'onKey' | 'onRemoveBefore' | 'opponentLeftCheck'
  >
>;

export type MatchLobby = Pick<LobbyClient, 'activePlayer' | 'allPlayers' | 'send' | 'setStatus' | 'statusBeforeGame'>;

export interface MatchDeps<Agent = unknown> {
  lobby: MatchLobby;
  relay: MatchRelay;
  matchSession: Pick<MatchSession, 'begin' | 'runningEmulator' | 'ended'>;
  flycastRoms(): readonly RomEntry[];
  supermodelRoms(): readonly RomEntry[];
  readSetting(key: string): string | null | undefined;
  toast: MatchToasts;
  appendLog(text: string): void;
  logInfo(text: string): void;
  desktopNotification: DesktopNotification;
  authenticate(): Promise<Agent>;
  writeMatchRecord: WriteMatchRecord<Agent>;
  uploadReplayAfterGame(game: string, upload: boolean): Promise<unknown> | unknown;
  invoke(command: string, args: Record<string, unknown>): Promise<unknown>;
  timers: Timers;
  uuidV7(): string;
}

export function logFailure(what: string) {
  return (e: unknown) => console.error(`${what}:`, e);
}

/** The player is in the lobby's list; a removed player never comes back under the same id. */
export function listed(lobby: Pick<MatchLobby, 'allPlayers'>, uuid: string): boolean {
  return lobby.allPlayers.some((p) => p.uuid === uuid);
}

/** The listed player's name, or "Opponent". */
export function nameOf(lobby: Pick<MatchLobby, 'allPlayers'>, uuid: string): string {
  return lobby.allPlayers.find((p) => p.uuid === uuid)?.player_name || T.opponentName;
}

/** A line in the log panel and the same text in an info toast. */
export function tellPlayer(deps: Pick<MatchDeps, 'appendLog' | 'toast'>, text: string): void {
  deps.appendLog(text);
  deps.toast.info(text);
}
