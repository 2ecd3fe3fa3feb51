// Outside hosts of the page: build configuration. CMake hands its cache
// values to the front-end build as VITE_MIREL_* variables; the fallbacks are
// the same defaults, for tests and the development server.
const env = (import.meta as any).env ?? {};

export const hosts = {
  lobbyProd: env.VITE_MIREL_LOBBY_HOST || 'lobby.mirel.app',
  lobbyStaging: env.VITE_MIREL_STAGING_HOST || 'skunkworks.mirel.app',
  replayService: env.VITE_MIREL_REPLAY_HOST || 'replay.mirel.app',
  gravatar: env.VITE_MIREL_GRAVATAR_HOST || 'www.gravatar.com',
};
