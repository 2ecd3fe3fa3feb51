import { afterEach, describe, expect, it, vi } from 'vitest';
import { FakeLobbySocket, makeTestServices, storedPlayer } from '$lib/testing/fakeLobby';
import { createLobbyClient, MAX_LOBBY_FRAME, type LobbyClientServices } from './client.svelte';
import { PlayerEntry } from './entry.svelte';
import { lobbyTexts } from './texts';

const A = 'uuid-a';
const B = 'uuid-b';

// A started client whose connection is open and announced.
async function joined(settings: Record<string, string> = { ...storedPlayer }) {
  const sockets: FakeLobbySocket[] = [];
  const t = makeTestServices(settings, { sockets });
  const client = createLobbyClient(t.services);
  await client.startLobby();
  sockets[0].open();
  return { t, client, sockets, socket: sockets[0] };
}

const ids = (players: { uuid: string }[]) => players.map((p) => p.uuid);

describe('player list', () => {
  it('keeps the place and the untouched fields of a known uuid and appends a new one', async () => {
    const { client, socket } = await joined();
    socket.frame({ type: 'player', uuid: A, player_name: 'Ann', status: 'active', country_code: 'de' });
    socket.frame({ type: 'player', uuid: B, player_name: 'Bob' });
    socket.frame({ type: 'player', uuid: A, status: 'away' });
    expect(ids(client.allPlayers)).toEqual([A, B]);
    expect(client.allPlayers[0]).toMatchObject({ player_name: 'Ann', status: 'away', country_code: 'de' });
    // A new entry is a whole Player: the fields it did not carry are empty text.
    expect(client.allPlayers[1].games).toBe('');
  });

  it.each([
    ['a number as its text', { port: 6000 }, { port: '6000' }],
    ['a boolean as its text', { status: true }, { status: 'true' }],
    ['no object', { games: { x: 1 } }, { games: '' }],
    ['no null or list', { avatar: null, did: ['d'] }, { avatar: '', did: '' }],
    ['no unknown key', { role: 'admin' }, {}],
  ])('copies a field by the text rule: %s', async (_name, extra, want) => {
    const { client, socket } = await joined();
    socket.frame({ type: 'player', uuid: A, ...extra });
    expect(client.allPlayers).toHaveLength(1);
    expect(client.allPlayers[0]).toMatchObject(want);
    expect(Object.keys(JSON.parse(JSON.stringify(client.allPlayers[0])))).toHaveLength(15);
  });

  it.each([
    ['null', 'null'],
    ['a number', '5'],
    ['a list', '[]'],
    ['a string', '"x"'],
    ['invalid JSON', '{"type":'],
    ['a player without uuid', '{"type":"player","player_name":"N"}'],
    ['a player with an empty uuid', '{"type":"player","uuid":""}'],
    ['a player with a number uuid', '{"type":"player","uuid":5}'],
    ['an unknown type', '{"type":"hello","uuid":"x"}'],
  ])('ignores %s and keeps working', async (_name, text) => {
    const { client, socket } = await joined();
    socket.frame(text);
    socket.frame({ type: 'player', uuid: A });
    expect(ids(client.allPlayers)).toEqual([A]);
    expect(client.lobbyJoined).toBe(true);
  });

  it('takes no prototype from a __proto__ key', async () => {
    const { client, socket } = await joined();
    socket.frame('{"type":"player","__proto__":{"x":1},"uuid":"u"}');
    expect(ids(client.allPlayers)).toEqual(['u']);
    expect((client.allPlayers[0] as unknown as Record<string, unknown>).x).toBeUndefined();
    expect(Object.getPrototypeOf(client.allPlayers[0])).toBe(PlayerEntry.prototype);
  });

  it('applies a status to a listed player only, then runs the opponent-left check', async () => {
    const { t, client, socket } = await joined();
    const checks: unknown[][] = [];
    t.services.opponentLeftCheck = (msg, reason) => checks.push([msg, reason]);
    socket.frame({ type: 'player', uuid: A, status: 'active', game_name: '' });
    socket.frame({ type: 'status', uuid: B, status: 'away' });
    expect(ids(client.allPlayers)).toEqual([A]);
    socket.frame({ type: 'status', uuid: A, status: 'in-game', game_name: 'alpha', opponent_uuid: 7, x: 1 });
    expect(client.allPlayers[0]).toMatchObject({ status: 'in-game', game_name: 'alpha', opponent_uuid: '7' });
    expect(checks).toEqual([
      [{ type: 'status', uuid: B, status: 'away' }, lobbyTexts.opponentLeftGame],
      [
        { type: 'status', uuid: A, status: 'in-game', game_name: 'alpha', opponent_uuid: '7' },
        lobbyTexts.opponentLeftGame,
      ],
    ]);
  });

  it('runs the removal steps, drops the player, then runs the opponent-left check', async () => {
    const { t, client, socket } = await joined();
    const steps: string[] = [];
    t.services.onRemoveBefore = (msg) => steps.push(`before ${msg.uuid} ${ids(client.allPlayers).join(',')}`);
    t.services.opponentLeftCheck = (msg, reason) =>
      steps.push(`check ${msg.uuid} ${ids(client.allPlayers).join(',')} ${reason}`);
    socket.frame({ type: 'player', uuid: A });
    socket.frame({ type: 'player', uuid: B });
    socket.frame({ type: 'remove' });
    socket.frame({ type: 'remove', uuid: '' });
    socket.frame({ type: 'remove', uuid: A });
    expect(ids(client.allPlayers)).toEqual([B]);
    expect(steps).toEqual([`before ${A} ${A},${B}`, `check ${A} ${B} ${lobbyTexts.opponentDisconnected}`]);
  });

  it('hands each challenge and key message on as a fresh object of its known keys', async () => {
    const { t, client, socket } = await joined();
    const got: unknown[] = [];
    const record = (msg: unknown) => void got.push(msg);
    const handOffs = { onRequest: record, onAccept: record, onReject: record, onRevoke: record, onKey: record };
    Object.assign(t.services, handOffs);
    const request = { type: 'request', target_uuid: 'me', uuid: A, game_name: 'alpha', player_name: 'Ann' };
    socket.frame({ ...request, cxn_method: 'relay', server: 's', port: 6000, mod: '', extra: 1, avatar: {} });
    socket.frame({ type: 'accept', target_uuid: 'me', uuid: B, game_name: 'alpha', mod: 'card', port: '1' });
    socket.frame({ type: 'reject', uuid: A, game_name: 'x' });
    socket.frame({ type: 'revoke', uuid: A });
    const key = { type: 'key', uuid: 'me', cxn_method: 'relay', key: 'ACDEFG', server: '1.2.3.4', port: '8001' };
    socket.frame({ ...key, opponent_uuid: A, game_name: 'alpha', match_uuid: 'm', delay: 3 });
    socket.frame({ ...key, delay: '2' });
    socket.frame({ ...key, delay: { n: 1 } });
    expect(got).toEqual([
      { ...request, cxn_method: 'relay', server: 's', port: '6000', mod: '' },
      { type: 'accept', target_uuid: 'me', uuid: B, game_name: 'alpha', mod: 'card' },
      { type: 'reject', uuid: A },
      { type: 'revoke', uuid: A },
      { ...key, opponent_uuid: A, game_name: 'alpha', match_uuid: 'm', delay: 3 },
      { ...key, delay: '2' },
      key,
    ]);
    expect(client.allPlayers).toEqual([]);
  });
});

describe('bounds of what other players send', () => {
  afterEach(() => vi.useRealTimers());

  it('drops a frame over 256 KiB, with one log line a minute counting the drops', async () => {
    vi.useFakeTimers();
    const { t, client, socket } = await joined();
    const lines: unknown[] = [];
    t.services.logLine = (text) => lines.push(text);
    const huge = { type: 'player', uuid: A, player_name: 'x'.repeat(MAX_LOBBY_FRAME) };
    for (let i = 0; i < 5; i++) socket.frame(huge);
    socket.frame({ type: 'player', uuid: B });
    vi.advanceTimersByTime(60_000);
    socket.frame(huge);
    expect(ids(client.allPlayers)).toEqual([B]);
    expect(lines).toEqual([lobbyTexts.framesDropped(1), lobbyTexts.framesDropped(5)]);
  });

  it('cuts each text field to its length and a list of games to 1,000 entries before keeping it', async () => {
    const { client, socket } = await joined();
    const games = JSON.stringify(Array.from({ length: 1500 }, (_, i) => ({ label: `g${i}`, value: `g${i}` })));
    const long = 'é'.repeat(10_000);
    socket.frame({ type: 'player', uuid: A, player_name: long, location: long, avatar: long, games });
    socket.frame({ type: 'player', uuid: B, player_name: `${'n'.repeat(63)}😀` });
    socket.frame({ type: 'status', uuid: A, status: long });
    const [a, b] = client.allPlayers;
    expect([a.player_name.length, a.location.length, a.avatar.length, a.status.length]).toEqual([64, 64, 256, 256]);
    expect(JSON.parse(a.games)).toHaveLength(1000);
    expect(b.player_name).toBe('n'.repeat(63)); // never half a surrogate pair
  });

  it("a leaving player's games are handed to the page's memos to drop", async () => {
    const { t, socket } = await joined();
    const forgotten: unknown[] = [];
    t.services.forgetGames = (text) => forgotten.push(text);
    socket.frame({ type: 'player', uuid: A, games: '["alpha"]' });
    socket.frame({ type: 'remove', uuid: A });
    socket.frame({ type: 'remove', uuid: B });
    expect(forgotten).toEqual(['["alpha"]']);
  });
});

describe('starting the lobby', () => {
  const rom = (label: string, hash: string) => ({ label, value: `/roms/${label}.zip`, hash });
  const stored = JSON.stringify([
    { label: 'alpha', value: 'alpha', hash: 'h1', hashes: ['h1'] },
    { label: 'beta', value: 'beta', hash: 'h2', hashes: ['h2'] },
  ]);

  it.each([
    ['no ROMs: the setting stays', [], [], stored],
    [
      'ROMs: games without a ROM dropped, hashes attached',
      [rom('alpha', 'h9')],
      [],
      JSON.stringify([{ label: 'alpha', value: 'alpha', hash: 'h1', hashes: ['h9'] }]),
    ],
    [
      'an unlistable folder: no stored game dropped',
      [rom('alpha', 'h9')],
      ['/unplugged'],
      JSON.stringify([
        { label: 'alpha', value: 'alpha', hash: 'h1', hashes: ['h9'] },
        { label: 'beta', value: 'beta', hash: 'h2', hashes: [] },
      ]),
    ],
  ])('%s; the announced games are the text read before', async (_name, roms, unlistable, want) => {
    const sockets: FakeLobbySocket[] = [];
    const t = makeTestServices({ ...storedPlayer, games: stored }, { sockets });
    t.roms = roms;
    t.unlistable = unlistable;
    const client = createLobbyClient(t.services);
    await client.startLobby();
    expect(t.settings.get('games')).toBe(want);
    expect(sockets).toHaveLength(1);
    expect(sockets[0].url).toBe('ws://lobby.test:8081');
    expect(client.lobbyJoined).toBe(false);
    sockets[0].open();
    expect(client.lobbyJoined).toBe(true);
    expect(sockets[0].sent.map((s) => JSON.parse(s).games)).toEqual([stored]);
  });

  it('reads an empty games setting as an empty list when ROMs are scanned', async () => {
    const t = makeTestServices({ ...storedPlayer, games: '' });
    t.roms = [rom('alpha', 'h9')];
    await createLobbyClient(t.services).startLobby();
    expect(t.settings.get('games')).toBe('[]');
  });

  it.each([
    ['atmosphere', { did: 'did:plc:x', identifier: 'ann.test', avatar: 'https://a/img' }],
    ['gravatar', { did: '', identifier: '', avatar: '' }],
    ['other', { did: 'old-did', identifier: 'old-id', avatar: 'old-avatar' }],
  ])('loads the ATProto fields for the login method %s at each start', async (method, want) => {
    const t = makeTestServices({
      ...storedPlayer,
      login_method: method,
      did: 'did:plc:x',
      identifier: 'ann.test',
      avatar: 'https://a/img',
    });
    const client = createLobbyClient(t.services);
    Object.assign(client.activePlayer, { did: 'old-did', identifier: 'old-id', avatar: 'old-avatar', status: 'away' });
    const same = client.activePlayer;
    await client.startLobby();
    expect(client.activePlayer).toBe(same);
    expect(client.activePlayer).toMatchObject({
      ...want,
      uuid: storedPlayer.uuid,
      player_name: 'Ada',
      status: 'active',
      cxn_method: 'relay',
      server: 'relay.test',
      port: '6000',
    });
  });
});

describe('own status', () => {
  it('restores the status from before a game, and a change while waiting stores nothing', async () => {
    const { t, client, socket } = await joined();
    socket.frame({ type: 'player', uuid: storedPlayer.uuid, status: 'active' });
    expect(client.statusBeforeGame).toBe('active');

    client.sendAwayMsg();
    client.setStatus('in-game', 'alpha', '', 'match-1');
    expect(client.statusBeforeGame).toBe('away');
    client.setStatus(client.statusBeforeGame);
    expect(client.activePlayer.status).toBe('away');

    client.sendActiveMsg();
    client.setStatus('waiting');
    // Entered through waiting: the value of the last change that qualified stays.
    client.setStatus('in-game', 'alpha', B, 'match-2');
    expect(client.statusBeforeGame).toBe('away');
    client.setStatus('in-game', 'beta');
    expect(client.statusBeforeGame).toBe('away');

    expect(client.allPlayers[0]).toMatchObject({ status: 'in-game', game_name: 'beta', opponent_uuid: '' });
    expect(client.activePlayer).toMatchObject({ status: 'in-game', game_name: 'beta', opponent_uuid: '' });
    expect(JSON.parse(socket.sent[2])).toEqual({
      type: 'status',
      uuid: storedPlayer.uuid,
      status: 'in-game',
      game_name: 'alpha',
      opponent_uuid: '',
      match_uuid: 'match-1',
    });
    expect(t.logs).toEqual(
      ['away', 'in-game', 'away', 'active', 'waiting', 'in-game', 'in-game'].map(lobbyTexts.statusChanged),
    );
  });

  it('sends nothing on a connection that is not open', async () => {
    const sockets: FakeLobbySocket[] = [];
    const t = makeTestServices({ ...storedPlayer }, { sockets });
    const client = createLobbyClient(t.services);
    await client.startLobby();
    expect(() => client.sendAwayMsg()).not.toThrow();
    expect(client.activePlayer.status).toBe('away');
    sockets[0].open();
    expect(sockets[0].sent.map((s) => JSON.parse(s).type)).toEqual(['player']);
  });
});

describe('closing and failure', () => {
  const startedOnly = async () => {
    const sockets: FakeLobbySocket[] = [];
    const t = makeTestServices({ ...storedPlayer }, { sockets });
    const client = createLobbyClient(t.services);
    await client.startLobby();
    return { t, client, socket: sockets[0] };
  };

  it('reports only the connect failure for an error before the open', async () => {
    const { t, client, socket } = await startedOnly();
    socket.error();
    socket.closed(1006);
    expect(t.toasts).toEqual([lobbyTexts.unableToConnect]);
    expect(t.logs).toEqual([]);
    expect(client.lobbyJoined).toBe(false);
    expect(client.activePlayer.uuid).toBe('');
    expect(t.settings.get('uuid')).toBe('');
    expect(socket.sent).toEqual([]);
  });

  it('counts a close before the announcement, without an error, as a connect failure', async () => {
    const { t, client, socket } = await startedOnly();
    socket.closed(1006);
    expect(t.toasts).toEqual([lobbyTexts.unableToConnect]);
    expect(client.activePlayer.uuid).toBe('');
  });

  it('reports a lost connection once after the announcement', async () => {
    const { t, client, socket } = await joined();
    socket.frame({ type: 'player', uuid: A });
    socket.closed(1000);
    socket.closed(1000);
    expect(client.allPlayers).toEqual([]);
    expect(client.lobbyJoined).toBe(false);
    expect(t.toasts).toEqual([lobbyTexts.connectionLost]);
    expect(t.logs).toEqual([lobbyTexts.connectionLostLog]);
    expect(t.settings.get('uuid')).toBe('');
    expect(t.flushes).toBe(1);
  });

  it('a Log On after a connection lost during a match announces no opponent', async () => {
    const { t, client, sockets, socket } = await joined();
    client.setStatus('in-game', 'alpha', B, 'm-1');
    socket.closed(1000);
    t.settings.set('uuid', 'uuid-own');
    await client.startLobby();
    sockets[1].open();
    expect(JSON.parse(sockets[1].sent[0])).toMatchObject({ type: 'player', status: 'active', opponent_uuid: '' });
  });

  it('ignores the events of a connection it closed or replaced, and never reconnects', async () => {
    const { t, client, sockets } = await joined();
    const first = sockets[0];
    await client.startLobby();
    expect(first.closeCalls).toBe(1);
    expect(client.lobbyJoined).toBe(false);
    first.frame({ type: 'player', uuid: A });
    first.error();
    first.closed();
    expect(t.toasts).toEqual([]);
    expect(client.allPlayers).toEqual([]);
    sockets[1].open();
    expect(client.lobbyJoined).toBe(true);
    sockets[1].closed();
    expect(sockets).toHaveLength(2);
  });

  it('detaches every handler before the teardown close', async () => {
    const { t, client, socket } = await joined();
    client.closeForTeardown();
    expect(socket.closeCalls).toBe(1);
    expect([socket.onopen, socket.onmessage, socket.onclose, socket.onerror]).toEqual([null, null, null, null]);
    expect(t.toasts).toEqual([]);
  });
});

describe('logOut', () => {
  it.each([
    ['gravatar', 'Ada', 2],
    ['atmosphere', '', 3],
  ])('for %s clears the player and leaves an unannounced connection open', async (method, name, flushes) => {
    const { t, client, sockets } = await joined({ ...storedPlayer, login_method: method, avatar: 'https://a/img' });
    sockets[0].frame({ type: 'player', uuid: A });
    const done = client.logOut();
    expect(client.allPlayers).toEqual([]);
    expect(client.lobbyJoined).toBe(false);
    expect(sockets[0].closeCalls).toBe(1);
    sockets[0].closed();
    expect(t.toasts).toEqual([]);
    await done;
    expect(t.flushes).toBe(flushes);
    for (const [key, want] of [
      ['uuid', ''],
      ['avatar', ''],
      ['player_name', name],
    ]) {
      expect(t.settings.get(key)).toBe(want);
      expect(client.activePlayer[key as 'uuid']).toBe(want);
    }
    sockets[1].open();
    expect(sockets[1].sent).toEqual([]);
    // Its frames are handled as always.
    sockets[1].frame({ type: 'player', uuid: B });
    expect(ids(client.allPlayers)).toEqual([B]);
  });
});

describe('hand-offs filled after the client exists', () => {
  it('reads them at each message', async () => {
    const { t, socket } = await joined();
    const services: LobbyClientServices = t.services;
    socket.frame({ type: 'revoke', uuid: A });
    const got: string[] = [];
    services.onRevoke = (msg) => void got.push(msg.uuid ?? '');
    socket.frame({ type: 'revoke', uuid: B });
    expect(got).toEqual([B]);
  });
});

describe('frames in a burst', () => {
  // A client whose deferred handling runs when the test says so.
  async function batched() {
    const tasks: (() => void)[] = [];
    const sockets: FakeLobbySocket[] = [];
    const t = makeTestServices({ ...storedPlayer }, { sockets });
    t.services.defer = (handle) => void tasks.push(handle);
    const client = createLobbyClient(t.services);
    await client.startLobby();
    sockets[0].open();
    const runTask = () => tasks.shift()?.();
    return { t, client, socket: sockets[0], tasks, runTask };
  }

  it('handles the first frame at once and the ones after it together, in order, while they keep coming', async () => {
    const { client, socket, tasks, runTask } = await batched();
    socket.frame({ type: 'player', uuid: A, status: 'active' });
    expect(ids(client.allPlayers)).toEqual([A]);
    socket.frame({ type: 'player', uuid: B });
    socket.frame({ type: 'status', uuid: B, status: 'away' });
    socket.frame({ type: 'remove', uuid: A });
    expect(ids(client.allPlayers)).toEqual([A]);
    runTask();
    expect(ids(client.allPlayers)).toEqual([B]);
    expect(client.allPlayers[0].status).toBe('away');
    // That batch had frames, so the next ones wait again; an empty turn ends the batching.
    socket.frame({ type: 'status', uuid: B, status: 'active' });
    expect(client.allPlayers[0].status).toBe('away');
    runTask();
    expect(client.allPlayers[0].status).toBe('active');
    runTask();
    expect(tasks).toEqual([]);
    socket.frame({ type: 'status', uuid: B, status: 'waiting' });
    expect(client.allPlayers[0].status).toBe('waiting');
  });

  it('new players of a batch join the list in arrival order, before any other message of the batch is handled', async () => {
    const { client, socket, runTask } = await batched();
    socket.frame({ type: 'player', uuid: A });
    socket.frame({ type: 'player', uuid: 'c', player_name: 'Cy' });
    socket.frame({ type: 'player', uuid: 'd' });
    socket.frame({ type: 'player', uuid: 'c', player_name: 'Cyd' }); // the same newcomer again
    socket.frame({ type: 'status', uuid: 'd', status: 'away' });
    socket.frame({ type: 'player', uuid: 'e' });
    socket.frame({ type: 'remove', uuid: 'c' });
    socket.frame({ type: 'player', uuid: 'f' });
    runTask();
    expect(client.allPlayers.map((p) => [p.uuid, p.status, p.player_name])).toEqual([
      [A, '', ''],
      ['d', 'away', ''],
      ['e', '', ''],
      ['f', '', ''],
    ]);
    // Positions of the joined entries are right: statuses find them.
    socket.frame({ type: 'status', uuid: 'f', status: 'in-game' });
    socket.frame({ type: 'status', uuid: 'e', status: 'waiting' });
    runTask();
    expect(client.allPlayers.map((p) => p.status)).toEqual(['', 'away', 'waiting', 'in-game']);
  });

  it('reads each frame as it arrives: one without a message neither starts a batch nor waits in one', async () => {
    const { t, client, socket, tasks, runTask } = await batched();
    const lines: unknown[] = [];
    t.services.logLine = (text) => lines.push(text);
    for (const text of ['not json', '[1]', '"a"', 'null']) socket.frame(text);
    expect(tasks).toEqual([]); // nothing was handled, so nothing waits
    socket.frame({ type: 'player', uuid: A });
    expect(ids(client.allPlayers)).toEqual([A]);
    socket.frame({ type: 'player', uuid: B, player_name: 'x'.repeat(MAX_LOBBY_FRAME) });
    expect(lines).toEqual([lobbyTexts.framesDropped(1)]); // dropped on arrival, before the batch runs
    socket.frame({ type: 'player', uuid: B });
    runTask();
    expect(ids(client.allPlayers)).toEqual([A, B]);
  });

  it('handles the waiting frames before a close, and none of a replaced connection', async () => {
    const { client, socket, runTask } = await batched();
    socket.frame({ type: 'player', uuid: A });
    socket.frame({ type: 'status', uuid: A, status: 'away' });
    socket.closed();
    expect(client.allPlayers).toEqual([]); // emptied after the waiting status was applied, not refilled by it
    expect(client.lobbyJoined).toBe(false);

    const again = await batched();
    again.socket.frame({ type: 'player', uuid: A });
    again.socket.frame({ type: 'player', uuid: B });
    await again.client.startLobby(); // a new connection in place of the first
    again.runTask();
    expect(again.client.allPlayers).toEqual([]);
    runTask();
  });
});

describe('finding entries by uuid', () => {
  it('finds the right entry after removals and after the list was changed from outside', async () => {
    const { client, socket } = await joined();
    for (const uuid of [A, B, 'c', 'd']) socket.frame({ type: 'player', uuid, status: 'active' });
    socket.frame({ type: 'remove', uuid: B });
    socket.frame({ type: 'status', uuid: 'd', status: 'away' });
    client.allPlayers.splice(0, 1);
    socket.frame({ type: 'status', uuid: 'c', status: 'in-game' });
    socket.frame({ type: 'player', uuid: A, player_name: 'Ann' });
    expect(client.allPlayers.map((p) => [p.uuid, p.status, p.player_name])).toEqual([
      ['c', 'in-game', ''],
      ['d', 'away', ''],
      [A, '', 'Ann'],
    ]);
  });
});
