// The player's ATProto identity ("Atmosphere"): the saved credentials, Log On,
// one logged-in agent per page, and the client's session kept in the OS
// credential store so that a later start resumes it without a new login.
//
// Secrets: the app password and the session's tokens go only to the
// credential store (the three app-password commands) and to the hosting
// provider; never into the settings, a log line or a console line.
//
// The client talks to the provider with the web view's own fetch: the page's
// http service refuses ATProto hosts on purpose.
import type { AtpAgent, AtpPersistSessionHandler, AtpSessionData } from '@atproto/api';
import { invoke as bridgeInvoke } from '$lib/bridge';
import { hosts } from '$lib/config/hosts';
import { SettingsKey } from '$lib/frame/settingsKeys';
import { flushSettings } from '$lib/frame/settingsMirror';
import { endpointAllowed, guardedFetch, normalizeServiceUrl, parseSession } from './endpoints';
import { atprotoTexts as texts } from './texts';

export { normalizeServiceUrl };

export interface AtprotoCredentials {
  did: string;
  identifier: string; // the handle as typed
  appPassword: string;
  service: string; // the hosting provider's URL
}

export interface AtprotoIdentity {
  did: string;
  handle: string;
  displayName: string;
  avatar: string; // an image URL, or empty
}

/** The agent callers get: the account's `did` and the repository calls. */
export type AtprotoAgent = AtpAgent;

export interface AgentOptions {
  service: string;
  persistSession: AtpPersistSessionHandler;
  fetch: typeof globalThis.fetch;
}
/** May answer later: the page loads the ATProto client only when an account first needs it. */
export type CreateAgent = (options: AgentOptions) => AtprotoAgent | Promise<AtprotoAgent>;

/** The settings as this code uses them: text values, absent as null. */
export interface SettingsAccess {
  get(key: string): string | null;
  set(key: string, value: string): void;
  remove(key: string): void;
  /** Writes every setting into the store file now. */
  flush(): Promise<void>;
}

export interface AtprotoDeps {
  invoke: (name: string, args: Record<string, unknown>) => Promise<unknown>;
  createAgent: CreateAgent;
  fetch: typeof globalThis.fetch;
  settings: SettingsAccess;
  logInfo: (text: string) => void;
  console: Pick<Console, 'error'>;
  defaultProvider: string;
}

const localSettings: SettingsAccess = {
  get: (key) => localStorage.getItem(key),
  set: (key, value) => localStorage.setItem(key, value),
  remove: (key) => localStorage.removeItem(key),
  flush: () => flushSettings(),
};

const defaultDeps: Omit<AtprotoDeps, 'logInfo'> = {
  invoke: (name, args) => bridgeInvoke(name, args),
  // The client and its lexicons are most of the page's script: a Gravatar
  // player, and every first screen, is drawn without them.
  createAgent: async ({ service, persistSession, fetch }) =>
    new (await import('@atproto/api')).AtpAgent({ service, persistSession, fetch }),
  // Looked up at call time, and called unbound as the window's own function.
  fetch: (input, init) => globalThis.fetch(input, init),
  settings: localSettings,
  console: { error: (...args: unknown[]) => console.error(...args) },
  defaultProvider: hosts.atprotoDefaultProvider,
};

/** The identity as the page uses it: the settings screen's three calls and the match flow's agent. */
export interface AtprotoIdentityService {
  /** The saved handle, provider and DID, and the app password from the credential store. */
  loadSavedCredentials(): Promise<AtprotoCredentials>;
  /** Save: the credentials into the settings, the app password into the credential store. */
  saveAtprotoSettings(credentials: AtprotoCredentials): Promise<void>;
  /** Log On: the agent for these credentials, and the account's profile. */
  atprotoLogIn(credentials: AtprotoCredentials): Promise<AtprotoIdentity>;
  /** The agent of the saved credentials, logged in once per page. */
  authenticate(): Promise<AtprotoAgent>;
}

/** `logInfo` is the page log's. */
export function createAtprotoIdentity(
  overrides: Partial<AtprotoDeps> & Pick<AtprotoDeps, 'logInfo'>,
): AtprotoIdentityService {
  const deps: AtprotoDeps = { ...defaultDeps, ...overrides };
  const { settings } = deps;
  const normalize = (text: string) => normalizeServiceUrl(text, deps.defaultProvider);

  const sessionKey = (c: AtprotoCredentials) => `${normalize(c.service)}|${c.identifier.trim()}`;
  const fingerprint = (c: AtprotoCredentials) => `${sessionKey(c)}|${c.appPassword}`;
  const sessionIdentifier = (identifier: string) => `${identifier.trim()}|session`;

  /**
   * The normalised provider URL, or the refusal: a `|` would break the
   * stored session key apart; plain http only to loopback.
   */
  function providerUrl(service: string): string {
    const url = normalize(service);
    if (url.includes('|')) throw new Error(texts.providerInvalid);
    const parsed = new URL(url); // a text that is no URL fails with the parser's message
    if (!endpointAllowed(parsed)) throw new Error(texts.httpsRequired);
    return url;
  }

  const atprotoCredentialStore = {
    async getAppPassword(identifier: string, service: string): Promise<string> {
      const value = await deps.invoke('get_atproto_app_password', { identifier, service: normalize(service) });
      return typeof value === 'string' ? value : '';
    },
    async setAppPassword(identifier: string, service: string, password: string): Promise<void> {
      await deps.invoke('set_atproto_app_password', { identifier, service: normalize(service), password });
    },
    // Serves the session entry only: the page never removes an app password.
    async clearAppPassword(identifier: string, service: string): Promise<void> {
      await deps.invoke('clear_atproto_app_password', { identifier, service: normalize(service) });
    },
  };
  const store = atprotoCredentialStore;

  // The agent cache: one agent with its key and fingerprint, one login in flight.
  let cached: { agent: AtprotoAgent; key: string; fingerprint: string } | null = null;
  let inFlight: { key: string; promise: Promise<AtprotoAgent> } | null = null;
  // Raised by dropSession: a login or agent of an earlier generation neither
  // enters the cache nor writes the persisted session any more.
  let generation = 0;

  // Session-entry writes, one after the other in the order they were asked for:
  // the backend answers in order, so the last event's write is the one that stays.
  let writes: Promise<void> = Promise.resolve();
  function queue(task: () => Promise<void>): Promise<void> {
    const next = writes.then(task);
    writes = next.catch(() => {});
    return next;
  }

  function clearStoredSession(identifier: string, service: string): Promise<void> {
    return queue(async () => {
      try {
        await store.clearAppPassword(sessionIdentifier(identifier), service);
      } catch (e) {
        deps.console.error(texts.sessionClearFailed, e);
      }
      settings.remove(SettingsKey.atprotoSessionConfig);
    });
  }

  /** The client's session-change handler for these credentials. */
  function persistSession(credentials: AtprotoCredentials, gen = generation): AtpPersistSessionHandler {
    const key = sessionKey(credentials);
    const service = normalize(credentials.service);
    const identifier = credentials.identifier;
    return (_event, session) => {
      if (gen !== generation) return;
      // Taken now: the client changes its record in place later on.
      const text = session ? JSON.stringify(session) : null;
      if (text === null) return clearStoredSession(identifier, service);
      return queue(async () => {
        try {
          await store.setAppPassword(sessionIdentifier(identifier), service, text);
          settings.set(SettingsKey.atprotoSessionConfig, key);
        } catch (e) {
          // e.g. a text over the store's size limit: the session in memory stays valid
          deps.console.error(texts.sessionWriteFailed, e);
        }
      });
    };
  }

  async function loadPersistedSession(credentials: AtprotoCredentials): Promise<AtpSessionData | null> {
    const key = sessionKey(credentials);
    const service = normalize(credentials.service);
    const legacy = settings.get(SettingsKey.atprotoSessionLegacy);
    if (legacy !== null) {
      // Earlier versions kept the session in the settings: moved once into
      // the credential store, and gone from the settings file at once.
      const parsed = parseSession(legacy);
      let moved: AtpSessionData | null = null;
      if (parsed === null) {
        settings.remove(SettingsKey.atprotoSessionConfig);
      } else if (settings.get(SettingsKey.atprotoSessionConfig) === key) {
        await queue(async () => {
          try {
            await store.setAppPassword(sessionIdentifier(credentials.identifier), service, legacy);
          } catch (e) {
            deps.console.error(texts.sessionWriteFailed, e);
          }
        });
        moved = parsed;
      }
      settings.remove(SettingsKey.atprotoSessionLegacy);
      try {
        await settings.flush();
      } catch (e) {
        deps.console.error(texts.legacyFlushFailed, e);
      }
      if (moved) return moved;
    }
    if (settings.get(SettingsKey.atprotoSessionConfig) !== key) return null;
    let text: string;
    try {
      text = await store.getAppPassword(sessionIdentifier(credentials.identifier), service);
    } catch (e) {
      deps.console.error(texts.sessionReadFailed, e);
      return null;
    }
    if (text === '') return null;
    const session = parseSession(text);
    if (session === null) await clearStoredSession(credentials.identifier, service);
    return session;
  }

  async function dropSession(): Promise<void> {
    cached = null;
    inFlight = null;
    generation += 1;
    const config = settings.get(SettingsKey.atprotoSessionConfig);
    if (config === null) return;
    // The provider address holds no `|` (refused at save and Log On), so the
    // first one ends it.
    const bar = config.indexOf('|');
    if (bar < 0) {
      settings.remove(SettingsKey.atprotoSessionConfig);
      return;
    }
    await clearStoredSession(config.slice(bar + 1), config.slice(0, bar));
  }

  async function loadSavedCredentials(): Promise<AtprotoCredentials> {
    const identifier = settings.get(SettingsKey.identifier) ?? '';
    const service = normalize(settings.get(SettingsKey.service) ?? '');
    let appPassword = '';
    try {
      appPassword = await store.getAppPassword(identifier, service);
    } catch (e) {
      deps.console.error(texts.keyringReadFailed, e);
    }
    const did = settings.get(SettingsKey.did) ?? '';
    return { did, identifier, appPassword, service };
  }

  /** An empty app password never removes a stored one. */
  async function storeAppPassword(credentials: AtprotoCredentials): Promise<void> {
    if (credentials.appPassword === '') return;
    await store.setAppPassword(credentials.identifier, normalize(credentials.service), credentials.appPassword);
  }

  async function logIn(
    credentials: AtprotoCredentials,
    service: string,
    key: string,
    gen: number,
  ): Promise<AtprotoAgent> {
    const agent = await deps.createAgent({
      service,
      persistSession: persistSession(credentials, gen),
      fetch: guardedFetch(deps.fetch),
    });
    const stored = await loadPersistedSession(credentials);
    if (stored) {
      try {
        await agent.resumeSession(stored);
      } catch {
        // not reported: a login with the app password follows
        if (!agent.hasSession) await clearStoredSession(credentials.identifier, service);
      }
    }
    if (!agent.hasSession) {
      if (credentials.identifier.trim() === '') throw new Error(texts.identifierRequired);
      if (credentials.appPassword === '') throw new Error(texts.appPasswordRequired);
      await agent.login({ identifier: credentials.identifier, password: credentials.appPassword });
    }
    // The DID document may move the session to another endpoint; the tokens go there.
    const pds = agent.pdsUrl;
    if (pds && !endpointAllowed(pds)) {
      await clearStoredSession(credentials.identifier, service);
      throw new Error(texts.httpsRequired);
    }
    const did = agent.did;
    if (!did) throw new Error(texts.noDid);
    if (gen === generation) cached = { agent, key, fingerprint: fingerprint(credentials) };
    deps.logInfo(texts.authenticated(did));
    return agent;
  }

  async function agentForCredentials(credentials: AtprotoCredentials): Promise<AtprotoAgent> {
    const service = providerUrl(credentials.service);
    const key = sessionKey(credentials);
    if (cached && cached.key === key && cached.agent.did) return cached.agent;
    if (inFlight && inFlight.key === key) return inFlight.promise;
    const mark = { key, promise: logIn(credentials, service, key, generation) };
    inFlight = mark;
    try {
      return await mark.promise;
    } finally {
      if (inFlight === mark) inFlight = null;
    }
  }

  async function saveAtprotoSettings(credentials: AtprotoCredentials): Promise<void> {
    const service = providerUrl(credentials.service);
    const saved = await loadSavedCredentials();
    const fp = fingerprint(credentials);
    // After a Log On the cached agent was made with exactly these credentials:
    // its session survives the save that follows.
    if (fp !== fingerprint(saved) && fp !== cached?.fingerprint) await dropSession();
    settings.set(SettingsKey.did, credentials.did);
    settings.set(SettingsKey.identifier, credentials.identifier);
    await storeAppPassword(credentials);
    settings.set(SettingsKey.service, service);
  }

  async function atprotoLogIn(credentials: AtprotoCredentials): Promise<AtprotoIdentity> {
    providerUrl(credentials.service);
    const saved = await loadSavedCredentials();
    if (fingerprint(credentials) !== fingerprint(saved)) await dropSession();
    const agent = await agentForCredentials({ ...credentials, did: '' });
    await storeAppPassword(credentials);
    const did = agent.did as string;
    const profile = await agent.getProfile({ actor: did });
    return {
      did,
      handle: profile.data.handle || credentials.identifier,
      displayName: profile.data.displayName ?? '',
      avatar: profile.data.avatar ?? '',
    };
  }

  async function authenticate(): Promise<AtprotoAgent> {
    return agentForCredentials(await loadSavedCredentials());
  }

  return { loadSavedCredentials, saveAtprotoSettings, atprotoLogIn, authenticate };
}
