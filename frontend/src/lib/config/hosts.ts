// Outside hosts of the page: build configuration. CMake hands its cache
// values to the front-end build as VITE_MIREL_* variables; the fallbacks are
// the same defaults, for tests and the development server.
const env = (import.meta as any).env ?? {};

export const hosts = {
  lobbyProd: env.VITE_MIREL_LOBBY_HOST || 'lobby.mirel.app',
  lobbyStaging: env.VITE_MIREL_STAGING_HOST || 'skunkworks.mirel.app',
  replayService: env.VITE_MIREL_REPLAY_HOST || 'replay.mirel.app',
  gravatar: env.VITE_MIREL_GRAVATAR_HOST || 'www.gravatar.com',
  providerBlacksky: env.VITE_MIREL_PROVIDER_BLACKSKY || 'https://blacksky.app',
  providerEurosky: env.VITE_MIREL_PROVIDER_EUROSKY || 'https://eurosky.social',
  blueskyWeb: env.VITE_MIREL_BLUESKY_WEB_HOST || 'bsky.app',
  blackskyWeb: env.VITE_MIREL_BLACKSKY_WEB_HOST || 'blacksky.community',
  muWeb: env.VITE_MIREL_MU_WEB_HOST || 'mu.eurosky.social',
  publicWeb: env.VITE_MIREL_PUBLIC_WEB_HOST || 'mirel.app',
  gravatarWeb: env.VITE_MIREL_GRAVATAR_WEB_HOST || 'gravatar.com',
};
