// Every text the match flow shows or logs: log-panel lines, toasts and
// console notes, written once here for the code and the tests. Texts a peer
// or the relay sent are inserted exactly as received (no trimming).
import { lobbyTexts } from './texts';

export const matchTexts = {
  // Relay session: host registration and the host's wait.
  bindFailedLog: (port: string, error: string) => `Failed to bind game port ${port}: ${error}`,
  bindFailedToast: (port: string) => `Could not bind game port ${port}. Is the previous game still running?`,
  relayErrorLog: (text: string) => `Relay error: ${text}`,
  sessionRejectedToast: (text: string) => `Relay rejected the session: ${text}`,
  reregistrationFailed: 'Relay session re-registration failed.',
  waitingForOpponent: 'Waiting for opponent to join the relay session...',
  opponentTimeout: 'Opponent did not join within 120 s. Launching through relay tunnel.',
  forcedRelay: 'Direct connection disabled by setting. Launching through relay tunnel.',
  opponentJoined: 'Opponent joined. Attempting direct connection...',
  directEstablished: 'Direct connection established with opponent.',
  directFailed: 'Direct connection failed. Launching through relay tunnel.',
  waitCancelled: 'Cancelled waiting for opponent.',
  releaseFailed: (id: string, error: string) => `Failed to release ${id}: ${error}`,
  // Relay session: the guest's join.
  joinRejectedLog: (text: string) => `Relay rejected the join: ${text}`,
  joinRejectedToast: (text: string) => `Relay rejected the session join: ${text}`,
  // Appended to a relay refusal's log line when earlier ones were held back.
  refusalsHeld: (count: number) => ` (${count} more held back)`,
  attemptingDirect: 'Attempting direct connection to opponent...',
  joinNoAnswerLog: 'Relay did not answer the join.',
  joinNoAnswerToast: 'Could not join the relay session.',
  // Console note of a later relay reply.
  socketNote: (id: string, text: string) => `${id}: ${text}`,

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
