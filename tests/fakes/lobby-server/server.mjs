// A loopback stand-in for the lobby server: it behaves as the lobby client
// relies on, and no more. After a client's `player` message it stores the
// record (with `location` and `country_code` filled), sends the newcomer every
// stored player, its own included, and the newcomer's copy to every other
// announced client. `status` updates the record and goes to every other
// announced client; `request` and `accept` go to `target_uuid`; `reject`,
// `revoke` and `key` to the addressee in `uuid`; each forwarded copy carries
// the sender's announced uuid in `uuid`. A connection that ends makes the
// server send `remove` with its uuid to every announced client.
//
// `ws` is loaded through createRequire so this module also loads from a
// jsdom Vitest suite, whose resolver would pick the browser stub of `ws`.
import { createRequire } from 'node:module';

const require = createRequire(import.meta.url);
const { WebSocketServer } = require('ws');

const DEFAULT_GEO = { country_code: 'us', location: 'Localhost' };

function plainObject(value) {
  return typeof value === 'object' && value !== null && !Array.isArray(value) ? value : null;
}

/**
 * Starts the server; `port` 0 lets the OS pick one. `onEvent` receives
 * `{event: 'received', from, text}` for every frame a client sends.
 * Answers a handle with the bound `port` and the controls.
 */
export async function startLobbyServer({ host = '127.0.0.1', port = 8081, onEvent = () => {} } = {}) {
  const wss = new WebSocketServer({ host, port });
  await new Promise((resolve, reject) => {
    wss.once('listening', resolve);
    wss.once('error', reject);
  });

  const players = new Map(); // uuid -> stored record, in order of first announcement
  const geo = new Map(); // uuid -> { country_code, location }
  const connections = []; // every connection ever accepted, in order
  const received = []; // { from, text } of every frame, in order
  const flooded = new Set(); // uuids of the hostile flood's players
  let nextId = 1;
  // { target, uuid, player_name }: the next accept forwarded to `target` is
  // followed, in the same write burst, by one from the socketless `uuid`.
  let acceptAlong = null;

  const announced = () => connections.filter((c) => c.open && c.uuid !== '');
  const byUuid = (uuid) => announced().find((c) => c.uuid === uuid);
  const sendTo = (conn, message) => conn.ws.send(typeof message === 'string' ? message : JSON.stringify(message));
  const broadcast = (message, except) => {
    for (const c of announced()) if (c !== except) sendTo(c, message);
  };

  function store(record) {
    const g = geo.get(record.uuid) ?? DEFAULT_GEO;
    const { type: _type, ...fields } = record;
    const stored = { ...fields, location: g.location, country_code: g.country_code };
    players.set(record.uuid, stored);
    return stored;
  }

  function removePlayer(uuid) {
    players.delete(uuid);
    broadcast({ type: 'remove', uuid });
  }

  function handleFrame(conn, text) {
    const msg = plainObject(safeParse(text));
    if (!msg || typeof msg.type !== 'string') return;
    const sender = conn.uuid;
    switch (msg.type) {
      case 'player': {
        if (typeof msg.uuid !== 'string' || msg.uuid === '') return;
        conn.uuid = msg.uuid;
        const stored = store(msg);
        for (const p of players.values()) sendTo(conn, { type: 'player', ...p });
        broadcast({ type: 'player', ...stored }, conn);
        return;
      }
      case 'status': {
        const uuid = sender || msg.uuid;
        const record = players.get(uuid);
        if (record) {
          for (const k of ['status', 'game_name', 'opponent_uuid']) if (typeof msg[k] === 'string') record[k] = msg[k];
        }
        broadcast({ ...msg, uuid }, conn);
        return;
      }
      case 'request':
      case 'accept': {
        const to = byUuid(msg.target_uuid);
        if (to) sendTo(to, { ...msg, uuid: sender });
        if (to && msg.type === 'accept' && acceptAlong?.target === msg.target_uuid) {
          const { uuid, player_name } = acceptAlong;
          acceptAlong = null;
          sendTo(to, { ...msg, uuid, player_name });
        }
        return;
      }
      case 'reject':
      case 'revoke':
      case 'key': {
        const to = byUuid(msg.uuid);
        if (to) sendTo(to, { ...msg, uuid: sender });
        return;
      }
    }
  }

  wss.on('connection', (ws) => {
    const conn = { id: nextId++, ws, uuid: '', open: true, received: [] };
    connections.push(conn);
    ws.on('message', (data, isBinary) => {
      if (isBinary) return;
      const text = data.toString();
      conn.received.push(text);
      received.push({ from: conn.uuid, text });
      onEvent({ event: 'received', from: conn.uuid, text });
      handleFrame(conn, text);
    });
    ws.on('close', () => {
      conn.open = false;
      // Another connection may have announced the same uuid since.
      if (conn.uuid !== '' && !byUuid(conn.uuid)) removePlayer(conn.uuid);
    });
    ws.on('error', () => {});
  });

  function client(uuid) {
    const c = byUuid(uuid);
    if (!c) throw new Error(`no connected client with uuid ${uuid}`);
    return c;
  }

  return {
    host,
    port: wss.address().port,
    get address() {
      return `${host}:${wss.address().port}`;
    },
    /** Every frame received so far: { from, text }. */
    received,
    /** A snapshot of every connection: { id, uuid, open, received }. */
    connections: () => connections.map(({ id, uuid, open, received: r }) => ({ id, uuid, open, received: [...r] })),
    /** The stored players, in announcement order. */
    players: () => [...players.values()].map((p) => ({ ...p })),
    /** A synthetic player without a socket; its copy goes to every announced client. */
    announce(player) {
      if (!plainObject(player) || typeof player.uuid !== 'string' || player.uuid === '')
        throw new Error('announce needs a player with a uuid');
      broadcast({ type: 'player', ...store(player) });
    },
    remove(uuid) {
      removePlayer(uuid);
    },
    /** The next accept to `target` comes with one from the socketless player `uuid` right behind it. */
    acceptAlongside(target, uuid, player_name) {
      acceptAlong = { target, uuid, player_name };
    },
    /** Sets the flag and location of one player; a stored player's new copy goes to everyone. */
    geo(uuid, code, location) {
      geo.set(uuid, { country_code: code, location });
      const record = players.get(uuid);
      if (record) broadcast({ type: 'player', ...store(record) });
    },
    /** A raw text frame to one client. */
    send(uuid, text) {
      sendTo(client(uuid), String(text));
    },
    /** Closes one client with a close frame. */
    close(uuid, code = 1000) {
      client(uuid).ws.close(code);
    },
    /** Ends one client's connection without a close frame: the client sees 1006. */
    drop(uuid) {
      client(uuid).ws.terminate();
    },
    /**
     * `count` synthetic players (no socket), all sent to every announced client
     * in one go; `onStart` gets, and the call answers, the time the sending started (Date.now()).
     */
    burst(count, onStart = () => {}) {
      // Made up, stored and written out as frame texts first, so the stamp is
      // the start of the sending alone: a fresh process's first thousand
      // JSON.stringify calls took longer than the page's handling of them.
      const random = seededRandom(count);
      const texts = Array.from({ length: count }, (_, i) => {
        const p = syntheticPlayer(i, random);
        geo.set(p.uuid, { country_code: p.country_code, location: p.location });
        return JSON.stringify({ type: 'player', ...store(p) });
      });
      const startedAt = Date.now();
      onStart(startedAt);
      for (const text of texts) broadcast(text);
      return startedAt;
    },
    /**
     * `count` status messages over the stored players without a socket, the
     * last one the marker: the first of them goes `in-game` against the
     * second (the only status of the burst that names an opponent; no burst
     * player has one before). Answers the time the sending started (Date.now()).
     */
    statusBurst(count, onStart = () => {}) {
      const socketless = new Set(announced().map((c) => c.uuid));
      const listed = [...players.values()].filter((p) => !socketless.has(p.uuid));
      if (listed.length === 0) throw new Error('statusBurst needs listed players (run burst first)');
      // Written out first, as the players of a burst are.
      const statuses = ['active', 'away', 'waiting', 'active'];
      const texts = Array.from({ length: count }, (_, i) => {
        const last = i === count - 1;
        const p = last ? listed[0] : listed[i % listed.length];
        const opponent = listed[1 % listed.length];
        const msg = last
          ? { type: 'status', uuid: p.uuid, status: 'in-game', game_name: 'marker', opponent_uuid: opponent.uuid }
          : { type: 'status', uuid: p.uuid, status: statuses[i % statuses.length], game_name: '', opponent_uuid: '' };
        Object.assign(p, { status: msg.status, game_name: msg.game_name, opponent_uuid: msg.opponent_uuid });
        return JSON.stringify(msg);
      });
      const startedAt = Date.now();
      onStart(startedAt);
      for (const text of texts) broadcast(text);
      return startedAt;
    },
    /**
     * Hostile: `count` players `flood-<i>`, each with its own `games` text of
     * about `bytes` characters, sent to every announced client. Only their
     * uuids are kept here, so the fake stays small; `removeFlood` removes them.
     */
    floodPlayers(count, bytes) {
      for (let i = 0; i < count; i++) {
        const uuid = `flood-${i}`;
        flooded.add(uuid);
        const entries = [];
        for (let size = 2, k = 0; size < bytes; k++) {
          const label = `flood${i}-${k}`;
          const entry = { label, value: label, hash: String(k).padStart(64, '0'), emulator: 'flycast' };
          entries.push(entry);
          size += JSON.stringify(entry).length + 1;
        }
        const player = { uuid, player_name: `Flood ${i}`, games: JSON.stringify(entries), status: 'active' };
        broadcast({ type: 'player', ...player, ...DEFAULT_GEO });
      }
    },
    removeFlood() {
      for (const uuid of flooded) broadcast({ type: 'remove', uuid });
      flooded.clear();
    },
    /**
     * Hostile: `count` request frames to the client `uuid`, in turn from every
     * stored player without a socket and from as many uuids nobody listed,
     * each with a name of `nameBytes` characters.
     */
    requestFlood(uuid, count, nameBytes = 16) {
      const to = client(uuid);
      const socketless = new Set(announced().map((c) => c.uuid));
      const senders = [...players.keys(), ...flooded].filter((u) => !socketless.has(u));
      const name = 'R'.repeat(nameBytes);
      for (let i = 0; i < count; i++) {
        const from = i % 2 === 0 && senders.length > 0 ? senders[(i / 2) % senders.length] : `stranger-${i}`;
        sendTo(to, {
          type: 'request',
          target_uuid: uuid,
          uuid: from,
          game_name: 'scud',
          player_name: name,
          cxn_method: 'relay',
          server: '127.0.0.2',
          port: '6000',
          mod: '',
        });
      }
    },
    stop() {
      for (const c of connections) if (c.open) c.ws.terminate();
      return new Promise((resolve) => wss.close(() => resolve()));
    },
  };
}

// A small deterministic generator, so a burst of one size is the same every run.
function seededRandom(seed) {
  let x = (seed * 2654435761) >>> 0 || 1;
  return () => {
    x ^= x << 13;
    x >>>= 0;
    x ^= x >>> 17;
    x ^= x << 5;
    x >>>= 0;
    return x / 4294967296;
  };
}

const GAME_POOL = Array.from({ length: 40 }, (_, i) => `game${String(i).padStart(2, '0')}`);

/** The usual dump of a pool game: 16 hex digits of FNV-1a 64 over its label (the scale benchmark owns some). */
export function poolGameHash(label) {
  let h = 0xcbf29ce484222325n;
  for (const c of Buffer.from(label, 'utf8')) h = BigInt.asUintN(64, (h ^ BigInt(c)) * 0x100000001b3n);
  return h.toString(16).padStart(16, '0');
}
const FLAGS = [
  ['us', 'Chicago'],
  ['de', 'Berlin'],
  ['jp', 'Osaka'],
  ['br', 'Sao Paulo'],
  ['fr', 'Lyon'],
  ['gb', 'Leeds'],
  ['ca', 'Toronto'],
  ['au', 'Perth'],
];

// Player i of a burst: a name of 8-16 letters, a flag, 20 games with hashes
// (mostly the pool's usual dump, now and then another) and their emulators,
// a mixed status.
function syntheticPlayer(i, random) {
  const pick = (n) => Math.floor(random() * n);
  const letters = 'abcdefghijklmnopqrstuvwxyz';
  let name = letters[pick(26)].toUpperCase();
  const length = 8 + pick(9);
  while (name.length < length) name += letters[pick(26)];
  const pool = [...GAME_POOL];
  const games = [];
  for (let g = 0; g < 20; g++) {
    const label = pool.splice(pick(pool.length), 1)[0];
    const hash = pick(8) === 0 ? Array.from({ length: 16 }, () => pick(16).toString(16)).join('') : poolGameHash(label);
    const emulator = Number(label.slice(4)) % 2 === 0 ? 'flycast' : 'supermodel';
    games.push({ label, value: label, hash, emulator });
  }
  const [country_code, location] = FLAGS[pick(FLAGS.length)];
  const status = ['active', 'active', 'away', 'waiting', 'in-game'][pick(5)];
  const hex = i.toString(16).padStart(12, '0');
  return {
    uuid: `0190ffff-0000-7000-8000-${hex}`,
    player_name: name,
    games: JSON.stringify(games),
    game_name: status === 'in-game' ? games[0].label : '',
    status,
    opponent_uuid: '',
    cxn_method: 'relay',
    server: '127.0.0.2',
    port: String(6000 + (i % 1000)),
    location,
    country_code,
    email_sha: '',
    did: '',
    identifier: '',
    avatar: '',
  };
}

function safeParse(text) {
  try {
    return JSON.parse(text);
  } catch {
    return undefined;
  }
}
