// Texts of the settings and onboarding screen, its Log On sequence and its
// game downloads: labels, tooltips, notices and console lines.
export const settingsTexts = {
  // outer tabs and their (hidden) card titles
  onboardingTab: 'Onboarding',
  emulatorTab: 'Emulator',
  networkTab: 'Settings',
  onboardingTitle: 'Onboarding',
  emulatorTitle: 'Emulator',
  networkTitle: 'Network',

  // Onboarding tab
  gravatar: 'Gravatar',
  atmosphere: 'Atmosphere',
  playerInformation: 'Player Information',
  playerName: 'Player Name',
  playerNameInfo: 'Enter your nickname. No sign up required.',
  gravatarEmail: 'Gravatar Email',
  gravatarInfo: ['An optional avatar provided by Gravatar.', 'Your email is not transmitted to any third parties.'],
  hostingProvider: 'Hosting provider',
  account: 'Account',
  handle: 'Handle',
  appPassword: 'App Password',
  getAppPassword: 'Get App Password',
  games: 'Games',
  scanningRoms: 'Scanning ROM directories...',
  logOn: 'Log On',

  // Settings tab
  relayServer: 'Relay Server',
  setClosestRelay: 'Set Closest Relay',
  hostOwnRelay: 'Host Your Own Relay',
  localPort: 'Local Port',
  enableReplayUpload: 'Enable Replay Upload (Atmosphere Users)',
  enableButtonText: 'Enable Lobby Button Text',
  forceRelay: 'Force Relay Connection',
  save: 'Save',

  // Emulator tab
  launchSupermodel: 'Launch Supermodel Mirel',
  launchFlycast7: 'Launch Flycast Mirel 7',
  launchFlycast6: 'Launch Flycast Mirel 6',
  openEmulatorsDirectory: 'Open Emulators Directory',
  flycastRomDirectory: 'Flycast Mirel ROM Directory',
  supermodelRomDirectory: 'Supermodel Mirel ROM Directory',
  setFlycastRomDirectory: 'Set Flycast Mirel ROM Directory',
  setSupermodelRomDirectory: 'Set Supermodel Mirel ROM Directory',
  open: 'Open',

  // Save
  saving: 'Saving settings...',
  saved: 'Settings saved.',
  saveFailed: 'Unable to save settings.',
  saveFailedKeyring: 'Unable to save settings. Desktop keyring access is required to save credentials.',
  portInvalid: 'Local Port must be a number from 1 to 65535.',

  // closest relay
  findingRelay: 'Finding closest relay server...',
  relayAssigned: 'Relay server assigned.',
  relayNotAssigned: 'Could not assign closest relay server. Please select one in the Network menu.',
  noRelayResponded: 'No relay responded',

  // Log On
  playerNameBlank: 'Player name can not be blank.',
  gameSelectionRequired: 'Game selection required.',
  identifierRequired: 'Identifier is required for Atmosphere login.',
  appPasswordRequired: 'App Password is required for Atmosphere login.',
  atmosphereFailed: 'Failed to authenticate with Atmosphere.',
  lobbyStartFailed: 'Unable to connect to lobby server. Please try again later.',
  emailShaPrefix: 'mirel-lobby-',

  // game downloads
  downloading: (label: string) => `Downloading ${label}...`,
  downloadProgress: (game: string, file: string, pct: number | null) =>
    pct === null ? `${game}: ${file}` : `${game}: ${file} ${pct}%`,
  downloaded: (label: string) => `${label} downloaded`,
  downloadFailed: (label: string) => `${label} failed`,
  downloadFailedConsole: 'Download failed:',
  downloadedNotFound: 'Downloaded ROMs not found on disk. Check your ROMs directory.',

  // console lines of the mount sequence
  mountStopped: 'settings screen: start-up stopped:',
  logOnStopped: 'Log On stopped:',
} as const;
