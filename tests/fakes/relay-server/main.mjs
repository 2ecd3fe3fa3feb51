// The fake relay as a program, for CTest and the local demo:
//   node main.mjs [--host 127.0.0.2] [--port 8001] [--token <token>] [--mode session] [--refusal "ERR busy"]
// stdout: one JSON line per event, the first {"event":"listening","address":"ip:port"}.
// stdin: JSON lines {"cmd":"mode","mode":...} and {"cmd":"sendFrom","from":...,"to":...,"text":...}.
// It ends when its standard input closes.
import readline from 'node:readline';
import { DEFAULT_TOKEN, startRelayServer } from './relay.mjs';

function parseArgs(argv) {
  const opts = { host: '127.0.0.2', port: 8001, token: DEFAULT_TOKEN, mode: 'session', refusal: 'ERR busy' };
  for (let i = 0; i < argv.length; i += 2) {
    const name = argv[i].replace(/^--/, '');
    const value = argv[i + 1];
    if (!(name in opts) || value === undefined) throw new Error(`unknown or incomplete option: ${argv[i]}`);
    opts[name] = name === 'port' ? Number(value) : value;
  }
  return opts;
}

const print = (obj) => process.stdout.write(JSON.stringify(obj) + '\n');

let relay;
try {
  relay = await startRelayServer({ ...parseArgs(process.argv.slice(2)), onEvent: print });
} catch (e) {
  process.stderr.write(`relay: ${e.message}\n`);
  process.exit(1);
}
print({ event: 'listening', address: relay.address });

const input = readline.createInterface({ input: process.stdin });
input.on('line', async (line) => {
  if (!line.trim()) return;
  try {
    const cmd = JSON.parse(line);
    if (cmd.cmd === 'mode') relay.setMode(cmd.mode);
    else if (cmd.cmd === 'sendFrom') await relay.sendFrom(cmd.from, cmd.to, cmd.text);
    else throw new Error(`unknown command: ${cmd.cmd}`);
  } catch (e) {
    process.stderr.write(`relay: ${e.message}\n`);
  }
});
input.on('close', async () => {
  await relay.close();
  process.exit(0);
});
