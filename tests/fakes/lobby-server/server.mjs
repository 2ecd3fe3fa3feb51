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
  let nextId = 1;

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
    stop() {
      for (const c of connections) if (c.open) c.ws.terminate();
      return new Promise((resolve) => wss.close(() => resolve()));
    },
  };
}

function safeParse(text) {
  try {
    return JSON.parse(text);
  } catch {
    return undefined;
  }
}
