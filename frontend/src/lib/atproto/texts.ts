// Texts of the ATProto identity: failures shown to the player (through
// errorMessage), the log line, and the web view's console lines.
export const atprotoTexts = {
  identifierRequired: 'Atmosphere identifier is required.',
  appPasswordRequired: 'Atmosphere App Password is required to create a new session.',
  noDid: 'Atmosphere authentication did not return a DID.',
  httpsRequired: 'Atmosphere hosting provider must use https.',
  redirectRefused: 'Atmosphere hosting provider redirected the request; it was not sent on.',
  providerInvalid: 'Atmosphere hosting provider address is not valid.',
  authenticated: (did: string) => `atproto: authenticated as ${did}`,
  keyringReadFailed: 'keyring read failed; treating as no saved credential:',
  sessionReadFailed: 'atproto: reading the stored session failed; logging in again:',
  sessionWriteFailed: 'atproto: storing the session failed; the next start logs in again:',
  sessionClearFailed: 'atproto: removing the stored session failed:',
  legacyFlushFailed: 'atproto: saving the settings after moving the old session failed:',
} as const;
