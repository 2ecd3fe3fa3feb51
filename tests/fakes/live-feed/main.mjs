// A Jetstream stand-in for the tests: reads the test PDS's repository stream
// (com.atproto.sync.subscribeRepos) and serves its match and replay writes as
// Jetstream commit events at ws://<host>:<port>/subscribe.
//
//   node main.mjs [--pds ws://localhost:<pds port>] [--host 127.0.0.1] [--port 8091]
//
// Without --pds only injected events flow. Subscribers choose collections with
// repeated `wantedCollections` query parameters (none: all) and resume with
// `cursor` (microseconds): the kept events after it come first, then live ones.
// An `options_update` message replaces the connection's wanted collections.
//
// stdout, one JSON object a line:
//   {"event":"listening","address":"127.0.0.1:<port>","url":"ws://127.0.0.1:<port>/subscribe"}  once
//   {"event":"connection","url":"/subscribe?..."}      for each subscriber
//   {"event":"message","text":"..."}                    for each client message, as sent
//   {"event":"stored","time_us":N,"collection":...}     for each event taken from the PDS
//   {"event":"done","cmd":...} or {"event":"error",...} for each control line
// Control lines on stdin:
//   {"cmd":"inject","event":{...}}   a JSON event to every subscriber; kept for
//                                    later cursors when it carries a numeric time_us
//   {"cmd":"inject","text":"..."}    raw text (malformed frames) to every subscriber
//   {"cmd":"drop"}                   every connection ended without a close frame
// It ends when its standard input closes.
import { parseArgs } from 'node:util';
import { IdResolver } from '@atproto/identity';
import { Firehose } from '@atproto/sync';
import { WebSocketServer } from 'ws';
import { print, readControlLines } from '../control-lines.mjs';

const COLLECTIONS = ['app.mirel.lobby.replay', 'app.mirel.lobby.match'];

const { values: opts } = parseArgs({
  options: {
    pds: { type: 'string' },
    host: { type: 'string', default: '127.0.0.1' },
    port: { type: 'string', default: '8091' },
  },
});
const port = Number(opts.port);
if (!Number.isInteger(port) || port < 0 || port > 65535) {
  process.stderr.write('fake live feed: invalid --port\n');
  process.exit(2);
}

/** Events in stream order; time_us strictly increasing. */
const events = [];
let lastTime = 0;
const clients = new Set();

function nextTime() {
  lastTime = Math.max(lastTime + 1, Date.now() * 1000);
  return lastTime;
}

function wants(client, event) {
  const collection = event?.commit?.collection;
  return client.wanted.size === 0 || collection === undefined || client.wanted.has(collection);
}

function deliver(event) {
  const text = JSON.stringify(event);
  for (const c of clients) if (wants(c, event)) c.ws.send(text);
}

const server = new WebSocketServer({ host: opts.host, port, path: '/subscribe' });
await new Promise((resolve, reject) => {
  server.once('listening', resolve);
  server.once('error', reject);
});

server.on('connection', (ws, req) => {
  print({ event: 'connection', url: req.url });
  const query = new URL(req.url ?? '/', 'ws://feed').searchParams;
  const client = { ws, wanted: new Set(query.getAll('wantedCollections')) };
  const cursor = query.has('cursor') ? Number(query.get('cursor')) : NaN;
  // The backlog after the cursor goes out before the client counts as live,
  // so no event is sent twice or skipped.
  if (Number.isFinite(cursor)) {
    for (const e of events) if (e.time_us > cursor && wants(client, e)) ws.send(JSON.stringify(e));
  }
  clients.add(client);
  ws.on('message', (data) => {
    const text = data.toString();
    print({ event: 'message', text });
    try {
      const m = JSON.parse(text);
      if (m?.type === 'options_update' && Array.isArray(m.payload?.wantedCollections)) {
        client.wanted = new Set(m.payload.wantedCollections.filter((c) => typeof c === 'string'));
      }
    } catch {
      // not JSON: echoed above, otherwise ignored
    }
  });
  ws.on('close', () => clients.delete(client));
  ws.on('error', () => clients.delete(client));
});

const address = `${opts.host}:${server.address().port}`;

let firehose;
if (opts.pds) {
  let lastSeq = 0;
  firehose = new Firehose({
    service: opts.pds,
    idResolver: new IdResolver(),
    unauthenticatedCommits: true,
    filterCollections: COLLECTIONS,
    excludeIdentity: true,
    excludeAccount: true,
    excludeSync: true,
    // From the start of the PDS's stream, and on a reconnect from the last
    // sequence number seen, so every write is kept once. This Firehose reads
    // the option's value where it means to call it, so the option is a getter
    // answering the number itself.
    get getCursor() {
      return lastSeq;
    },
    subscriptionReconnectDelay: 200,
    handleEvent: (evt) => {
      lastSeq = Math.max(lastSeq, evt.seq);
      if (evt.event !== 'create' && evt.event !== 'update' && evt.event !== 'delete') return;
      const commit = { rev: evt.rev, operation: evt.event, collection: evt.collection, rkey: evt.rkey };
      if (evt.event !== 'delete') {
        commit.cid = evt.cid.toString();
        // BlobRef's toJSON gives the blob's JSON form ({$type, ref: {$link}, ...}).
        commit.record = JSON.parse(JSON.stringify(evt.record));
      }
      const event = { did: evt.did, time_us: nextTime(), kind: 'commit', commit };
      events.push(event);
      print({ event: 'stored', time_us: event.time_us, collection: evt.collection, rkey: evt.rkey });
      deliver(event);
    },
    onError: (err) => process.stderr.write(`fake live feed: ${err?.message ?? err}: ${err?.cause?.message ?? err?.cause ?? ""}\n`),
  });
  void firehose.start();
}

print({ event: 'listening', address, url: `ws://${address}/subscribe` });

const controls = {
  inject(c) {
    if (typeof c.text === 'string') {
      for (const client of clients) client.ws.send(c.text);
      return;
    }
    if (c.event === undefined) throw new Error('inject needs "event" or "text"');
    if (typeof c.event?.time_us === 'number') {
      lastTime = Math.max(lastTime, c.event.time_us);
      events.push(c.event);
    }
    const text = JSON.stringify(c.event);
    for (const client of clients) client.ws.send(text);
  },
  drop() {
    for (const client of clients) client.ws.terminate();
    clients.clear();
  },
};

readControlLines(controls, async () => {
  for (const client of clients) client.ws.terminate();
  server.close();
  await firehose?.destroy().catch(() => {});
  process.exit(0);
});
