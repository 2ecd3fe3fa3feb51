// Every text the relay session shows or logs: log-panel lines, toasts and
// console notes, written once here for the code and the tests. Texts the
// relay sent are inserted exactly as received (no trimming).

export const relayTexts = {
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
};
