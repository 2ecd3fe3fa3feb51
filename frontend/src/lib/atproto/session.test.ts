// The ATProto identity against a provider in memory (the real client over an
// injected fetch), the credential commands on the fake bridge, and the real
// settings mirror over the fake store. Every settings write, store call, log
// call and console call is searched for the app passwords and the tokens.
import { AtpAgent } from '@atproto/api';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { installFakeBridge, type FakeBridge } from '$lib/testing/fakeBridge';
import { createFakeProvider, type FakeProvider } from '$lib/testing/fakeAtprotoProvider';
import { createMemoryKeyring, type MemoryKeyring } from '$lib/testing/memoryKeyring';
import { errorMessage } from '$lib/frame/errors';
import type { AgentOptions, AtprotoCredentials, AtprotoIdentityService } from './session';
import { atprotoTexts } from './texts';
import { createPageLog } from '$lib/frame/log.svelte';

const SERVICE = 'https://pds.example';
const DEFAULT_PROVIDER = 'https://default.example';
const ANN_PW = 'annn-pass-word-0001';
const ANN_PW2 = 'annn-pass-word-0002';
const BOB_PW = 'bobb-pass-word-0001';
const CREDENTIAL_COMMANDS = ['get_atproto_app_password', 'set_atproto_app_password', 'clear_atproto_app_password'];

let provider: FakeProvider;
let keyring: MemoryKeyring;
let bridges: FakeBridge[];
let consoleLines: unknown[][];
let agentsMade: AgentOptions[];

const ann = (over: Partial<AtprotoCredentials> = {}): AtprotoCredentials => ({
  did: '',
  identifier: 'ann.test',
  appPassword: ANN_PW,
  service: SERVICE,
  ...over,
});
const sessionEntry = (service = SERVICE, identifier = 'ann.test') =>
  keyring.entries.get(`${service}|${identifier}|session`);

// The credential store's fakes answer within microtasks: one task later every
// session-entry write asked for so far has been answered.
const writesAnswered = () => new Promise<void>((resolve) => setTimeout(resolve, 0));

/** The agent of Ann's credentials as the match flow gets it: saved, then authenticated. */
async function annAgent(identity: AtprotoIdentityService): Promise<AtpAgent> {
  await identity.saveAtprotoSettings(ann());
  return (await identity.authenticate()) as AtpAgent;
}

// One page start: a fresh bridge (store file seeded from `files`), mirror and module instance.
async function startPage(files: Record<string, Record<string, unknown>> = {}) {
  const bridge = installFakeBridge({ 'plugin:log|log': () => null });
  for (const [name, entries] of Object.entries(files)) bridge.store.files.set(name, new Map(Object.entries(entries)));
  keyring.installOn(bridge);
  bridges.push(bridge);
  vi.resetModules();
  const mirror = await import('$lib/frame/settingsMirror');
  await mirror.startSettingsMirror();
  const mod = await import('./session');
  const identity = mod.createAtprotoIdentity({
    logInfo: createPageLog().logInfo,
    fetch: provider.fetch,
    defaultProvider: DEFAULT_PROVIDER,
    createAgent: (options) => {
      agentsMade.push(options);
      return new AtpAgent(options);
    },
  });
  return { bridge, identity };
}

// A restart: local storage is gone; the store file holds what the mirror
// wrote (the store service saves its changes by itself).
async function restart(previous: FakeBridge) {
  localStorage.clear();
  restoreStorage();
  return startPage({ 'settings.json': settingsFile(previous) });
}

function restoreStorage() {
  const g = globalThis as any;
  if (g.__mirelStorageMethods) {
    Storage.prototype.setItem = g.__mirelStorageMethods.setItem;
    Storage.prototype.removeItem = g.__mirelStorageMethods.removeItem;
  }
}

function settingsFile(bridge: FakeBridge): Record<string, unknown> {
  return Object.fromEntries(bridge.store.files.get('settings.json') ?? new Map());
}

beforeEach(() => {
  localStorage.clear();
  provider = createFakeProvider([
    { handle: 'ann.test', appPasswords: [ANN_PW, ANN_PW2], displayName: 'Ann', avatar: 'https://cdn.example/ann.jpg' },
    { handle: 'bob.test', appPasswords: [BOB_PW] },
  ]);
  keyring = createMemoryKeyring();
  bridges = [];
  consoleLines = [];
  agentsMade = [];
  for (const level of ['error', 'warn', 'log', 'info', 'debug'] as const) {
    vi.spyOn(console, level).mockImplementation((...args: unknown[]) => void consoleLines.push(args));
  }
});

afterEach(() => {
  // Nothing secret outside the credential store: settings, store file, log, console.
  const secrets = [ANN_PW, ANN_PW2, BOB_PW, ...provider.issuedTokens];
  const records: string[] = [];
  for (const b of bridges) {
    for (const c of b.calls) if (!CREDENTIAL_COMMANDS.includes(c.name)) records.push(JSON.stringify(c));
    for (const [, file] of b.store.files) records.push(JSON.stringify([...file]));
  }
  for (let i = 0; i < localStorage.length; i++)
    records.push(`${localStorage.key(i)}=${localStorage.getItem(localStorage.key(i)!)}`);
  for (const line of consoleLines)
    records.push(line.map((a) => (a instanceof Error ? a.message : String(a))).join(' '));
  for (const secret of secrets) {
    expect(records.filter((r) => r.includes(secret))).toEqual([]);
  }
  restoreStorage();
  vi.restoreAllMocks();
  for (const b of bridges) b.uninstall();
});

describe('normalizeServiceUrl', () => {
  it.each([
    ['bsky.social', 'https://bsky.social'],
    ['  pds.example  ', 'https://pds.example'],
    ['', DEFAULT_PROVIDER],
    ['   ', DEFAULT_PROVIDER],
    ['HTTPS://PDS.Example', 'HTTPS://PDS.Example'],
    ['http://localhost:2583', 'http://localhost:2583'],
    ['Http://pds.example', 'Http://pds.example'],
  ])('%j -> %j, as the saved credentials read it back', async (text, expected) => {
    const { identity } = await startPage();
    localStorage.setItem('service', text);
    expect((await identity.loadSavedCredentials()).service).toBe(expected);
  });

  it('the page instance falls back to the build-configured provider', async () => {
    const { normalizeServiceUrl } = await import('./session');
    const { hosts } = await import('$lib/config/hosts');
    expect(normalizeServiceUrl(' ')).toBe(hosts.atprotoDefaultProvider);
    expect(hosts.atprotoDefaultProvider).toMatch(/^https:\/\//);
  });
});

describe('errorMessage', () => {
  it.each([
    ['an Error with a message', new Error('Invalid identifier or password'), 'Invalid identifier or password'],
    ["a command's rejection string", 'credential store locked', 'fallback'],
    ['an Error without a message', new Error(''), 'fallback'],
    ['a plain object with a message', { message: 'x' }, 'fallback'],
    ['undefined', undefined, 'fallback'],
  ])('%s', (_name, error, expected) => {
    expect(errorMessage(error, 'fallback')).toBe(expected);
  });
});

describe('hosting provider addresses', () => {
  it.each([
    ['http://example.com', atprotoTexts.httpsRequired],
    ['HTTP://example.com:80', atprotoTexts.httpsRequired],
    ['https://pds.example|x', atprotoTexts.providerInvalid],
    [
      'https://exa mple.com',
      (() => {
        try {
          new URL('https://exa mple.com');
        } catch (e) {
          return (e as Error).message;
        }
      })(),
    ],
  ])('%j is refused at Log On and at save before anything is sent or stored', async (service, message) => {
    const { bridge, identity } = await startPage();
    await expect(identity.atprotoLogIn(ann({ service }))).rejects.toThrow(message!);
    await expect(identity.saveAtprotoSettings(ann({ service }))).rejects.toThrow(message!);
    expect(provider.requests).toEqual([]);
    expect(bridge.calls.filter((c) => CREDENTIAL_COMMANDS.includes(c.name))).toEqual([]);
    expect(localStorage.length).toBe(0);
  });

  it.each(['http://localhost:1', 'http://127.0.0.5:1', 'http://[::1]:1', 'https://x'])(
    '%j is accepted',
    async (service) => {
      const { identity } = await startPage();
      await identity.saveAtprotoSettings(ann({ service }));
      expect(localStorage.getItem('service')).toBe(service);
      expect(keyring.entries.get(`${service}|ann.test`)).toBe(ANN_PW);
    },
  );

  it('a DID document that moves the session to plain http is refused and the session dropped', async () => {
    provider.pdsEndpoint = 'http://pds.elsewhere.example';
    const { identity } = await startPage();
    await expect(identity.atprotoLogIn(ann())).rejects.toThrow(atprotoTexts.httpsRequired);
    await writesAnswered();
    expect(sessionEntry()).toBeUndefined();
    expect(localStorage.getItem('atproto_session_config')).toBeNull();
    // not cached: the next try logs in again
    await expect(identity.atprotoLogIn(ann())).rejects.toThrow(atprotoTexts.httpsRequired);
    expect(provider.counts.createSession).toBe(2);
  });

  it('a DID document endpoint on https or loopback is followed', async () => {
    provider.pdsEndpoint = 'https://pds2.example';
    const { identity } = await startPage();
    await identity.atprotoLogIn(ann());
    const agent = await annAgent(identity);
    expect(agent.pdsUrl?.href).toBe('https://pds2.example/');
  });
});

describe('Log On and the session', () => {
  it('answers the identity, stores the app password and the session, and logs the DID only', async () => {
    const { bridge, identity } = await startPage();
    const id = await identity.atprotoLogIn(ann());
    expect(id).toEqual({
      did: provider.didOf('ann.test'),
      handle: 'ann.test',
      displayName: 'Ann',
      avatar: 'https://cdn.example/ann.jpg',
    });
    await writesAnswered();
    expect(keyring.entries.get(`${SERVICE}|ann.test`)).toBe(ANN_PW);
    expect(JSON.parse(sessionEntry()!)).toMatchObject({ did: provider.didOf('ann.test'), handle: 'ann.test' });
    expect(localStorage.getItem('atproto_session_config')).toBe(`${SERVICE}|ann.test`);
    const logLines = bridge.calls.filter((c) => c.name === 'plugin:log|log').map((c) => c.args.message);
    expect(logLines).toEqual([`atproto: authenticated as ${provider.didOf('ann.test')}`]);
    expect(agentsMade[0].service).toBe(SERVICE);
  });

  it('a profile without a display name or avatar answers them empty, the handle from the profile', async () => {
    const { identity } = await startPage();
    const id = await identity.atprotoLogIn({
      did: '',
      identifier: provider.didOf('bob.test'),
      appPassword: BOB_PW,
      service: SERVICE,
    });
    expect(id).toMatchObject({ handle: 'bob.test', displayName: '', avatar: '' });
  });

  it('an expired access token is refreshed once and the request repeated; the new session is stored', async () => {
    const { identity } = await startPage();
    await identity.atprotoLogIn(ann());
    const agent = await annAgent(identity);
    provider.expireAccessTokens();
    const before = provider.counts.getProfile;
    const res = await agent.getProfile({ actor: agent.did! });
    expect(res.data.handle).toBe('ann.test');
    expect(provider.counts.refreshSession).toBe(1);
    expect(provider.counts.getProfile - before).toBe(2);
    await writesAnswered();
    expect(JSON.parse(sessionEntry()!).accessJwt).toBe(agent.session!.accessJwt);
  });

  it.each([
    ['createSession', 'com.atproto.server.createSession'],
    ['refreshSession', 'com.atproto.server.refreshSession'],
    ['an authenticated call', 'app.bsky.actor.getProfile'],
  ])('a redirect of %s is not followed: the call fails and nothing reaches the other host', async (_, nsid) => {
    const { identity } = await startPage();
    const call = async () => {
      if (nsid === 'com.atproto.server.createSession') return identity.atprotoLogIn(ann());
      await identity.atprotoLogIn(ann());
      const agent = await annAgent(identity);
      if (nsid === 'com.atproto.server.refreshSession') provider.expireAccessTokens();
      provider.redirects.add(nsid);
      return agent.getProfile({ actor: agent.did! });
    };
    if (nsid === 'com.atproto.server.createSession') provider.redirects.add(nsid);
    const failure = await call().then(
      () => null,
      (e) => e,
    );
    expect(failure).not.toBeNull();
    if (nsid !== 'com.atproto.server.refreshSession') {
      expect(errorMessage(failure, 'Failed to authenticate with Atmosphere.')).toBe(atprotoTexts.redirectRefused);
    }
    expect(provider.requests).toContain(`/xrpc/${nsid}`);
    expect(provider.elsewhere).toEqual([]);
  });

  it("a network failure reaches the caller with the failure's message", async () => {
    const { identity } = await startPage();
    provider.offline = 'fetch failed';
    const failure = await identity.atprotoLogIn(ann()).catch((e) => e);
    expect(errorMessage(failure, 'Failed to authenticate with Atmosphere.')).toBe('fetch failed');
  });

  it("the provider's refusal of a wrong app password reaches the caller", async () => {
    const { identity } = await startPage();
    await expect(identity.atprotoLogIn(ann({ appPassword: 'wrong-pass' }))).rejects.toThrow(
      'Invalid identifier or password',
    );
  });

  it('two callers at once for the same credentials cause one login and share the agent', async () => {
    const { identity } = await startPage();
    await identity.saveAtprotoSettings(ann());
    const [a, b] = await Promise.all([identity.authenticate(), identity.authenticate()]);
    expect(a).toBe(b);
    expect(provider.counts.createSession).toBe(1);
    expect(agentsMade).toHaveLength(1);
  });

  it('Log On with the saved credentials reuses the agent; a changed app password alone logs in anew', async () => {
    const { identity } = await startPage();
    await identity.atprotoLogIn(ann());
    await identity.saveAtprotoSettings(ann());
    await identity.atprotoLogIn(ann());
    expect(provider.counts.createSession).toBe(1);
    await identity.atprotoLogIn(ann({ appPassword: ANN_PW2 }));
    expect(provider.counts.createSession).toBe(2);
    expect(keyring.entries.get(`${SERVICE}|ann.test`)).toBe(ANN_PW2);
  });

  it('a save of the Log On credentials keeps the session; a save of other credentials drops it', async () => {
    const { identity } = await startPage();
    await identity.atprotoLogIn(ann());
    await identity.saveAtprotoSettings(ann({ did: provider.didOf('ann.test') }));
    await writesAnswered();
    expect(sessionEntry()).toBeDefined();
    await identity.authenticate();
    expect(provider.counts.createSession).toBe(1);

    await identity.saveAtprotoSettings({ did: '', identifier: 'bob.test', appPassword: BOB_PW, service: SERVICE });
    expect(sessionEntry()).toBeUndefined();
    expect(localStorage.getItem('atproto_session_config')).toBeNull();
    const agent = await identity.authenticate();
    expect(agent.did).toBe(provider.didOf('bob.test'));
    expect(provider.counts.createSession).toBe(2);
  });

  it('an empty app password at save never removes the stored one', async () => {
    const { identity } = await startPage();
    await identity.saveAtprotoSettings(ann());
    await identity.saveAtprotoSettings(ann({ appPassword: '' }));
    expect(keyring.entries.get(`${SERVICE}|ann.test`)).toBe(ANN_PW);
    expect(localStorage.getItem('identifier')).toBe('ann.test');
  });

  it('a new page resumes the stored session without a login, even with no app password stored', async () => {
    const first = await startPage();
    await first.identity.atprotoLogIn(ann());
    await first.identity.saveAtprotoSettings(ann());
    await writesAnswered();
    keyring.entries.delete(`${SERVICE}|ann.test`);
    const second = await restart(first.bridge);
    const agent = await second.identity.authenticate();
    expect(agent.did).toBe(provider.didOf('ann.test'));
    expect(provider.counts.createSession).toBe(1);
    expect(provider.counts.getSession).toBe(1);
  });

  it('a session that cannot be resumed with no app password stored fails with the credential text and is gone', async () => {
    const first = await startPage();
    await first.identity.atprotoLogIn(ann());
    await first.identity.saveAtprotoSettings(ann());
    await writesAnswered();
    keyring.entries.delete(`${SERVICE}|ann.test`);
    provider.expireAccessTokens();
    const stored = JSON.parse(sessionEntry()!);
    keyring.entries.set(`${SERVICE}|ann.test|session`, JSON.stringify({ ...stored, refreshJwt: 'revoked' }));
    const second = await restart(first.bridge);
    await expect(second.identity.authenticate()).rejects.toThrow(atprotoTexts.appPasswordRequired);
    await writesAnswered();
    expect(sessionEntry()).toBeUndefined();
    expect(localStorage.getItem('atproto_session_config')).toBeNull();
  });

  it('a stored session text that is not JSON is removed and a login follows', async () => {
    const { bridge, identity } = await startPage();
    await identity.saveAtprotoSettings(ann());
    localStorage.setItem('atproto_session_config', `${SERVICE}|ann.test`);
    keyring.entries.set(`${SERVICE}|ann.test|session`, '{not json');
    await identity.authenticate();
    await writesAnswered();
    expect(bridge.calls).toContainEqual({
      name: 'clear_atproto_app_password',
      args: { identifier: 'ann.test|session', service: SERVICE },
    });
    expect(provider.counts.createSession).toBe(1);
    expect(JSON.parse(sessionEntry()!).did).toBe(provider.didOf('ann.test'));
  });

  it('a session text over the store limit is not persisted, and the next start logs in again', async () => {
    provider.tokenPadding = 700;
    const first = await startPage();
    await first.identity.atprotoLogIn(ann());
    await first.identity.saveAtprotoSettings(ann());
    await writesAnswered();
    expect(sessionEntry()).toBeUndefined();
    expect(consoleLines.map((l) => l[0])).toContain(atprotoTexts.sessionWriteFailed);
    const second = await restart(first.bridge);
    await second.identity.authenticate();
    expect(provider.counts.createSession).toBe(2);
  });

  it('a save of other credentials splits the stored key at its first "|" and clears that entry', async () => {
    const { identity } = await startPage();
    localStorage.setItem('atproto_session_config', `${SERVICE}|odd|name`);
    keyring.entries.set(`${SERVICE}|odd|name|session`, '{}');
    await identity.saveAtprotoSettings(ann());
    expect(keyring.entries.has(`${SERVICE}|odd|name|session`)).toBe(false);
    expect(localStorage.getItem('atproto_session_config')).toBeNull();
  });

  it('a failing keyring read counts as no saved app password, with the console line', async () => {
    const { identity } = await startPage();
    localStorage.setItem('identifier', 'ann.test');
    keyring.failNext('get_atproto_app_password', 'keyring locked');
    const saved = await identity.loadSavedCredentials();
    expect(saved).toEqual({ did: '', identifier: 'ann.test', appPassword: '', service: DEFAULT_PROVIDER });
    expect(consoleLines).toContainEqual([atprotoTexts.keyringReadFailed, 'keyring locked']);
  });
});

describe('the session of an earlier version in the settings', () => {
  it('is moved once into the credential store and gone from local storage and settings.json, also after a restart', async () => {
    const legacy = JSON.stringify(await provider.sessionFor('ann.test'));
    const first = await startPage({
      'settings.json': {
        identifier: 'ann.test',
        service: SERVICE,
        atproto_session_config: `${SERVICE}|ann.test`,
        atproto_session: legacy,
      },
    });
    expect(localStorage.getItem('atproto_session')).toBe(legacy);
    const agent = await first.identity.authenticate();
    expect(agent.did).toBe(provider.didOf('ann.test'));
    expect(provider.counts.createSession).toBe(0);
    await writesAnswered();
    expect(JSON.parse(sessionEntry()!).did).toBe(provider.didOf('ann.test'));
    expect(localStorage.getItem('atproto_session')).toBeNull();
    expect(settingsFile(first.bridge)).not.toHaveProperty('atproto_session');
    expect(first.bridge.store.saved.get('settings.json')).not.toHaveProperty('atproto_session');

    const second = await restart(first.bridge);
    expect(localStorage.getItem('atproto_session')).toBeNull();
    await second.identity.authenticate();
    expect(provider.counts.createSession).toBe(0);
  });

  it('a text that is not JSON is dropped with the stored key, and a login follows', async () => {
    const { bridge, identity } = await startPage({
      'settings.json': {
        identifier: 'ann.test',
        service: SERVICE,
        atproto_session_config: `${SERVICE}|ann.test`,
        atproto_session: 'garbage',
      },
    });
    keyring.entries.set(`${SERVICE}|ann.test`, ANN_PW);
    await identity.authenticate();
    expect(provider.counts.createSession).toBe(1);
    expect(bridge.calls).not.toContainEqual(
      expect.objectContaining({
        name: 'get_atproto_app_password',
        args: { identifier: 'ann.test|session', service: SERVICE },
      }),
    );
    expect(bridge.store.saved.get('settings.json')).not.toHaveProperty('atproto_session');
  });
});
