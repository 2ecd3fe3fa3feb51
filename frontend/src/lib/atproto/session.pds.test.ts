// The ATProto identity against a real PDS: tests/fakes/atproto/main.mjs,
// started once for this file. The credential commands are answered from
// memory on the fake bridge; the client is the page's own (default agent
// factory, the global fetch).
import { spawn } from 'node:child_process';
import { existsSync } from 'node:fs';
import path from 'node:path';
import { createInterface } from 'node:readline';
import { fileURLToPath } from 'node:url';
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { installFakeBridge, type FakeBridge } from '$lib/testing/fakeBridge';
import { createMemoryKeyring, type MemoryKeyring } from '$lib/testing/memoryKeyring';
import { createPageLog } from '$lib/frame/log.svelte';

// The credential store's fakes answer within microtasks: one task later every
// session-entry write asked for so far has been answered.
const writesAnswered = () => new Promise<void>((resolve) => setTimeout(resolve, 0));

const harnessDir = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../../../../tests/fakes/atproto');
const installed = existsSync(path.join(harnessDir, 'node_modules'));
if (!installed) {
  console.warn('ATProto PDS tests skipped: tests/fakes/atproto/node_modules is missing (scripts/setup.sh installs it)');
}

interface Account {
  handle: string;
  did: string;
  password: string;
  appPassword: string;
}
interface Harness {
  pds: string;
  accounts: Account[];
  stats(): Promise<{ createSession: Record<string, number>; refreshSession: Record<string, number> }>;
  stop(): Promise<void>;
}

async function startHarness(): Promise<Harness> {
  const child = spawn(process.execPath, ['main.mjs', '--accounts', 'alice,bob'], {
    cwd: harnessDir,
    stdio: ['pipe', 'pipe', 'pipe'],
  });
  let stderr = '';
  child.stderr.on('data', (d) => (stderr += d));
  const exited = new Promise<void>((resolve) => child.once('exit', () => resolve()));
  const waiting: ((line: any) => void)[] = [];
  createInterface({ input: child.stdout }).on('line', (text) => {
    let line: any;
    try {
      line = JSON.parse(text);
    } catch {
      return;
    }
    waiting.shift()?.(line);
  });
  const nextLine = () => new Promise<any>((resolve) => waiting.push(resolve));
  const ready = await Promise.race([
    nextLine(),
    exited.then(() => {
      throw new Error(`the test PDS ended before it was ready: ${stderr}`);
    }),
  ]);
  expect(ready.event).toBe('listening');
  return {
    pds: ready.pds,
    accounts: ready.accounts,
    async stats() {
      const line = nextLine();
      child.stdin.write('{"cmd":"stats"}\n');
      return line;
    },
    async stop() {
      child.stdin.end();
      const killer = setTimeout(() => child.kill('SIGTERM'), 5_000);
      await exited;
      clearTimeout(killer);
    },
  };
}

describe.skipIf(!installed)('against the test PDS', () => {
  let harness: Harness;
  let keyring: MemoryKeyring;
  let bridges: FakeBridge[];

  beforeAll(async () => {
    harness = await startHarness();
  }, 90_000);
  afterAll(async () => {
    await harness?.stop();
  });

  beforeEach(() => {
    localStorage.clear();
    keyring = createMemoryKeyring();
    bridges = [];
    vi.spyOn(console, 'error').mockImplementation(() => {});
  });
  afterEach(() => {
    const g = globalThis as any;
    if (g.__mirelStorageMethods) {
      Storage.prototype.setItem = g.__mirelStorageMethods.setItem;
      Storage.prototype.removeItem = g.__mirelStorageMethods.removeItem;
    }
    vi.restoreAllMocks();
    for (const b of bridges) b.uninstall();
  });

  // A page: a fresh module instance over the same credential store and local storage.
  async function newPage() {
    const bridge = installFakeBridge({ 'plugin:log|log': () => null });
    keyring.installOn(bridge);
    bridges.push(bridge);
    vi.resetModules();
    await (await import('$lib/frame/settingsMirror')).startSettingsMirror();
    const mod = await import('./session');
    return mod.createAtprotoIdentity({ logInfo: createPageLog().logInfo });
  }

  const account = (handle: string) => harness.accounts.find((a) => a.handle === handle)!;
  const credentials = (a: Account, appPassword = a.appPassword) => ({
    did: '',
    identifier: a.handle,
    appPassword,
    service: harness.pds,
  });

  it('logs in with the app password, answers the profile, and keeps the session in the credential store', async () => {
    const alice = account('alice.test');
    const before = await harness.stats();
    const page = await newPage();
    const identity = await page.atprotoLogIn(credentials(alice));
    expect(identity).toEqual({ did: alice.did, handle: 'alice.test', displayName: 'Alice', avatar: '' });
    await writesAnswered();
    const entry = keyring.entries.get(`${harness.pds}|alice.test|session`);
    expect(JSON.parse(entry!)).toMatchObject({ did: alice.did, handle: 'alice.test' });
    expect(localStorage.getItem('atproto_session_config')).toBe(`${harness.pds}|alice.test`);
    expect(keyring.entries.get(`${harness.pds}|alice.test`)).toBe(alice.appPassword);
    const after = await harness.stats();
    expect(after.createSession['alice.test'] - before.createSession['alice.test']).toBe(1);
  }, 20_000);

  it("a wrong app password fails with the provider's message", async () => {
    const page = await newPage();
    await expect(page.atprotoLogIn(credentials(account('bob.test'), 'aaaa-bbbb-cccc-dddd'))).rejects.toThrow(
      'Invalid identifier or password',
    );
  }, 20_000);

  it('a new page resumes the session without the app password and without a new login', async () => {
    const alice = account('alice.test');
    const first = await newPage();
    await first.atprotoLogIn(credentials(alice));
    await first.saveAtprotoSettings({ ...credentials(alice), did: alice.did });
    await writesAnswered();
    keyring.entries.delete(`${harness.pds}|alice.test`);
    const before = await harness.stats();

    const second = await newPage();
    expect((await second.loadSavedCredentials()).appPassword).toBe('');
    const agent = await second.authenticate();
    expect(agent.did).toBe(alice.did);
    const profile = await agent.getProfile({ actor: alice.did });
    expect(profile.data.displayName).toBe('Alice');
    const after = await harness.stats();
    expect(after.createSession['alice.test']).toBe(before.createSession['alice.test']);
  }, 20_000);

  it('a save of other credentials clears the stored session and its key', async () => {
    const bob = account('bob.test');
    const page = await newPage();
    await page.atprotoLogIn(credentials(bob));
    await writesAnswered();
    expect(keyring.entries.has(`${harness.pds}|bob.test|session`)).toBe(true);
    await page.saveAtprotoSettings(credentials(account('alice.test')));
    expect(keyring.entries.has(`${harness.pds}|bob.test|session`)).toBe(false);
    expect(localStorage.getItem('atproto_session_config')).toBeNull();
    expect(keyring.entries.get(`${harness.pds}|bob.test`)).toBe(bob.appPassword);
  }, 20_000);
});
