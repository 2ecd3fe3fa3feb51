// Every text the match flow shows or logs: log-panel lines, toasts and
// console notes, written once here for the code and the tests. Texts a peer
// or the relay sent are inserted exactly as received (no trimming).
import { lobbyTexts } from './texts';

export const matchTexts = {
  // Challenges, acceptance and the key ({name} a player name, {game} a game value).
  challenged: (name: string, game: string, card = false) =>
    card ? `You have challenged ${name} in ${game} with a player card.` : `You have challenged ${name} in ${game}.`,
  revoked: (name: string) => `You revoked your challenge with ${name}.`,
  challengedYou: (name: string, game: string, card = false) =>
    card ? `${name} challenged you in ${game} with a player card.` : `${name} challenged you in ${game}.`,
  youRejected: (name: string) => `You rejected ${name}'s challenge.`,
  youAccepted: (name: string) => `You accepted ${name}'s challenge.`,
  waitingForFrameDelay: (name: string) => `Waiting for ${name} to select frame delay...`,
  theyRevoked: (name: string) => `${name} cancelled their challenge.`,
  theyAccepted: (name: string) => `${name} accepted your challenge.`,
  theyRejected: (name: string) => `${name} rejected your challenge.`,
  theyCancelled: (name: string) => `${name} cancelled the challenge.`,
  theyDisconnected: (name: string) => `${name} disconnected; challenge cancelled.`,
  declinedAcceptance: (name: string) => `Declined ${name}'s acceptance: a match is being set up.`,
  challengeCancelled: 'Challenge cancelled.',
  noSessionKey: 'No relay session key; challenge aborted.',
  opponentName: 'Opponent',
  recordFailedLog: 'Match record failed; playing without a record.',
  recordFailedToast: 'Failed to write the match record.',

  // The frame-delay dialog.
  frameDelayTitle: 'Select Frame Delay',
  frameDelayCancel: 'Cancel',
  frameDelayStart: 'Start',

  // The opponent-left watchdog and the game's end.
  // The reasons come from the lobby client, which hands them to the check.
  opponentLeftGame: lobbyTexts.opponentLeftGame,
  opponentDisconnected: lobbyTexts.opponentDisconnected,
  closingEmulator: (reason: string) => `${reason} Closing emulator.`,
  terminateOutcome: (outcome: string) => `terminate_emulator: ${outcome}`,
  gameClosed: (game: string) => `game closed: ${game}`,
  closeEmulatorFailed: 'Failed to close the emulator.',
};
