// A real ATProto hosting provider for the front end's tests: a PLC directory
// (mock database) and a PDS on loopback, plus a stand-in app view that
// answers app.bsky.actor.getProfile from the account's own profile record.
//
//   node main.mjs [--accounts alice,bob] [--pds-port N]
//
// stdout, one JSON object a line:
//   {"event":"listening","address":"127.0.0.1:<pds port>","pds":…,"plc":…,"appview":…,
//    "accounts":[{"handle","did","password","appPassword"}]}      once, when ready
//   {"event":"stats","createSession":{"<handle>":N},"refreshSession":{"<handle>":M}}
//                                                                  for each stdin line {"cmd":"stats"}
// Runs until its standard input closes or it gets SIGTERM.
import { randomBytes } from 'node:crypto';
import { mkdirSync, mkdtempSync, rmSync } from 'node:fs';
import http from 'node:http';
import net from 'node:net';
import { tmpdir } from 'node:os';
import path from 'node:path';
import readline from 'node:readline';
import { parseArgs } from 'node:util';

const LOOPBACK = '127.0.0.1';

// The PDS and PLC servers listen on a bare port (every interface); a test
// server has no business outside this machine, so a listen without a host is
// put on loopback.
const originalListen = net.Server.prototype.listen;
net.Server.prototype.listen = function (...args) {
  const [first, second] = args;
  const barePort = typeof first === 'number' || (typeof first === 'string' && /^\d+$/.test(first));
  if (barePort && (args.length === 1 || typeof second === 'function')) {
    args.splice(1, 0, LOOPBACK);
  } else if (first && typeof first === 'object' && 'port' in first && first.host === undefined && first.path === undefined) {
    args[0] = { ...first, host: LOOPBACK };
  }
  return originalListen.apply(this, args);
};

// The PDS logs through pino when asked to; stdout carries only our JSON lines.
process.env.LOG_ENABLED ??= 'false';

const { default: devEnv } = await import('@atproto/dev-env');
const { TestNetworkNoAppView } = devEnv;

function fail(message) {
  process.stderr.write(`fake atproto: ${message}\n`);
  process.exit(2);
}

const { values: options } = parseArgs({
  options: {
    accounts: { type: 'string', default: 'alice,bob' },
    'pds-port': { type: 'string' },
  },
});
const names = options.accounts
  .split(',')
  .map((n) => n.trim())
  .filter((n) => n !== '');
for (const n of names) if (!/^[a-z][a-z0-9-]{0,17}$/.test(n)) fail(`not a usable account name: ${n}`);
let pdsPort = 0;
if (options['pds-port'] !== undefined) {
  pdsPort = Number(options['pds-port']);
  if (!Number.isInteger(pdsPort) || pdsPort < 1 || pdsPort > 65535) fail(`not a port: ${options['pds-port']}`);
}

function emit(obj) {
  process.stdout.write(`${JSON.stringify(obj)}\n`);
}

// ---- stand-in app view: getProfile from the PDS's own records ----

let pdsUrl = '';

async function pdsGet(nsid, params) {
  const res = await fetch(`${pdsUrl}/xrpc/${nsid}?${new URLSearchParams(params)}`);
  return res.ok ? res.json() : null;
}

async function profileView(actor) {
  let did = actor;
  if (!actor.startsWith('did:')) {
    const resolved = await pdsGet('com.atproto.identity.resolveHandle', { handle: actor });
    if (!resolved) return null;
    did = resolved.did;
  }
  const repo = await pdsGet('com.atproto.repo.describeRepo', { repo: did });
  if (!repo) return null;
  const record = await pdsGet('com.atproto.repo.getRecord', {
    repo: did,
    collection: 'app.bsky.actor.profile',
    rkey: 'self',
  });
  const value = record?.value ?? {};
  const view = { did, handle: repo.handle };
  if (typeof value.displayName === 'string') view.displayName = value.displayName;
  if (typeof value.description === 'string') view.description = value.description;
  // No avatar field at all when there is none: the client's lexicon check
  // refuses an empty string where a URI belongs.
  const cid = value.avatar?.ref?.$link;
  if (typeof cid === 'string') {
    view.avatar = `${pdsUrl}/xrpc/com.atproto.sync.getBlob?${new URLSearchParams({ did, cid })}`;
  }
  return view;
}

function sendJson(res, status, body) {
  const text = JSON.stringify(body);
  res.writeHead(status, { 'content-type': 'application/json', 'content-length': Buffer.byteLength(text) });
  res.end(text);
}

const appView = http.createServer((req, res) => {
  const url = new URL(req.url ?? '/', 'http://appview');
  if (url.pathname !== '/xrpc/app.bsky.actor.getProfile') {
    sendJson(res, 501, { error: 'MethodNotImplemented', message: 'Method Not Implemented' });
    return;
  }
  const actor = url.searchParams.get('actor') ?? '';
  profileView(actor).then(
    (view) =>
      view
        ? sendJson(res, 200, view)
        : sendJson(res, 400, { error: 'InvalidRequest', message: 'Profile not found' }),
    (e) => sendJson(res, 500, { error: 'InternalServerError', message: String(e?.message ?? e) }),
  );
});
await new Promise((resolve, reject) => {
  appView.once('error', reject);
  appView.listen(0, LOOPBACK, resolve);
});
const appViewUrl = `http://${LOOPBACK}:${appView.address().port}`;

// ---- PLC + PDS ----

const dataRoot = mkdtempSync(path.join(tmpdir(), 'mirel-fake-atproto-'));
mkdirSync(path.join(dataRoot, 'data'));
let network;
try {
  network = await TestNetworkNoAppView.create({
    pds: {
      ...(pdsPort ? { port: pdsPort } : {}),
      dataDirectory: path.join(dataRoot, 'data'),
      blobstoreDiskLocation: path.join(dataRoot, 'blobs'),
      bskyAppViewUrl: appViewUrl,
      bskyAppViewDid: 'did:example:mirel-appview',
    },
  });
} catch (e) {
  rmSync(dataRoot, { recursive: true, force: true });
  fail(`the PDS did not start: ${e?.message ?? e}`);
}
pdsUrl = network.pds.url;

// ---- accounts ----

const accounts = [];
for (const name of names) {
  const handle = `${name}.test`;
  const password = randomBytes(12).toString('base64url');
  const agent = network.pds.getClient();
  await agent.createAccount({ handle, email: `${name}@mirel.test`, password });
  const did = agent.session.did;
  await agent.com.atproto.repo.putRecord({
    repo: did,
    collection: 'app.bsky.actor.profile',
    rkey: 'self',
    record: { $type: 'app.bsky.actor.profile', displayName: name[0].toUpperCase() + name.slice(1) },
  });
  const app = await agent.com.atproto.server.createAppPassword({ name: 'mirel-lobby-tests' });
  accounts.push({ handle, did, password, appPassword: app.data.password });
}

// ---- request counts per account ----

const counts = { createSession: {}, refreshSession: {} };
for (const a of accounts) {
  counts.createSession[a.handle] = 0;
  counts.refreshSession[a.handle] = 0;
}

function handleOf(identifier) {
  const id = String(identifier ?? '').trim().toLowerCase();
  const a = accounts.find((x) => x.handle === id || x.did === id || `${x.handle.split('.')[0]}@mirel.test` === id);
  return a ? a.handle : id;
}

function count(kind, identifier) {
  const h = handleOf(identifier);
  counts[kind][h] = (counts[kind][h] ?? 0) + 1;
}

// The subject of a bearer token, read without checking it: the PDS checks it.
function tokenSubject(authorization) {
  const m = /^Bearer\s+([^.]+)\.([^.]+)\./i.exec(authorization ?? '');
  if (!m) return '';
  try {
    return JSON.parse(Buffer.from(m[2], 'base64url').toString('utf8')).sub ?? '';
  } catch {
    return '';
  }
}

// Runs before the PDS's own handler. The createSession body is watched as the
// HTTP parser pushes it, so the PDS still reads all of it.
network.pds.server.server.prependListener('request', (req) => {
  const route = (req.url ?? '').split('?')[0];
  if (route === '/xrpc/com.atproto.server.refreshSession') {
    count('refreshSession', tokenSubject(req.headers.authorization));
  } else if (route === '/xrpc/com.atproto.server.createSession' && req.method === 'POST') {
    const chunks = [];
    const push = req.push;
    req.push = function (chunk, encoding) {
      if (chunk === null) {
        let identifier = '';
        try {
          identifier = JSON.parse(Buffer.concat(chunks).toString('utf8')).identifier;
        } catch {}
        count('createSession', identifier);
      } else if (chunk !== undefined) {
        chunks.push(Buffer.isBuffer(chunk) ? chunk : Buffer.from(chunk, encoding));
      }
      return push.call(this, chunk, encoding);
    };
  }
});

emit({
  event: 'listening',
  address: `${LOOPBACK}:${network.pds.port}`,
  pds: pdsUrl,
  plc: network.plc.url,
  appview: appViewUrl,
  accounts,
});

// ---- control and shutdown ----

let stopping = false;
async function stop() {
  if (stopping) return;
  stopping = true;
  appView.close();
  appView.closeAllConnections?.();
  try {
    await network.close();
  } catch (e) {
    process.stderr.write(`fake atproto: close failed: ${e?.message ?? e}\n`);
  }
  rmSync(dataRoot, { recursive: true, force: true });
  process.exit(0);
}

const lines = readline.createInterface({ input: process.stdin });
lines.on('line', (line) => {
  let msg;
  try {
    msg = JSON.parse(line);
  } catch {
    return;
  }
  if (msg?.cmd === 'stats') emit({ event: 'stats', ...counts });
});
lines.on('close', () => void stop());
process.on('SIGTERM', () => void stop());
process.on('SIGINT', () => void stop());
