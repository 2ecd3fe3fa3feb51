// What the lobby page takes from the relay session, the match flow, the match
// records and the replay browser, gathered in one object. Each member is a
// stand-in until its area is wired in here; the page reads nothing of those
// areas except through this object, so a test can hand in its own.
import type { Component } from 'svelte';
import type { Launcher } from '$lib/emulators/launch';
import type { LobbyClient, LobbyClientServices } from '$lib/lobby/client.svelte';
import type { FrameDelayModel } from '$lib/lobby/match.svelte';
import { installMatchFlow } from '$lib/lobby/pageMatch';
import { installReplayBrowser } from '$lib/replays/pageReplays';
import type { Player } from '$lib/lobby/types';
import type { RomEntry } from '$lib/roms/types';
import type { PendingChallenge } from './playerTable';
import { openLiveFeed } from '$lib/replays/liveFeed';
import { loadReplayPage, nextReplayPage, prevReplayPage } from '$lib/replays/replayService';
import { cancelReplayPageRequest } from '$lib/replays/state.svelte';
import SettingsScreen from './SettingsScreen.svelte';

/** An incoming challenge as the lobby delivered it (`uuid` = the challenger). */
export interface IncomingChallenge {
  uuid: string;
  player_name: string;
  game_name: string;
  mod?: string;
  [key: string]: unknown;
}

/** The live record feed as the page holds it: closed at once by the teardown. */
export interface FeedSubscription {
  close(): void;
}

/** The props the page hands the replay table of the Replays tab. */
export interface ReplayTableProps {
  replayLoading: boolean;
  replayApiError: string;
  replayProfiles: Record<string, unknown>;
  allRoms: RomEntry[];
  flycastRoms: RomEntry[];
  supermodelRoms: RomEntry[];
  replayPage: number;
  replayTotalPages: number;
  activeReplayEvents: unknown[];
  openReplayEvent: (event: any) => unknown;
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

/** What the page hands over once it has made its lobby client and launcher. */
export interface LobbyParts {
  client: LobbyClient;
  /** The services object the client was made with: the match flow fills its hand-off slots. */
  handOffs: LobbyClientServices;
  launcher: Launcher;
  flycastRoms(): RomEntry[];
  supermodelRoms(): RomEntry[];
  allRoms(): RomEntry[];
}

export interface PageServices {
  /** Called once, while the page is made, with its lobby client and launcher. */
  attachLobby?(parts: LobbyParts): void;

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
  readonly activeRequests: IncomingChallenge[];
  readonly pendingRequests: PendingChallenge[];
  sendChallengeMsg(player: Player, gameValue: string, mode?: string): unknown;
  sendRevokeMsg(player: Player): unknown;
  sendAcceptMsg(request: IncomingChallenge): unknown;
  sendRejectMsg(request: IncomingChallenge): unknown;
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
  readonly ReplayTable: Component<ReplayTableProps, {}, 'searchTerm'> | null;
  openReplayEvent(event: unknown): unknown;
  listPlayerReplays(player: Player, game?: string): Promise<unknown>;

  // ---- settings and onboarding screen ----
  /** null: the settings slot stays empty. */
  readonly SettingsScreen: Component<SettingsScreenProps, {}, 'flycastRoms' | 'supermodelRoms' | 'allRoms'> | null;
}

/** A feed that never delivers anything; `closeCalls` counts its close(). */
export interface StandInFeed extends FeedSubscription {
  closeCalls: number;
}

/** The stand-ins: every action does nothing and every promise resolves at once. */
export function standInPageServices(): PageServices & { feeds: StandInFeed[] } {
  const feeds: StandInFeed[] = [];
  return {
    hostRelaySession: async () => {},
    relayPort: () => '8001',
    relayIp: () => '',
    closeRelaySockets: async () => {},
    relayUnlisten: null,

    activeRequests: [],
    pendingRequests: [],
    sendChallengeMsg: () => {},
    sendRevokeMsg: () => {},
    sendAcceptMsg: () => {},
    sendRejectMsg: () => {},
    clearOpponentLeftTimer: () => {},
    onGameClosed: () => {},
    FrameDelayDialog: null,
    frameDelay: null,

    setClientVersion: () => {},

    loadReplayPage: async () => {},
    abortReplayPage: () => {},
    nextReplayPage: () => {},
    prevReplayPage: () => {},
    feeds,
    startLiveFeed: async () => {
      const feed: StandInFeed = {
        closeCalls: 0,
        close() {
          feed.closeCalls += 1;
        },
      };
      feeds.push(feed);
      return feed;
    },

    ReplayTable: null,
    openReplayEvent: () => {},
    listPlayerReplays: async () => {},

    SettingsScreen: null,
  };
}

/** What the page of the running program uses. */
export const pageServices: PageServices = {
  ...standInPageServices(),
  loadReplayPage,
  abortReplayPage: cancelReplayPageRequest,
  nextReplayPage,
  prevReplayPage,
  startLiveFeed: (pageDestroyed) => openLiveFeed(pageDestroyed),
  SettingsScreen,
};

// The relay session and the match flow, made when the page attaches its lobby client.
installMatchFlow(pageServices);
// The replay table, View Replay (through the same launcher) and List Replays.
installReplayBrowser(pageServices);
