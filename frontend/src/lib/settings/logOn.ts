// The "Log On" button: checks the form, brings the chosen games onto the disk,
// makes sure a relay is set, logs on to ATProto for that method, saves the
// settings, makes a new player id and `email_sha`, and starts the lobby.
// Each step awaits the previous one and reads the form when it gets there;
// a press while a sequence runs is ignored.
import { sha256 } from '@noble/hashes/sha2.js';
import { bytesToHex, utf8ToBytes } from '@noble/hashes/utils.js';
import type { AtprotoCredentials, AtprotoIdentity } from '$lib/atproto/session';
import { fillGameHashes, normaliseGames } from '$lib/roms/games';
import type { GameEntry, RomEntry } from '$lib/roms/types';
import { SettingsKey } from '$lib/frame/settingsKeys';
import { errorMessage } from '$lib/frame/errors';
import { createGameOptions, initialGameScreen, type GameOptions, type GameScreenState } from './gameOptions';
import {
  createSettingsForm,
  initialForm,
  type AtprotoSettingsOps,
  type SettingsForm,
  type SettingsFormDeps,
  type SettingsFormOps,
} from './settingsForm';
import { settingsTexts as texts } from './settingsTexts';

export interface SettingsScreenDeps extends SettingsFormDeps {
  atproto: AtprotoSettingsOps & { atprotoLogIn(credentials: AtprotoCredentials): Promise<AtprotoIdentity> };
  uuidV7(): string;
  startLobby(): Promise<void>;
}

export function sha256Hex(text: string): string {
  return bytesToHex(sha256(utf8ToBytes(text)));
}

/**
 * `email_sha` of a Log On: empty for Atmosphere; else the digest of the
 * e-mail trimmed and lower-cased (the avatar service's own rule), or, with no
 * e-mail, of "mirel-lobby-" and the new player id.
 */
export function emailSha(method: SettingsForm['loginMethod'], email: string, uuid: string): string {
  if (method === 'atmosphere') return '';
  const normalised = email.trim().toLowerCase();
  return sha256Hex(normalised !== '' ? normalised : `${texts.emailShaPrefix}${uuid}`);
}

/** The player name after an ATProto log-in: the profile's, else the loaded one, else the handle before its "@". */
export function atprotoPlayerName(displayName: string, loaded: string, identifier: string): string {
  if (displayName !== '') return displayName;
  if (loaded !== '') return loaded;
  const at = identifier.indexOf('@');
  return at < 0 ? identifier : identifier.slice(0, at);
}

/**
 * The chosen games as they are stored: on disk only, hashes filled, without
 * `present`. While a ROM folder cannot be listed its games are kept, as the
 * start-up and the form's load keep them.
 */
export function gamesForStoring(
  selected: readonly GameEntry[],
  allRoms: readonly RomEntry[],
  unlistableDirs: readonly string[] = [],
): GameEntry[] {
  const games = fillGameHashes(normaliseGames([...selected], allRoms, unlistableDirs), allRoms);
  return games.map(({ present: _present, ...rest }) => rest);
}

/** The settings screen's buttons; each reads and writes the form and screen state it was given. */
export interface SettingsScreenModel
  extends
    Pick<GameOptions, 'pickFlycastRomDirectory' | 'pickSupermodelRomDirectory'>,
    Pick<SettingsFormOps, 'saveSettings' | 'setClosestRelayButton' | 'hostYourOwnRelay' | 'mount'> {
  /** The "Log On" button. A press while a sequence runs is ignored. */
  logOn(): Promise<void>;
}

export function createSettingsScreen(
  deps: SettingsScreenDeps,
  form: SettingsForm = initialForm(deps.storage),
  screen: GameScreenState = initialGameScreen(),
): SettingsScreenModel {
  const games = createGameOptions(deps, screen);
  const settings = createSettingsForm(deps, form, screen, games);

  async function assignPlayerIdentity(): Promise<void> {
    const uuid = deps.uuidV7();
    deps.storage.set(SettingsKey.uuid, uuid);
    deps.storage.set(SettingsKey.emailSha, emailSha(form.loginMethod, form.email, uuid));
    await deps.flushSettings();
  }

  // The relay search of Log On: a failure is reported and Log On goes on.
  async function assignRelayIfUnset(): Promise<void> {
    if (form.relayServer !== '') return;
    const id = deps.toast.loading(texts.findingRelay);
    try {
      await settings.setClosestRelay();
      deps.toast.dismiss(id);
      deps.toast.success(texts.relayAssigned);
    } catch {
      deps.toast.dismiss(id);
      deps.toast.error(texts.relayNotAssigned);
    }
  }

  // false: stopped, after its notice.
  async function atprotoStep(): Promise<boolean> {
    if (form.identifier === '') {
      deps.toast.error(texts.identifierRequired);
      return false;
    }
    if (form.appPassword === '') {
      deps.toast.error(texts.appPasswordRequired);
      return false;
    }
    try {
      const who = await deps.atproto.atprotoLogIn({
        did: form.did,
        identifier: form.identifier,
        appPassword: form.appPassword,
        service: form.service,
      });
      form.did = who.did;
      form.playerName = atprotoPlayerName(who.displayName, form.playerName, form.identifier);
      form.avatar = who.avatar;
      return true;
    } catch (e) {
      deps.toast.error(errorMessage(e, texts.atmosphereFailed));
      return false;
    }
  }

  async function runLogOn(): Promise<void> {
    if (form.loginMethod === 'gravatar' && form.gravatarName === '') {
      deps.toast.error(texts.playerNameBlank);
      return;
    }
    if ((screen.flycastDirs.length === 0 && screen.supermodelDirs.length === 0) || screen.selectedGames.length === 0) {
      deps.toast.error(texts.gameSelectionRequired);
      return;
    }
    if (!settings.acceptPort()) return;

    const absent = screen.selectedGames.filter((g) => g.present === false);
    if (absent.length > 0 && !(await games.downloadMissingGames(absent))) return;

    screen.selectedGames = gamesForStoring(screen.selectedGames, deps.roms.all(), screen.unlistableDirs);

    await assignRelayIfUnset();

    if (form.loginMethod === 'atmosphere') {
      if (!(await atprotoStep())) return;
    } else {
      form.playerName = form.gravatarName;
      form.avatar = '';
    }

    try {
      await settings.writeFormSettings();
    } catch (e) {
      deps.toast.error(settings.saveFailureText(e));
      return;
    }
    try {
      await assignPlayerIdentity();
    } catch {
      deps.toast.error(texts.saveFailed);
      return;
    }
    try {
      await deps.startLobby();
    } catch {
      deps.toast.error(texts.lobbyStartFailed);
    }
  }

  let running = false;
  async function logOn(): Promise<void> {
    if (running) return;
    running = true;
    try {
      await runLogOn();
    } catch (e) {
      // A scan or download step that failed outright: Log On stops there.
      deps.console.error(texts.logOnStopped, e);
    } finally {
      running = false;
    }
  }

  return {
    pickFlycastRomDirectory: games.pickFlycastRomDirectory,
    pickSupermodelRomDirectory: games.pickSupermodelRomDirectory,
    saveSettings: settings.saveSettings,
    setClosestRelayButton: settings.setClosestRelayButton,
    hostYourOwnRelay: settings.hostYourOwnRelay,
    mount: settings.mount,
    logOn,
  };
}
