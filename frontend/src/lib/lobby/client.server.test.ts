// @vitest-environment node
// Two lobby clients in one process against the fake lobby server on a free
// loopback port, each with its own services and `ws`'s WebSocket.
import { createRequire } from 'node:module';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { makeTestServices, storedPlayer, type TestServices } from '$lib/testing/fakeLobby';
import { startLobbyServer, type LobbyServerHandle } from '../../../../tests/fakes/lobby-server/server.mjs';
import { createLobbyClient, type LobbyClient, type LobbySocketConstructor } from './client.svelte';
import { acceptMessage, keyMessage, playerMessage, rejectMessage, requestMessage, revokeMessage } from './messages';
import { lobbyTexts } from './texts';
import { newPlayer, playerFields } from '$lib/model/player';

// The Vitest config resolves with the `browser` condition, under which `ws`
// is its browser stub; createRequire resolves the Node build.
const require = createRequire(import.meta.url);
const WebSocket = require('ws') as LobbySocketConstructor;

// Generous: the machine may be busy; a passing wait ends at once.
vi.setConfig({ testTimeout: 30_000 });
const until = (check: () => void) => vi.waitFor(check, { timeout: 10_000, interval: 20 });

let server: LobbyServerHandle;
const started: LobbyClient[] = [];

beforeEach(async () => {
  server = await startLobbyServer({ host: '127.0.0.1', port: 0 });
});

afterEach(async () => {
  for (const c of started.splice(0)) c.closeForTeardown();
  await server.stop();
});

const UUID_A = '0190a1b2-0000-7000-8000-00000000000a';
const UUID_B = '0190a1b2-0000-7000-8000-00000000000b';

function newClient(uuid: string, name: string, port = server.port): { client: LobbyClient; t: TestServices } {
  const t = makeTestServices(
    { ...storedPlayer, uuid, player_name: name },
    { WebSocket, url: `ws://127.0.0.1:${port}` },
  );
  const client = createLobbyClient(t.services);
  started.push(client);
  return { client, t };
}

async function joinBoth() {
  const a = newClient(UUID_A, 'Ann');
  await a.client.startLobby();
  await until(() => expect(a.client.allPlayers).toHaveLength(1));
  const b = newClient(UUID_B, 'Bob');
  await b.client.startLobby();
  await until(() => {
    expect(a.client.allPlayers).toHaveLength(2);
    expect(b.client.allPlayers).toHaveLength(2);
  });
  return { a, b };
}

const uuids = (c: LobbyClient) => c.allPlayers.map((p) => p.uuid);

describe('two clients on the fake lobby', () => {
  it('announce the Part-exact player message and see each other with the server-filled flag', async () => {
    const { a, b } = await joinBoth();
    expect(uuids(a.client)).toEqual([UUID_A, UUID_B]);
    expect(uuids(b.client)).toEqual([UUID_A, UUID_B]);
    expect(b.client.allPlayers[1]).toMatchObject({ player_name: 'Bob', location: 'Localhost', country_code: 'us' });

    const first = server.connections()[0].received[0];
    const want = {
      type: 'player',
      ...newPlayer(),
      uuid: UUID_A,
      player_name: 'Ann',
      games: storedPlayer.games,
      status: 'active',
      cxn_method: 'relay',
      server: storedPlayer.server,
      port: storedPlayer.port,
      email_sha: storedPlayer.email_sha,
    };
    expect(first).toBe(JSON.stringify(want));
    expect(Object.keys(JSON.parse(first))).toEqual(['type', ...playerFields]);
    expect(first).toBe(JSON.stringify(playerMessage(a.client.activePlayer)));

    server.geo(UUID_B, 'de', 'Berlin');
    await until(() => expect(a.client.allPlayers[1]).toMatchObject({ country_code: 'de', location: 'Berlin' }));
    expect(uuids(a.client)).toEqual([UUID_A, UUID_B]);
  });

  it('carry status changes to the other client', async () => {
    const { a, b } = await joinBoth();
    b.client.sendAwayMsg();
    await until(() => expect(a.client.allPlayers[1].status).toBe('away'));
    expect(b.client.allPlayers[1].status).toBe('away');
    b.client.setStatus('in-game', 'alpha', UUID_A, 'match-1');
    await until(() =>
      expect(a.client.allPlayers[1]).toMatchObject({ status: 'in-game', game_name: 'alpha', opponent_uuid: UUID_A }),
    );
  });

  it('remove a client that closed from the other list', async () => {
    const { a, b } = await joinBoth();
    b.client.closeForTeardown();
    await until(() => expect(uuids(a.client)).toEqual([UUID_A]));
    expect(b.t.toasts).toEqual([]);
  });

  it.each([
    ['a drop (1006, no close frame)', (uuid: string) => server.drop(uuid)],
    ['a clean server close', (uuid: string) => server.close(uuid)],
  ])('report %s after the announcement once and clear the id', async (_name, end) => {
    const { a, b } = await joinBoth();
    end(UUID_A);
    await until(() => expect(a.t.toasts).toEqual([lobbyTexts.connectionLost]));
    expect(a.t.logs).toEqual([lobbyTexts.connectionLostLog]);
    expect(a.client.lobbyJoined).toBe(false);
    expect(a.client.allPlayers).toEqual([]);
    expect(a.client.activePlayer.uuid).toBe('');
    expect(a.t.settings.get('uuid')).toBe('');
    await until(() => expect(uuids(b.client)).toEqual([UUID_B]));
    await new Promise((r) => setTimeout(r, 50));
    expect(a.t.toasts).toHaveLength(1);
  });

  it('show only the connect failure when nothing listens', async () => {
    const closed = await startLobbyServer({ host: '127.0.0.1', port: 0 });
    const port = closed.port;
    await closed.stop();
    const { client, t } = newClient(UUID_A, 'Ann', port);
    await client.startLobby();
    await until(() => expect(t.toasts).toEqual([lobbyTexts.unableToConnect]));
    await new Promise((r) => setTimeout(r, 50));
    expect(t.toasts).toEqual([lobbyTexts.unableToConnect]);
    expect(t.logs).toEqual([]);
    expect(client.lobbyJoined).toBe(false);
    expect(client.activePlayer.uuid).toBe('');
  });

  it('ignore malformed frames and keep the list keyed', async () => {
    const { a } = await joinBoth();
    for (const text of [
      'null',
      '5',
      '[]',
      '"x"',
      '{"type":',
      '{"type":"player","__proto__":{"x":1},"uuid":"u"}',
      '{"type":"player","player_name":"no id"}',
      '{"type":"player","uuid":""}',
      '{"type":"player","uuid":5}',
    ])
      server.send(UUID_A, text);
    server.send(UUID_A, JSON.stringify({ type: 'player', uuid: 'last' }));
    await until(() => expect(uuids(a.client)).toEqual([UUID_A, UUID_B, 'u', 'last']));
    expect(a.client.lobbyJoined).toBe(true);
    expect(a.t.toasts).toEqual([]);
    expect(Object.prototype.hasOwnProperty.call(a.client.allPlayers[2], 'x')).toBe(false);
  });

  it("route the addressed messages with the sender's uuid", async () => {
    const { a, b } = await joinBoth();
    const got: { to: string; msg: unknown }[] = [];
    for (const [to, c] of [
      ['A', a],
      ['B', b],
    ] as const) {
      const record = (msg: unknown) => void got.push({ to, msg });
      const handOffs = { onRequest: record, onAccept: record, onReject: record, onRevoke: record, onKey: record };
      Object.assign(c.t.services, handOffs);
    }
    a.client.send(requestMessage(a.client.activePlayer, UUID_B, 'alpha'));
    await until(() => expect(got).toHaveLength(1));
    b.client.send(acceptMessage(b.client.activePlayer, got[0].msg as { uuid: string }));
    a.client.send(
      keyMessage({
        uuid: UUID_B,
        key: 'ACDEFG',
        server: '127.0.0.2',
        port: '8001',
        opponent_uuid: UUID_A,
        game_name: 'alpha',
        match_uuid: 'm1',
        delay: -1,
      }),
    );
    b.client.send(rejectMessage(UUID_A));
    a.client.send(revokeMessage(UUID_B));
    await until(() => expect(got).toHaveLength(5));
    // The two connections deliver in their own order: compare by type.
    const byType = Object.fromEntries(got.map(({ to, msg }) => [(msg as { type: string }).type, { to, msg }]));
    expect(byType).toMatchObject({
      request: { to: 'B', msg: { uuid: UUID_A, target_uuid: UUID_B, game_name: 'alpha', player_name: 'Ann', mod: '' } },
      accept: { to: 'A', msg: { uuid: UUID_B, target_uuid: UUID_A, game_name: 'alpha', mod: '' } },
      key: { to: 'B', msg: { uuid: UUID_A, opponent_uuid: UUID_A, key: 'ACDEFG', delay: -1 } },
      reject: { to: 'A', msg: { uuid: UUID_B } },
      revoke: { to: 'B', msg: { uuid: UUID_A } },
    });
  });

  it('after logOut leave the list empty and an open second connection that sent nothing', async () => {
    const { a, b } = await joinBoth();
    await a.client.logOut();
    expect(a.client.allPlayers).toEqual([]);
    expect(a.client.lobbyJoined).toBe(false);
    expect(a.t.settings.get('uuid')).toBe('');
    expect(a.t.settings.get('avatar')).toBe('');
    await until(() => expect(uuids(b.client)).toEqual([UUID_B]));
    await until(() => expect(server.connections().filter((c) => c.open)).toHaveLength(2));
    const second = server.connections()[2];
    expect(second).toMatchObject({ uuid: '', open: true, received: [] });
    expect(a.t.toasts).toEqual([]);
  });
});

describe("the fake's command line", () => {
  it('prints its address first, echoes frames, obeys stdin controls and ends when stdin closes', async () => {
    const { spawn } = await import('node:child_process');
    const { createInterface } = await import('node:readline');
    const main = new URL('../../../../tests/fakes/lobby-server/main.mjs', import.meta.url);
    const child = spawn(process.execPath, [main.pathname, '--port', '0'], { stdio: ['pipe', 'pipe', 'inherit'] });
    const lines: Record<string, unknown>[] = [];
    createInterface({ input: child.stdout }).on('line', (l) => lines.push(JSON.parse(l)));
    const exited = new Promise<number | null>((r) => child.on('exit', r));
    const control = (c: object) => child.stdin.write(`${JSON.stringify(c)}\n`);

    await until(() => expect(lines[0]).toMatchObject({ event: 'listening' }));
    const address = String(lines[0].address);
    expect(address).toMatch(/^127\.0\.0\.1:\d+$/);

    const { client, t } = newClient(UUID_A, 'Ann', Number(address.split(':')[1]));
    await client.startLobby();
    await until(() => expect(uuids(client)).toEqual([UUID_A]));
    const announced = JSON.stringify(playerMessage(client.activePlayer));
    expect(lines[1]).toEqual({ event: 'received', from: '', text: announced });

    control({ cmd: 'announce', player: { uuid: 'synthetic', player_name: 'Syn' } });
    await until(() => expect(uuids(client)).toEqual([UUID_A, 'synthetic']));
    expect(client.allPlayers[1]).toMatchObject({ player_name: 'Syn', location: 'Localhost', country_code: 'us' });
    control({ cmd: 'nope' });
    control({ cmd: 'drop', uuid: UUID_A });
    await until(() => expect(t.toasts).toEqual([lobbyTexts.connectionLost]));
    // The fake prints its line after the drop, which the client may see first.
    await until(() =>
      expect(lines.slice(2)).toEqual([
        { event: 'done', cmd: 'announce' },
        { event: 'error', cmd: 'nope', message: 'unknown command: nope' },
        { event: 'done', cmd: 'drop' },
      ]),
    );

    child.stdin.end();
    expect(await exited).toBe(0);
  });
});
