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

/** The longest delay a page timer keeps; a longer one fires at once. */
export const MAX_TIMER_MS = 2_147_483_647;

/**
 * The grace period of a setting's text: a decimal integer read from the start
 * (white space and a sign may lead; reading stops at the first non-digit), so
 * "1500ms" gives 1500 and "2.9" gives 2. Absent, empty, no leading digit or
 * negative: 5000. At most MAX_TIMER_MS.
 */
export function graceMsFromText(text: string | null | undefined): number {
  const m = /^\s*([+-]?)(\d+)/.exec(text ?? '');
  if (!m) return DEFAULT_OPPONENT_LEFT_GRACE_MS;
  const n = Number(m[2]);
  if (m[1] === '-' && n !== 0) return DEFAULT_OPPONENT_LEFT_GRACE_MS;
  return Math.min(n, MAX_TIMER_MS);
}

/** The setting `opponent_left_grace_ms` read now, as graceMsFromText reads it. */
export function opponentLeftGraceMs(): number {
  return graceMsFromText(localStorage.getItem(SettingsKey.opponentLeftGraceMs));
}
