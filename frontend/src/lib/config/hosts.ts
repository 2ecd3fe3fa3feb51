// Outside hosts of the page: build configuration. CMake hands its cache
// values to the front-end build as VITE_MIREL_* variables; the fallbacks are
// the same defaults, for tests and the development server.
const env = (import.meta as any).env ?? {};

export const hosts = {
  lobbyProd: env.VITE_MIREL_LOBBY_HOST || 'lobby.mirel.app',
  lobbyStaging: env.VITE_MIREL_STAGING_HOST || 'skunkworks.mirel.app',
  replayOrigin: env.VITE_MIREL_REPLAY_ORIGIN || 'https://replay.mirel.app',
  liveFeedUrl: env.VITE_MIREL_LIVE_FEED_URL || 'wss://jetstream2.us-east.bsky.network/subscribe',
  gravatar: env.VITE_MIREL_GRAVATAR_HOST || 'www.gravatar.com',
  // The host registration's token (8 Base64 characters), checked by CMake.
  relayToken: env.VITE_MIREL_RELAY_TOKEN || 'bWlyZWwx',
  // The hosting provider of an empty provider field (https, checked by CMake).
  atprotoDefaultProvider: env.VITE_MIREL_ATPROTO_DEFAULT_PROVIDER || 'https://bsky.social',
  providerBlacksky: env.VITE_MIREL_PROVIDER_BLACKSKY || 'https://blacksky.app',
  providerEurosky: env.VITE_MIREL_PROVIDER_EUROSKY || 'https://eurosky.social',
  blueskyWeb: env.VITE_MIREL_BLUESKY_WEB_HOST || 'bsky.app',
  blackskyWeb: env.VITE_MIREL_BLACKSKY_WEB_HOST || 'blacksky.community',
  muWeb: env.VITE_MIREL_MU_WEB_HOST || 'mu.eurosky.social',
  publicWeb: env.VITE_MIREL_PUBLIC_WEB_HOST || 'mirel.app',
  gravatarWeb: env.VITE_MIREL_GRAVATAR_WEB_HOST || 'gravatar.com',
};
