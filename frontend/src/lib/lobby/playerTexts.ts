// Texts of the lobby's player list, its rows and the relay and
// hosting-provider pickers, written once for the components and their tests.
export const playerTexts = {
  location: 'Location',
  player: 'Player',
  game: 'Game',
  actions: 'Actions',
  noPlayers: 'No Players',
  sameNameDifferentHash: 'same game name, different hash',
  challengeOpponent: 'Challenge Opponent',
  challenge: 'Challenge',
  revoke: 'Revoke',
  testGame: 'Test Game',
  test: 'Test',
  toggleAway: 'Toggle Away',
  away: 'Away',
  toggleActive: 'Toggle Active',
  active: 'Active',
  logOut: 'Log Out',
  listReplays: 'List Replays',
  blueskyProfile: 'Bluesky Profile',
  blackskyProfile: 'Blacksky Profile',
  muProfile: 'Mu Profile',
  bluesky: 'Bluesky',
  blacksky: 'Blacksky',
  eurosky: 'Eurosky',
} as const;

export const pickerTexts = {
  selectRelay: 'Select Relay',
  relayInfo: 'Routes traffic when a direct connection fails. Adopts host player selection.',
  selectProvider: 'Select Atmosphere Service',
  logo: 'logo',
} as const;
