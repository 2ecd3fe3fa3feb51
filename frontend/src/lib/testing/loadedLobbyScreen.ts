import * as parts from '$lib/page/lobbyScreenParts';
import { createLobbyScreenLoader, type LobbyScreenLoader } from '$lib/page/lobbyScreen.svelte';

/** The lobby screen's components there from the start, so a test's lobby is drawn in the tick it is joined. */
export function loadedLobbyScreen(): LobbyScreenLoader {
  return createLobbyScreenLoader({
    importParts: async () => parts,
    afterPaint: () => {},
    logError: () => {},
    loaded: parts,
  });
}
