// What the lobby page takes from the relay session, the match flow, the match
// records and the replay browser, gathered in one object that the page's
// composition root (`createLobbyApp`) fills from the objects it made; a test
// can hand in its own.
import type { Component } from 'svelte';
import type { IncomingRequest } from '$lib/lobby/challenges.svelte';
import type { FrameDelayModel } from '$lib/lobby/frameDelay.svelte';
import type { Match } from '$lib/lobby/match.svelte';
import type { Player } from '$lib/model/player';
import type ReplayTable from '$lib/replays/ReplayTable.svelte';
import type { ReplayEvent, ReplayProfile } from '$lib/model/replays';
import type { RomEntry } from '$lib/roms/types';
import type { PendingChallenge } from '$lib/lobby/playerTable';
import type SettingsScreen from '$lib/settings/SettingsScreen.svelte';

/** The live record feed as the page holds it: closed at once by the teardown. */
export interface FeedSubscription {
  close(): void;
}

/** The props the page hands the replay table of the Replays tab. */
export interface ReplayTableProps {
  replayLoading: boolean;
  replayApiError: string;
  replayProfiles: Record<string, ReplayProfile>;
  allRoms: RomEntry[];
  flycastRoms: RomEntry[];
  supermodelRoms: RomEntry[];
  replayPage: number;
  replayTotalPages: number;
  activeReplayEvents: ReplayEvent[];
  openReplayEvent: (event: ReplayEvent) => unknown;
  nextReplayPage: () => unknown;
  prevReplayPage: () => unknown;
  searchTerm: string;
  ownStatus?: string;
}

/** The props the page hands the settings and onboarding screen (ROM lists two-way). */
export interface SettingsScreenProps {
  startLobby: () => Promise<void>;
  flycastRoms: RomEntry[];
  supermodelRoms: RomEntry[];
  allRoms: RomEntry[];
}

export interface PageServices {
  // ---- relay session ----
  hostRelaySession(relayHost: string, relayPort: string): Promise<unknown>;
  /** The relay's UDP port as text. */
  relayPort(): string;
  relayIp(): string;
  /** Unbinds the relay sockets on the local game port before an emulator takes it. */
  closeRelaySockets(): Promise<void>;
  /** The stop function of the current relay session's datagram listener, or null. */
  readonly relayUnlisten: (() => void) | null;

  // ---- match flow ----
  readonly activeRequests: Match['activeRequests'];
  readonly pendingRequests: Match['pendingRequests'];
  sendChallengeMsg(player: Player, gameValue: string, mode?: string): unknown;
  sendRevokeMsg(player: Player): unknown;
  sendAcceptMsg(request: IncomingRequest): unknown;
  sendRejectMsg(request: IncomingRequest): unknown;
  clearOpponentLeftTimer(): void;
  /** After an emulator has ended: (game label, upload flag). */
  onGameClosed(game: string, upload: boolean): unknown;
  /** The "Select Frame Delay" dialog, placed in the page's root; null: nothing placed. */
  readonly FrameDelayDialog: Component<{ match: FrameDelayModel }> | null;
  /** The dialog's state and actions; null while there is no match flow. */
  readonly frameDelay: FrameDelayModel | null;

  // ---- match records ----
  /** The client version of the current match record. */
  setClientVersion(version: string): void;

  // ---- replay service and live feed ----
  /** Never rejects; with `timeLimitMs`, gives up (showing why) after that long. */
  loadReplayPage(page: number, pageSize: number, timeLimitMs?: number): Promise<void>;
  /** Aborts the replay-list request in flight, if any. */
  abortReplayPage(): void;
  nextReplayPage(): unknown;
  prevReplayPage(): unknown;
  /**
   * Opens the live feed and answers its subscription once it is open; the
   * feed then reads its events by itself until closed or `pageDestroyed()`.
   * Rejects when the feed cannot be opened.
   */
  startLiveFeed(pageDestroyed: () => boolean): Promise<FeedSubscription>;

  // ---- replay table and List Replays ----
  /** null: the Replays tab shows its header row over an empty column. */
  readonly ReplayTable: typeof ReplayTable | null;
  openReplayEvent(event: ReplayEvent): unknown;
  listPlayerReplays(player: Player, game?: string): Promise<unknown>;

  // ---- settings and onboarding screen ----
  /** null: the settings slot stays empty. */
  readonly SettingsScreen: typeof SettingsScreen | null;
}
