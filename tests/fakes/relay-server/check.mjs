// Runs main.mjs on its default address and checks, through real sockets on
// 127.0.0.1, one registration, one join and one datagram through the tunnel,
// against the program's own JSON lines. Exit code 0 when all holds.
//   node check.mjs [--token <token>]
import { spawn } from 'node:child_process';
import dgram from 'node:dgram';
import readline from 'node:readline';
import { fileURLToPath } from 'node:url';

const tokenAt = process.argv.indexOf('--token');
const token = tokenAt >= 0 ? process.argv[tokenAt + 1] : 'bWlyZWwx';
const KEY = /^[234679ACDEFGHJKMNPQRTVWXYZ]{6}$/;

const child = spawn(process.execPath, [fileURLToPath(new URL('./main.mjs', import.meta.url)), '--token', token], {
  stdio: ['pipe', 'pipe', 'inherit'],
});
const lines = [];
const lineWaiters = [];
readline.createInterface({ input: child.stdout }).on('line', (l) => {
  lines.push(JSON.parse(l));
  for (const w of lineWaiters.splice(0)) w();
});

function until(what, test, ms = 5000) {
  return new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error(`timed out waiting for ${what}`)), ms);
    const look = () => {
      const hit = test();
      if (hit !== undefined) {
        clearTimeout(timer);
        resolve(hit);
      } else lineWaiters.push(look);
    };
    look();
  });
}

async function client() {
  const s = dgram.createSocket('udp4');
  const inbox = [];
  const waiters = [];
  s.on('message', (m, r) => {
    inbox.push({ text: m.toString('utf8'), from: `${r.address}:${r.port}` });
    for (const w of waiters.splice(0)) w();
  });
  await new Promise((resolve) => s.bind(0, '127.0.0.1', resolve));
  return {
    socket: s,
    addr: `127.0.0.1:${s.address().port}`,
    send: (text) => new Promise((res, rej) => s.send(text, 8001, '127.0.0.2', (e) => (e ? rej(e) : res()))),
    next: (what) =>
      new Promise((resolve, reject) => {
        const timer = setTimeout(() => reject(new Error(`timed out waiting for ${what}`)), 5000);
        const look = () => (inbox.length ? (clearTimeout(timer), resolve(inbox.shift())) : waiters.push(look));
        look();
      }),
  };
}

function expect(ok, text) {
  if (!ok) throw new Error(text);
}

let failed = false;
try {
  const first = await until('the listening line', () => lines[0]);
  expect(first.event === 'listening' && first.address === '127.0.0.2:8001', `first line: ${JSON.stringify(first)}`);
  const host = await client();
  const guest = await client();

  await host.send('host|wrongtok');
  expect((await host.next('the refusal')).text === 'ERR bad token', 'a wrong token is not refused');

  await host.send(`host|${token}`);
  const key = await host.next('the session key');
  expect(KEY.test(key.text) && key.from === '127.0.0.2:8001', `key: ${JSON.stringify(key)}`);

  await guest.send(`rjoin|${key.text}`);
  const toGuest = await guest.next('OPPADDR at the guest');
  const toHost = await host.next('OPPADDR at the host');
  expect(toGuest.text.startsWith(`OPPADDR ${host.addr}:`), `guest got ${toGuest.text}`);
  expect(toHost.text.startsWith(`OPPADDR ${guest.addr}:`), `host got ${toHost.text}`);

  await host.send('GAME');
  const tunnelled = await guest.next('the tunnelled datagram');
  expect(tunnelled.text === 'GAME' && tunnelled.from === '127.0.0.2:8001', `tunnel: ${JSON.stringify(tunnelled)}`);
  await until('the forwarded line', () =>
    lines.find((l) => l.event === 'forwarded' && l.from === host.addr && l.to === guest.addr && l.bytes === 4),
  );
  await until('the received line of the join', () =>
    lines.find((l) => l.event === 'received' && l.from === guest.addr && l.text === `rjoin|${key.text}`),
  );
  host.socket.close();
  guest.socket.close();
  console.log('fake relay: registration, join and tunnel work');
} catch (e) {
  console.error(`fake relay check failed: ${e.message}`);
  failed = true;
}
child.stdin.end();
const code = await new Promise((resolve) => child.on('exit', resolve));
process.exit(failed || code !== 0 ? 1 : 0);
