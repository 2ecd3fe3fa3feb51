// Runs the fake lobby server for the real-window tests and the local demo:
//   node main.mjs [--port 8081] [--host 127.0.0.1]
// First stdout line: {"event":"listening","address":"<host>:<port>"}; then one
// {"event":"received","from":<uuid>,"text":<frame>} line per frame a client
// sent. Controls arrive as stdin lines, each answered by a "done" or "error" line:
//   {"cmd":"announce","player":{...}}   {"cmd":"remove","uuid":"..."}
//   {"cmd":"geo","uuid":"...","code":"de","location":"Berlin"}
//   {"cmd":"send","uuid":"...","text":"..."}   {"cmd":"close","uuid":"..."}
//   {"cmd":"drop","uuid":"..."}
//   {"cmd":"acceptAlongside","target":"...","uuid":"...","player_name":"..."}   the next
//                                     accept to target is followed at once by one from uuid
//   {"cmd":"burst","count":N}   N synthetic players, all sent in one go
//   {"cmd":"statusBurst","count":N}   N status messages over them, the last a
//                                     marker (in-game, game_name "marker", against the
//                                     second) on the first
//   {"cmd":"floodPlayers","count":N,"bytes":B}   hostile: N players with B-character games texts
//   {"cmd":"removeFlood"}   removes them again
//   {"cmd":"requestFlood","uuid":"...","count":N,"nameBytes":B}   hostile: N request frames to one client
// The two bursts print {"event":"burst","startedAt":<Date.now()>} as they start sending.
// The server ends when its standard input closes.
import { print, readControlLines } from '../control-lines.mjs';
import { startLobbyServer } from './server.mjs';

function argValue(name, fallback) {
  const i = process.argv.indexOf(name);
  return i >= 0 && i + 1 < process.argv.length ? process.argv[i + 1] : fallback;
}

const port = Number(argValue('--port', '8081'));
const host = argValue('--host', '127.0.0.1');
if (!Number.isInteger(port) || port < 0 || port > 65535) {
  process.stderr.write(`invalid --port\n`);
  process.exit(2);
}

const server = await startLobbyServer({ host, port, onEvent: print });
print({ event: 'listening', address: server.address });

const controls = {
  announce: (c) => server.announce(c.player),
  remove: (c) => server.remove(String(c.uuid)),
  geo: (c) => server.geo(String(c.uuid), String(c.code), String(c.location)),
  send: (c) => server.send(String(c.uuid), c.text),
  close: (c) => server.close(String(c.uuid)),
  drop: (c) => server.drop(String(c.uuid)),
  acceptAlongside: (c) => server.acceptAlongside(String(c.target), String(c.uuid), String(c.player_name ?? '')),
  burst: (c) => server.burst(burstCount(c), (startedAt) => print({ event: 'burst', startedAt })),
  floodPlayers: (c) => server.floodPlayers(burstCount(c), Number(c.bytes) || 1_000_000),
  removeFlood: () => server.removeFlood(),
  requestFlood: (c) => server.requestFlood(String(c.uuid), burstCount(c), Number(c.nameBytes) || 16),
  statusBurst: (c) => server.statusBurst(burstCount(c), (startedAt) => print({ event: 'burst', startedAt })),
};

function burstCount(c) {
  const n = Number(c.count);
  if (!Number.isInteger(n) || n < 1 || n > 100000) throw new Error('count must be a whole number from 1 to 100000');
  return n;
}

readControlLines(controls, async () => {
  await server.stop();
  process.exit(0);
});
