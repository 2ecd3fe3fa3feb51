// A replay-service stand-in for the tests: an indexer over the test PDS that
// answers the service's four GET paths from the PDS's own XRPC methods.
//
//   node main.mjs --pds http://localhost:<pds port> [--host 127.0.0.1] [--port 8090]
//
//   /api/replays?page=N&pageSize=N   every app.mirel.lobby.replay record of every
//                                    repository, newest createdAt first, paged
//   /api/records/<actor>?limit=N[&cursor=C]   com.atproto.repo.listRecords
//   /api/profiles/<did>              the account's app.bsky.actor.profile record
//   /api/blobs/<did>/<cid>           com.atproto.sync.getBlob
//
// stdout, one JSON object a line: {"event":"listening","address":"127.0.0.1:<port>"}
// once, then {"event":"request","url":...} per request and {"event":"done",...}
// or {"event":"error",...} per control line. Control line on stdin:
//   {"cmd":"force","path":"/api/replays","status":500,"statusText":"...","body":"...","delayMs":300}
// answers requests whose path (or path and query) equals `path` with that
// status and body after the delay; without `status` the real answer follows
// the delay; a line with only `path` lifts the force. With "trickleMs" the
// answer is a 200 whose body comes one byte every trickleMs and never ends
// (a hostile service that the stall rule of under 1 byte/s never catches).
// It ends when its standard input closes. No dependencies: node:http and fetch.
import http from 'node:http';
import { parseArgs } from 'node:util';
import { print, readControlLines } from '../control-lines.mjs';

const REPLAY = 'app.mirel.lobby.replay';
const PROFILE = 'app.bsky.actor.profile';

const { values: opts } = parseArgs({
  options: {
    pds: { type: 'string' },
    host: { type: 'string', default: '127.0.0.1' },
    port: { type: 'string', default: '8090' },
  },
});
const port = Number(opts.port);
if (!opts.pds || !Number.isInteger(port) || port < 0 || port > 65535) {
  process.stderr.write('usage: main.mjs --pds <url> [--host 127.0.0.1] [--port 8090]\n');
  process.exit(2);
}
const pds = opts.pds.replace(/\/+$/, '');

class Upstream extends Error {
  constructor(status, text) {
    super(text);
    this.status = status;
  }
}

async function xrpc(nsid, params) {
  const res = await fetch(`${pds}/xrpc/${nsid}?${new URLSearchParams(params)}`);
  if (!res.ok) throw new Upstream(res.status, await res.text());
  return res;
}

async function xrpcJson(nsid, params) {
  return (await xrpc(nsid, params)).json();
}

async function allPages(nsid, params, key) {
  const out = [];
  let cursor;
  do {
    const page = await xrpcJson(nsid, { ...params, ...(cursor ? { cursor } : {}) });
    out.push(...(page[key] ?? []));
    cursor = page.cursor;
  } while (cursor);
  return out;
}

function serviceRecord(repo, record) {
  const v = record.value ?? {};
  return {
    repo,
    rkey: record.uri.split('/').pop(),
    matchUuid: v.matchUuid,
    gameName: v.gameName,
    emulator: v.emulator,
    playerNum: v.playerNum,
    filename: v.filename,
    createdAt: v.createdAt,
    blobCid: v.replay?.ref?.$link ?? '',
    countryCode: v.countryCode,
    opponents: v.opponents ?? [],
    duration: v.duration,
  };
}

async function replays(query) {
  const page = Math.max(1, Number(query.get('page')) || 1);
  const pageSize = Math.max(1, Number(query.get('pageSize')) || 50);
  const repos = await allPages('com.atproto.sync.listRepos', { limit: '1000' }, 'repos');
  const all = [];
  for (const { did } of repos) {
    const records = await allPages('com.atproto.repo.listRecords', { repo: did, collection: REPLAY, limit: '100' }, 'records');
    for (const r of records) all.push(serviceRecord(did, r));
  }
  all.sort((a, b) => String(b.createdAt ?? '').localeCompare(String(a.createdAt ?? '')));
  return {
    records: all.slice((page - 1) * pageSize, page * pageSize),
    page,
    pageSize,
    totalPages: Math.max(1, Math.ceil(all.length / pageSize)),
  };
}

async function records(actor, query) {
  const params = { repo: actor, collection: REPLAY, limit: query.get('limit') ?? '100' };
  if (query.get('cursor')) params.cursor = query.get('cursor');
  const page = await xrpcJson('com.atproto.repo.listRecords', params);
  return { records: (page.records ?? []).map((r) => ({ uri: r.uri, value: r.value })), cursor: page.cursor };
}

async function profile(did) {
  const repo = await xrpcJson('com.atproto.repo.describeRepo', { repo: did });
  const view = { did: repo.did, handle: repo.handle };
  try {
    const { value } = await xrpcJson('com.atproto.repo.getRecord', { repo: did, collection: PROFILE, rkey: 'self' });
    if (typeof value?.displayName === 'string') view.displayName = value.displayName;
    const cid = value?.avatar?.ref?.$link;
    if (typeof cid === 'string') view.avatar = `${pds}/xrpc/com.atproto.sync.getBlob?${new URLSearchParams({ did, cid })}`;
  } catch (e) {
    if (!(e instanceof Upstream)) throw e; // no profile record: handle only
  }
  return view;
}

function send(res, status, body, type = 'application/json', statusText = undefined) {
  const bytes = Buffer.isBuffer(body) ? body : Buffer.from(typeof body === 'string' ? body : JSON.stringify(body));
  res.writeHead(status, statusText, { 'content-type': type, 'content-length': bytes.length });
  res.end(bytes);
}

async function answer(url, res) {
  const parts = url.pathname.split('/').slice(1).map(decodeURIComponent);
  if (parts[0] !== 'api') return send(res, 404, { error: 'not found' });
  if (parts[1] === 'replays' && parts.length === 2) return send(res, 200, await replays(url.searchParams));
  if (parts[1] === 'records' && parts.length === 3) return send(res, 200, await records(parts[2], url.searchParams));
  if (parts[1] === 'profiles' && parts.length === 3) return send(res, 200, await profile(parts[2]));
  if (parts[1] === 'blobs' && parts.length === 4) {
    const blob = await xrpc('com.atproto.sync.getBlob', { did: parts[2], cid: parts[3] });
    return send(res, 200, Buffer.from(await blob.arrayBuffer()), 'application/octet-stream');
  }
  return send(res, 404, { error: 'not found' });
}

const forced = new Map();
const wait = (ms) => new Promise((r) => setTimeout(r, ms));

const server = http.createServer(async (req, res) => {
  const url = new URL(req.url ?? '/', 'http://replay-service');
  print({ event: 'request', url: req.url });
  try {
    if (req.method !== 'GET') return send(res, 405, { error: 'method not allowed' });
    const force = forced.get(url.pathname + url.search) ?? forced.get(url.pathname);
    if (force?.delayMs) await wait(force.delayMs);
    if (force?.trickleMs) {
      res.writeHead(200, { 'content-type': 'application/json' });
      const timer = setInterval(() => res.write(' '), force.trickleMs);
      res.on('close', () => clearInterval(timer));
      return;
    }
    if (force?.status !== undefined) {
      return send(res, force.status, force.body ?? '', 'text/plain', force.statusText);
    }
    await answer(url, res);
  } catch (e) {
    if (e instanceof Upstream) send(res, e.status === 400 ? 404 : 502, { error: e.message });
    else send(res, 500, { error: String(e?.message ?? e) });
  }
});
await new Promise((resolve, reject) => {
  server.once('error', reject);
  server.listen(port, opts.host, resolve);
});
print({ event: 'listening', address: `${opts.host}:${server.address().port}` });

readControlLines(
  {
    force(c) {
      if (typeof c.path !== 'string') throw new Error('unknown command: force');
      const { path, status, statusText, body, delayMs, trickleMs } = c;
      if (status === undefined && delayMs === undefined && trickleMs === undefined) forced.delete(path);
      else forced.set(path, { status, statusText, body, delayMs, trickleMs });
      return { path };
    },
  },
  () => {
    server.close();
    server.closeAllConnections();
    process.exit(0);
  },
);
