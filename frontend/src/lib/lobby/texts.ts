// The lobby's user-visible texts and log lines, written once here and used by
// the code and its tests.
export const lobbyTexts = {
  unableToConnect: 'Unable to connect to lobby server. Please try again later.',
  connectionLost: 'Connection to lobby server was lost. Please try again later.',
  connectionLostLog: 'Lost connection to the matchmaking server.',
  statusChanged: (status: string) => `Your status has been changed to ${status}.`,
  opponentLeftGame: 'Opponent left the game.',
  opponentDisconnected: 'Opponent disconnected.',
  framesDropped: (count: number) => `lobby: dropped ${count} frame(s) over 256 KiB`,
} as const;
