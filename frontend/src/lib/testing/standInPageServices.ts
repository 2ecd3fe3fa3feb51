// Page services for tests of the page's frame: every action does nothing and
// every promise resolves at once.
import type { PageServices, FeedSubscription } from '$lib/page/pageServices';

/** A feed that never delivers anything; `closeCalls` counts its close(). */
export interface StandInFeed extends FeedSubscription {
  closeCalls: number;
}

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
