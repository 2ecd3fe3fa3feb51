// Texts of the lobby page's frame: the search row, the tab switch, the Replays
// tab's header row, and the start-up's failure line.
export const pageTexts = {
  search: 'Search',
  clearSearch: 'Clear search',
  lobbyTab: 'Lobby',
  replaysTab: 'Replays',
  date: 'Date',
  game: 'Game',
  player1: 'Player 1',
  player2: 'Player 2',
  duration: 'Duration',
  startupFailed: 'page start-up failed:',
  testLaunchFailed: 'test launch failed:',
  lobbyStartFailed: 'lobby start failed:',
} as const;
