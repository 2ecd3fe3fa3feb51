// The settings screen's form: its fields and initial values, how the form is
// loaded from and written to the settings keys (the ATProto credentials
// through the identity module, the app password only into the OS credential
// store), Save, the closest relay, and the screen's mount sequence.
// Every step awaits the previous one; the player may type meanwhile.
import type { AtprotoCredentials } from '$lib/atproto/session';
import { hosts } from '$lib/config/hosts';
import { hostingProviderPresets, withSecureScheme } from '$lib/config/providers';
import { normaliseStoredGames } from '$lib/roms/games';
import { SettingsKey } from '$lib/frame/settingsKeys';
import { errorMessage } from '$lib/frame/errors';
import type { GameOptions, GameOptionsDeps, GameScreenState, ScreenToasts } from './gameOptions';
import { settingsTexts as texts } from './settingsTexts';

export type LoginMethod = 'gravatar' | 'atmosphere';

/** The form as the screen shows it. The app password lives here, in memory only. */
export interface SettingsForm {
  loginMethod: LoginMethod;
  gravatarName: string;
  email: string;
  playerName: string;
  avatar: string;
  did: string;
  identifier: string;
  appPassword: string;
  service: string;
  providerSelection: string[];
  relayServer: string;
  relaySelection: string[];
  port: string;
  replayUpload: boolean;
  buttonText: boolean;
  forceRelay: boolean;
}

export const DEFAULT_PORT = '6000';

function loginMethodOf(text: string | null): LoginMethod {
  return text === 'atmosphere' ? 'atmosphere' : 'gravatar';
}

/** The form when the screen is created: only the login method is read from the settings. */
export function initialForm(storage: { get(key: string): string | null }): SettingsForm {
  return {
    loginMethod: loginMethodOf(storage.get(SettingsKey.loginMethod)),
    gravatarName: '',
    email: '',
    playerName: '',
    avatar: '',
    did: '',
    identifier: '',
    appPassword: '',
    service: '',
    providerSelection: [],
    relayServer: '',
    relaySelection: [],
    port: DEFAULT_PORT,
    replayUpload: true,
    buttonText: true,
    forceRelay: false,
  };
}

/**
 * The local port as it may be stored: trimmed, empty gives 6000; else only
 * decimal digits with a value 1-65535. null: refused. The text reaches a
 * socket bind and an emulator command line.
 */
export function checkedPort(text: string): string | null {
  const t = String(text ?? '').trim();
  if (t === '') return DEFAULT_PORT;
  if (!/^\d{1,5}$/.test(t)) return null;
  const n = Number(t);
  return n >= 1 && n <= 65535 ? String(n) : null;
}

/** The host stored under the numerically smallest round-trip time. */
export function closestRelayHost(answer: unknown): string {
  const table = JSON.parse(String(answer)) as Record<string, unknown>;
  let best: { ms: number; host: string } | null = null;
  for (const [key, host] of Object.entries(table ?? {})) {
    const ms = Number(key);
    if (!Number.isFinite(ms) || typeof host !== 'string' || host === '') continue;
    if (best === null || ms < best.ms) best = { ms, host };
  }
  if (best === null) throw new Error(texts.noRelayResponded);
  return best.host;
}

const [blueskyPreset, blackskyPreset, euroskyPreset] = hostingProviderPresets;

function firstProvider(selection: readonly string[]): string {
  return selection.length > 0 ? withSecureScheme(String(selection[0])) : '';
}

/** The image of the Atmosphere login tab for the provider chosen. */
export function providerImage(selection: readonly string[], service: string): string {
  const first = firstProvider(selection);
  if (first === blackskyPreset.value) return '/blacksky.svg';
  if (first === euroskyPreset.value) return '/eurosky.png';
  if (service !== blueskyPreset.value || selection.length === 0) return '/at.svg';
  return '/bluesky.svg';
}

/** The provider's web page for making app passwords. */
export function appPasswordUrl(selection: readonly string[]): string {
  const host = firstProvider(selection) === blackskyPreset.value ? hosts.blackskyWeb : hosts.blueskyWeb;
  return `https://${host}/settings/app-passwords`;
}

export const hostRelaysUrl = (): string => `https://${hosts.publicWeb}/host-relays.html`;
export const gravatarInfoUrl = (): string => `https://${hosts.gravatarWeb}`;

export interface AtprotoSettingsOps {
  loadSavedCredentials(): Promise<AtprotoCredentials>;
  saveAtprotoSettings(credentials: AtprotoCredentials): Promise<void>;
}

export interface SettingsFormDeps extends GameOptionsDeps {
  flushSettings(): Promise<void>;
  atproto: AtprotoSettingsOps;
  loadAppVersion(): Promise<void>;
  openUrl(url: string): Promise<void>;
}

/** A loading toast replaced in place by the outcome of `work`; answers whether it succeeded. */
export async function promiseToast(
  toast: ScreenToasts,
  work: () => Promise<unknown>,
  loading: string,
  success: string,
  failure: (e: unknown) => string,
): Promise<boolean> {
  const id = toast.loading(loading);
  try {
    await work();
    toast.success(success, { id });
    return true;
  } catch (e) {
    toast.error(failure(e), { id });
    return false;
  }
}

/** The form's operations as the screen's buttons and Log On use them. */
export interface SettingsFormOps {
  /** Writes the form into the settings (the ATProto credentials through the identity) and flushes them. */
  writeFormSettings(): Promise<void>;
  /** The "Save" button. A press while a save runs is ignored. */
  saveSettings(): Promise<void>;
  /** Save's failure text, by the rule of errorMessage. */
  saveFailureText(e: unknown): string;
  /** The port field checked and shown normalised; false (after the error toast) when refused. */
  acceptPort(): boolean;
  /** The closest relay, into the form and the settings; a failure passes to the caller. */
  setClosestRelay(): Promise<void>;
  /** The "Set Closest Relay" button. */
  setClosestRelayButton(): Promise<boolean>;
  /** The "Host Your Own Relay" button; a failure to open is not reported. */
  hostYourOwnRelay(): Promise<void>;
  /** Once per showing of the screen; a failing step ends it without a notice. */
  mount(): Promise<void>;
}

export function createSettingsForm(
  deps: SettingsFormDeps,
  form: SettingsForm,
  screen: GameScreenState,
  games: GameOptions,
): SettingsFormOps {
  const get = (key: string) => deps.storage.get(key);
  const set = (key: string, value: string) => deps.storage.set(key, value);

  function credentials(): AtprotoCredentials {
    return { did: form.did, identifier: form.identifier, appPassword: form.appPassword, service: form.service };
  }

  function saveFailureText(e: unknown): string {
    return errorMessage(e, form.loginMethod === 'atmosphere' ? texts.saveFailedKeyring : texts.saveFailed);
  }

  async function loadFormSettings(): Promise<void> {
    const saved = await deps.atproto.loadSavedCredentials();
    form.playerName = get(SettingsKey.playerName) ?? '';
    form.email = get(SettingsKey.email) ?? '';
    form.gravatarName = get(SettingsKey.gravatarPlayerName) ?? '';
    form.did = saved.did;
    form.identifier = saved.identifier;
    form.appPassword = saved.appPassword;
    form.service = saved.service;
    form.loginMethod = loginMethodOf(get(SettingsKey.loginMethod));
    form.avatar = get(SettingsKey.avatar) ?? '';
    // While a ROM folder cannot be listed, its games stay chosen.
    screen.selectedGames =
      normaliseStoredGames(get(SettingsKey.games) ?? '', deps.roms.all(), screen.unlistableDirs) ?? [];
    form.relayServer = get(SettingsKey.server) ?? '';
    if (form.relayServer !== '') form.relaySelection = [form.relayServer];
    if (form.service !== '') form.providerSelection = [form.service];
    const port = get(SettingsKey.port) ?? '';
    form.port = port === '' ? DEFAULT_PORT : port;
    form.replayUpload = (get(SettingsKey.enableReplayUpload) ?? 'true') === 'true';
    form.buttonText = (get(SettingsKey.enableBtnTxt) ?? 'true') === 'true';
    form.forceRelay = (get(SettingsKey.forceRelay) ?? 'false') === 'true';
  }

  async function writeFormSettings(): Promise<void> {
    // Checked here, at the write: the field may have been edited since an
    // earlier check (during Log On's downloads, or the keyring wait below).
    const port = checkedPort(form.port);
    if (port === null) throw new Error(texts.portInvalid);
    set(SettingsKey.email, form.email);
    set(SettingsKey.server, form.relayServer);
    set(SettingsKey.playerName, form.playerName);
    set(SettingsKey.loginMethod, form.loginMethod);
    set(SettingsKey.gravatarPlayerName, form.gravatarName);
    if (form.loginMethod === 'atmosphere') await deps.atproto.saveAtprotoSettings(credentials());
    set(SettingsKey.avatar, form.avatar);
    set(SettingsKey.games, JSON.stringify(screen.selectedGames));
    set(SettingsKey.port, port);
    set(SettingsKey.enableReplayUpload, String(form.replayUpload));
    set(SettingsKey.enableBtnTxt, String(form.buttonText));
    set(SettingsKey.forceRelay, String(form.forceRelay));
    await deps.flushSettings();
  }

  function acceptPort(): boolean {
    const port = checkedPort(form.port);
    if (port === null) {
      deps.toast.error(texts.portInvalid);
      return false;
    }
    form.port = port;
    return true;
  }

  let saving = false;
  async function saveSettings(): Promise<void> {
    if (saving) return;
    saving = true;
    try {
      if (!acceptPort()) return;
      await promiseToast(deps.toast, writeFormSettings, texts.saving, texts.saved, saveFailureText);
    } finally {
      saving = false;
    }
  }

  async function findClosestRelay(): Promise<string> {
    return closestRelayHost(await deps.invoke<string>('ping_relays'));
  }

  async function setClosestRelay(): Promise<void> {
    const host = await findClosestRelay();
    form.relayServer = host;
    form.relaySelection = [host];
    set(SettingsKey.server, host);
  }

  function setClosestRelayButton(): Promise<boolean> {
    return promiseToast(
      deps.toast,
      setClosestRelay,
      texts.findingRelay,
      texts.relayAssigned,
      () => texts.relayNotAssigned,
    );
  }

  function hostYourOwnRelay(): Promise<void> {
    return deps.openUrl(hostRelaysUrl()).catch(() => {});
  }

  async function mount(): Promise<void> {
    try {
      await deps.loadAppVersion();
      if ((await deps.invoke<string>('get_platform')) === 'windows') {
        if ((await deps.invoke<boolean>('verify_windows_firewall_rules')) === false) {
          await deps.invoke('apply_windows_firewall_rules');
        }
      }
      await games.loadGameOptions();
      await loadFormSettings();
    } catch (e) {
      deps.console.error(texts.mountStopped, e);
    }
  }

  return {
    writeFormSettings,
    saveSettings,
    saveFailureText,
    acceptPort,
    setClosestRelay,
    setClosestRelayButton,
    hostYourOwnRelay,
    mount,
  };
}
