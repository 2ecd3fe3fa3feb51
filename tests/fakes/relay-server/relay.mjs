// A stand-in for the regional relay server on a loopback address: host
// registration, guest join, the OPPADDR announcement to both sides and the
// relay tunnel between the two endpoints of a joined session. No dependencies.
//
// Datagrams (text):
//   host -> relay   host|<token>        answered by a six-character session key
//   guest -> relay  rjoin|<key>         OPPADDR <ip>:<port>:<session id> to both sides
//   after the join, every other datagram of either side is forwarded to the other.
import dgram from 'node:dgram';

export const KEY_ALPHABET = '234679ACDEFGHJKMNPQRTVWXYZ';
export const DEFAULT_TOKEN = 'bWlyZWwx';
export const MODES = ['session', 'refuse', 'nokey', 'maxcn', 'relay-only', 'wrong-oppaddr', 'silent'];

const endpointText = (rinfo) => `${rinfo.address}:${rinfo.port}`;

function splitEndpoint(text) {
  const colon = text.lastIndexOf(':');
  return { host: text.slice(0, colon), port: Number(text.slice(colon + 1)) };
}

function bindSocket(host, port) {
  return new Promise((resolve, reject) => {
    const socket = dgram.createSocket('udp4');
    socket.once('error', reject);
    socket.bind(port, host, () => {
      socket.off('error', reject);
      resolve(socket);
    });
  });
}

function sendText(socket, to, text) {
  const { host, port } = splitEndpoint(to);
  return new Promise((resolve, reject) =>
    socket.send(Buffer.from(text, 'utf8'), port, host, (e) => (e ? reject(e) : resolve())),
  );
}

/**
 * Starts the relay. `mode` is one of MODES; `refusal` is the reply of the
 * `refuse` mode; `onEvent` gets every received and forwarded datagram.
 * Answers a handle; `address` is "ip:port" (port 0 lets the system choose).
 */
export async function startRelayServer({
  host = '127.0.0.2',
  port = 8001,
  token = DEFAULT_TOKEN,
  mode = 'session',
  refusal = 'ERR busy',
  onEvent = () => {},
} = {}) {
  if (!MODES.includes(mode)) throw new Error(`unknown mode: ${mode}`);
  const socket = await bindSocket(host, port);
  const address = `${host}:${socket.address().port}`;
  const sessions = new Map(); // key -> { id, host, guest }
  const peers = new Map(); // endpoint -> the other endpoint of its joined session
  const received = [];
  const forwarded = [];
  let nextSessionId = 1;

  const reply = (to, text) => sendText(socket, to, text).catch(() => {});

  function freshKey() {
    for (;;) {
      let key = '';
      for (let i = 0; i < 6; i++) key += KEY_ALPHABET[Math.floor(Math.random() * KEY_ALPHABET.length)];
      if (!sessions.has(key)) return key;
    }
  }

  function register(from, text) {
    if (text !== `host|${token}`) return reply(from, 'ERR bad token');
    const key = freshKey();
    sessions.set(key, { id: String(nextSessionId++), host: from, guest: null });
    return reply(from, key);
  }

  // Pairs the two endpoints for the tunnel and tells each the other's address
  // (`shift` moves the announced ports, so a punch attempt aims at nothing).
  function announce(session, shift) {
    peers.set(session.host, session.guest);
    peers.set(session.guest, session.host);
    const h = splitEndpoint(session.host);
    const g = splitEndpoint(session.guest);
    reply(session.host, `OPPADDR ${g.host}:${g.port + shift}:${session.id}`);
    reply(session.guest, `OPPADDR ${h.host}:${h.port + shift}:${session.id}`);
  }

  function join(from, key) {
    if (mode === 'maxcn') return reply(from, 'MAXCN 2');
    const session = sessions.get(key);
    if (mode === 'nokey' || !session) return reply(from, 'NOKEY');
    if (session.guest && session.guest !== from) return reply(from, 'MAXCN 2');
    session.guest = from;
    if (mode === 'relay-only') {
      peers.set(session.host, session.guest);
      peers.set(session.guest, session.host);
      return reply(from, 'RELAY');
    }
    announce(session, mode === 'wrong-oppaddr' ? 1000 : 0);
  }

  function forward(from, data) {
    const to = peers.get(from);
    if (!to) return;
    const { host: toHost, port: toPort } = splitEndpoint(to);
    const entry = { from, to, bytes: data.length };
    forwarded.push(entry);
    onEvent({ event: 'forwarded', ...entry });
    socket.send(data, toPort, toHost, () => {});
  }

  socket.on('message', (data, rinfo) => {
    const from = endpointText(rinfo);
    const text = data.toString('utf8');
    const entry = { from, text };
    received.push(entry);
    onEvent({ event: 'received', ...entry });
    if (mode === 'silent') return;
    if (mode === 'refuse') return void reply(from, refusal);
    if (text.startsWith('host|')) return void register(from, text);
    if (text.startsWith('rjoin|')) return void join(from, text.slice('rjoin|'.length));
    forward(from, data);
  });

  return {
    address,
    port: socket.address().port,
    received,
    forwarded,
    setMode(next) {
      if (!MODES.includes(next)) throw new Error(`unknown mode: ${next}`);
      mode = next;
    },
    /** One datagram from another loopback address (port chosen by the system). */
    async sendFrom(fromHost, to, text) {
      const other = await bindSocket(fromHost, 0);
      try {
        await sendText(other, to, text);
      } finally {
        other.close();
      }
    },
    close() {
      return new Promise((resolve) => socket.close(() => resolve()));
    },
  };
}
