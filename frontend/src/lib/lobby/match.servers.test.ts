// @vitest-environment node
// A whole match in one process: two lobby clients on the fake lobby server,
// two match flows, two relay sessions on the fake relay (127.0.0.2), one
// dgram UDP service per side sending from 127.0.0.1, and launches recorded
// the way the launcher makes them (relay sockets released, status in-game).
import dgram from 'node:dgram';
import { createRequire } from 'node:module';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { emulatorForGame } from '$lib/emulators/definitions';
import { createRelaySession, type RelaySession } from '$lib/relay/relaySession';
import { createDgramUdp, type DgramUdp } from '$lib/testing/dgramUdp';
import { makeTestServices, storedPlayer } from '$lib/testing/fakeLobby';
import { flycastRoms, supermodelRoms } from '$lib/testing/matchHarness';
import { startLobbyServer, type LobbyServerHandle } from '../../../../tests/fakes/lobby-server/server.mjs';
import { startRelayServer, type RelayMode, type RelayServer } from '../../../../tests/fakes/relay-server/relay.mjs';
import { createLobbyClient, type LobbyClient, type LobbySocketConstructor } from './client.svelte';
import { createMatch, type Match } from './match.svelte';
import { createMatchSession, type MatchSession } from '$lib/emulators/matchSession';
import { matchTexts as T } from './matchTexts';

const require = createRequire(import.meta.url);
const WebSocket = require('ws') as LobbySocketConstructor;

vi.setConfig({ testTimeout: 30_000 });
const until = (check: () => void) => vi.waitFor(check, { timeout: 15_000, interval: 20 });

const TOKEN = 'dGVzdDEy';
const UUID_A = '0190a1b2-0000-7000-8000-00000000000a';
const UUID_B = '0190a1b2-0000-7000-8000-00000000000b';
const GAMES = JSON.stringify([
  { label: 'vf4tuned', value: 'vf4tuned', hash: 'f'.repeat(64), hashes: ['f'.repeat(64)] },
  { label: 'scud', value: 'scud', hash: 's'.repeat(64), hashes: ['s'.repeat(64)] },
]);

async function freePort(): Promise<number> {
  const s = dgram.createSocket('udp4');
  await new Promise<void>((r) => s.bind(0, '0.0.0.0', () => r()));
  const port = s.address().port;
  await new Promise<void>((r) => s.close(() => r()));
  return port;
}

interface Side {
  uuid: string;
  port: number;
  client: LobbyClient;
  match: Match;
  relay: RelaySession;
  udp: DgramUdp;
  matchSession: MatchSession;
  settings: Map<string, string>;
  launches: unknown[][];
  sentTexts: string[];
  invokes: unknown[][];
  logs: string[];
  /** The match flow's info toasts and the ids it dismissed. */
  infoToasts: string[];
  dismissed: unknown[];
}

let lobby: LobbyServerHandle | null = null;
let relayServer: RelayServer | null = null;
const sides: Side[] = [];

async function servers(mode: RelayMode) {
  lobby = await startLobbyServer({ host: '127.0.0.1', port: 0 });
  relayServer = await startRelayServer({ host: '127.0.0.2', port: 0, token: TOKEN, mode });
}

async function side(uuid: string, name: string, settings: Record<string, string> = {}): Promise<Side> {
  const port = await freePort();
  const t = makeTestServices(
    { ...storedPlayer, uuid, player_name: name, games: GAMES, server: '127.0.0.2', port: String(port), ...settings },
    { WebSocket, url: `ws://127.0.0.1:${lobby!.port}` },
  );
  const client = createLobbyClient(t.services);
  const matchSession = createMatchSession();
  const base = createDgramUdp();
  const sentTexts: string[] = [];
  const udp: DgramUdp = {
    ...base,
    send: (id, target, bytes) => {
      sentTexts.push(Buffer.from(Uint8Array.from(bytes)).toString('utf8'));
      return base.send(id, target, bytes);
    },
  };
  const s = {
    uuid,
    port,
    client,
    matchSession,
    udp,
    settings: t.settings,
    sentTexts,
    launches: [],
    invokes: [],
    logs: t.logs,
    infoToasts: [],
    dismissed: [],
  } as unknown as Side;

  // As the launcher: relay sockets released, the match's emulator noted, status in-game.
  const launched = async (mode: string, game: string, opponent: string, matchUuid: string, args: unknown[]) => {
    await s.relay.closeRelaySockets();
    s.launches.push([mode, ...args]);
    matchSession.launching(emulatorForGame(game, flycastRoms, supermodelRoms));
    client.setStatus('in-game', game, opponent, matchUuid);
  };
  s.relay = createRelaySession({
    udp,
    appendLog: t.services.appendLog,
    toast: { error: (text) => t.toasts.push(text) },
    readSetting: (k) => t.settings.get(k) ?? null,
    activePlayer: () => client.activePlayer,
    setStatus: client.setStatus,
    statusBeforeGame: () => client.statusBeforeGame,
    launchHost: (matchUuid, opponent, game, ...rest) =>
      launched('host', game, opponent, matchUuid, [matchUuid, opponent, game, ...rest]),
    launchJoin: (ip, port, opponent, game, matchUuid, ...rest) =>
      launched('join', game, opponent, matchUuid, [ip, port, opponent, game, matchUuid, ...rest]),
    matchSession,
    relayPort: String(relayServer!.port),
    token: TOKEN,
    consoleNote: () => {},
  });
  s.match = createMatch({
    lobby: client,
    relay: s.relay,
    matchSession,
    flycastRoms: () => flycastRoms,
    supermodelRoms: () => supermodelRoms,
    readSetting: (k) => t.settings.get(k) ?? '',
    toast: {
      info: (text) => (s.infoToasts.push(text), `toast${s.infoToasts.length}`),
      warning: () => {},
      error: () => {},
      dismiss: (id) => void s.dismissed.push(id),
    },
    appendLog: t.services.appendLog,
    logInfo: () => {},
    desktopNotification: {
      isPermissionGranted: async () => true,
      requestPermission: async () => 'granted',
      sendNotification: async () => {},
    },
    authenticate: async () => ({}),
    writeMatchRecord: async (_g, _o, _n, _p, _a, matchUuid) => ({ matchUuid: matchUuid ?? '' }),
    uploadReplayAfterGame: async () => {},
    invoke: async (...args) => {
      s.invokes.push(args);
      return 'terminated';
    },
    timers: {
      setTimeout: (fn, ms) => setTimeout(fn, ms),
      clearTimeout: (h) => clearTimeout(h as ReturnType<typeof setTimeout>),
    },
    uuidV7: () => '0190a1b2-0000-7000-8000-0000000000ee',
  });
  Object.assign(t.services, s.match.lobbyHandlers);
  sides.push(s);
  await client.startLobby();
  return s;
}

/** A and B in the lobby; A challenges B in `game` (relay host first, as the player table does); B accepts. */
async function challengeAccepted(game: string, settings: Record<string, string> = {}) {
  const a = await side(UUID_A, 'Ann', settings);
  const b = await side(UUID_B, 'Bob', settings);
  await until(() => expect(a.client.allPlayers.map((p) => p.uuid)).toEqual([UUID_A, UUID_B]));
  const bob = a.client.allPlayers.find((p) => p.uuid === UUID_B)!;
  await a.relay.hostRelaySession(a.client.activePlayer.server, a.relay.relayPort);
  a.match.sendChallengeMsg(bob, game);
  await until(() => expect(b.match.activeRequests).toHaveLength(1));
  b.match.sendAcceptMsg(b.match.activeRequests[0]);
  return { a, b };
}

const bothLaunched = (a: Side, b: Side) =>
  until(() => {
    expect(a.launches).toHaveLength(1);
    expect(b.launches).toHaveLength(1);
  });

afterEach(async () => {
  for (const s of sides.splice(0)) {
    s.match.clearOpponentLeftTimer();
    s.client.closeForTeardown();
    await s.relay.closeRelaySockets();
    await s.udp.closeAll();
  }
  await relayServer?.close();
  await lobby?.stop();
  relayServer = null;
  lobby = null;
});

describe('a match over the fake lobby and the fake relay', () => {
  it('challenge, accept, key, punch: A hosts and B joins the same match at each other', async () => {
    await servers('session');
    const { a, b } = await challengeAccepted('vf4tuned');
    await bothLaunched(a, b);
    const matchUuid = a.matchSession.currentMatchUuid;
    expect(matchUuid).not.toBe('');
    expect(a.launches[0]).toEqual([
      'host',
      matchUuid,
      UUID_B,
      'vf4tuned',
      false,
      -1,
      { ip: '127.0.0.1', port: b.port },
    ]);
    expect(b.launches[0]).toEqual([
      'join',
      '127.0.0.2',
      String(relayServer!.port),
      UUID_A,
      'vf4tuned',
      matchUuid,
      false,
      -1,
      { ip: '127.0.0.1', port: a.port },
    ]);
    expect(b.matchSession).toMatchObject({ currentMatchUuid: matchUuid, isPlayerOne: false });
    const key = lobby!.received.map((r) => JSON.parse(r.text)).find((m) => m.type === 'key');
    expect(key).toMatchObject({
      uuid: UUID_B,
      opponent_uuid: UUID_A,
      game_name: 'vf4tuned',
      match_uuid: matchUuid,
      delay: -1,
    });
  });

  it('wrong-oppaddr: both punches fail and both launch at the relay', async () => {
    await servers('wrong-oppaddr');
    const { a, b } = await challengeAccepted('vf4tuned');
    await bothLaunched(a, b);
    expect(a.launches[0][6]).toBeNull();
    expect(b.launches[0]).toHaveLength(8); // no endpoint: the relay's address
    expect(b.launches[0].slice(1, 3)).toEqual(['127.0.0.2', String(relayServer!.port)]);
  });

  it('force_relay: no PING is sent and both launch through the relay', async () => {
    await servers('session');
    const { a, b } = await challengeAccepted('vf4tuned', { force_relay: 'true' });
    await bothLaunched(a, b);
    expect([...a.sentTexts, ...b.sentTexts].filter((t) => t.startsWith('PING'))).toEqual([]);
    expect(a.launches[0][6]).toBeNull();
    expect(b.launches[0]).toHaveLength(8);
  });

  it('a Supermodel game: frame delay 3 chosen in the dialog reaches the guest; B leaving the game closes A', async () => {
    await servers('session');
    const { a, b } = await challengeAccepted('scud', { opponent_left_grace_ms: '50' });
    await until(() => expect(a.match.frameDelayDialog.frameDelayDialogOpen).toBe(true));
    expect(b.infoToasts).toEqual([T.waitingForFrameDelay('Ann')]);
    a.match.frameDelayDialog.frameDelay = 3;
    await a.match.frameDelayDialog.startWithFrameDelay();
    await bothLaunched(a, b);
    const key = lobby!.received.map((r) => JSON.parse(r.text)).find((m) => m.type === 'key');
    expect(key).toMatchObject({ game_name: 'scud', delay: 3 });
    expect(b.launches[0][7]).toBe(3);
    expect(a.launches[0][5]).toBe(3);
    expect(b.dismissed).toEqual(['toast1']);

    await until(() => expect(a.client.allPlayers.find((p) => p.uuid === UUID_B)?.status).toBe('in-game'));
    b.client.setStatus('active');
    await until(() => expect(a.invokes).toEqual([['terminate_emulator', { emulator: 'supermodel-mirel' }]]));
    expect(b.invokes).toEqual([]);
  });
});
