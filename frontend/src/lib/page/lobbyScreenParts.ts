// What only the lobby screen draws, in a chunk of its own
// (lobbyScreen.svelte.ts loads it): a first start's settings screen is drawn
// without parsing and running it.
export { default as LobbyScreen } from './LobbyScreen.svelte';
export { default as ReplayTable } from '$lib/replays/ReplayTable.svelte';
export { default as FrameDelayDialog } from '$lib/lobby/FrameDelayDialog.svelte';
