// Every settings key the page reads or writes. Values are text in local
// storage (mirrored into settings.json): yes/no as "true"/"false", lists as
// JSON text, numbers as decimal text. Each reader applies its own default.
export const SettingsKey = {
  uuid: 'uuid',
  loginMethod: 'login_method',
  playerName: 'player_name',
  gravatarPlayerName: 'gravatar_player_name',
  email: 'email',
  emailSha: 'email_sha',
  avatar: 'avatar',
  did: 'did',
  identifier: 'identifier',
  service: 'service',
  atprotoSessionConfig: 'atproto_session_config',
  atprotoSessionLegacy: 'atproto_session',
  games: 'games',
  server: 'server',
  port: 'port',
  enableReplayUpload: 'enable_replay_upload',
  enableBtnTxt: 'enable_btn_txt',
  forceRelay: 'force_relay',
  flycastRomDirs: 'flycastRomDirs',
  supermodelRomDirs: 'supermodelRomDirs',
  latestFlycastReplay: 'latest_flycast_replay',
  latestSupermodelReplay: 'latest_supermodel_replay',
  opponentLeftGraceMs: 'opponent_left_grace_ms',
  gameName: 'game_name',
} as const;

export type SettingsKeyName = (typeof SettingsKey)[keyof typeof SettingsKey];

/** The stored text, or "" when absent. */
export function readSetting(key: SettingsKeyName): string {
  return localStorage.getItem(key) ?? '';
}

/** Only the exact text "true" counts. */
export function settingIsTrue(key: SettingsKeyName): boolean {
  return localStorage.getItem(key) === 'true';
}

export const DEFAULT_OPPONENT_LEFT_GRACE_MS = 5000;

/** Leading decimal digits as a base-10 integer; 5000 when absent, without leading digits, or negative. */
export function opponentLeftGraceMs(): number {
  const m = /^\d+/.exec(localStorage.getItem(SettingsKey.opponentLeftGraceMs) ?? '');
  return m ? parseInt(m[0], 10) : DEFAULT_OPPONENT_LEFT_GRACE_MS;
}
