import type * as Parts from './lobbyScreenParts';

export type LobbyScreenParts = typeof Parts;

/** The lobby screen's components, loaded once, after the first screen is drawn or when the lobby is joined. */
export interface LobbyScreenLoader {
  /** null until loaded; state, so what draws them appears once they are. */
  readonly parts: LobbyScreenParts | null;
  /** Loads them (once; again after a failure). Resolves once they are loaded. */
  load(): Promise<LobbyScreenParts>;
  /** Loads them once the page has drawn its first screen. */
  preload(): void;
}

export interface LobbyScreenLoaderDeps {
  importParts: () => Promise<LobbyScreenParts>;
  /** Runs `run` once the frame being drawn has been painted. */
  afterPaint: (run: () => void) => void;
  logError: (text: string) => void;
  /** Tests: parts that are there from the start. */
  loaded?: LobbyScreenParts;
}

export function createLobbyScreenLoader(deps: LobbyScreenLoaderDeps): LobbyScreenLoader {
  let parts = $state.raw<LobbyScreenParts | null>(deps.loaded ?? null);
  let pending: Promise<LobbyScreenParts> | null = deps.loaded ? Promise.resolve(deps.loaded) : null;

  function load(): Promise<LobbyScreenParts> {
    pending ??= deps.importParts().then(
      (loaded) => (parts = loaded),
      (e: unknown) => {
        pending = null;
        deps.logError(`lobby screen not loaded: ${e instanceof Error ? e.message : String(e)}`);
        throw e;
      },
    );
    return pending;
  }

  return {
    get parts() {
      return parts;
    },
    load,
    preload() {
      deps.afterPaint(() => void load().catch(() => {}));
    },
  };
}
