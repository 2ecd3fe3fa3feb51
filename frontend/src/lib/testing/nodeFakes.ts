// The loopback fakes of tests/fakes/<name>/ as child processes of a Vitest
// file: started with `node main.mjs <args>`, ready once their first stdout
// line (the JSON "listening" line) arrives; every later JSON line is kept for
// `waitFor`; control lines go to their stdin; closing stdin ends them.
import { spawn, type ChildProcessWithoutNullStreams } from 'node:child_process';
import { fileURLToPath } from 'node:url';
import path from 'node:path';
import { createInterface } from 'node:readline';

export const fakesDir = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../../../../tests/fakes');

export interface NodeFake {
  info: Record<string, any>; // the first line
  lines: Record<string, any>[]; // every later line, parsed
  send(control: unknown): void;
  /** The first kept line (from `from` on) that matches, waiting up to `ms`. */
  waitFor(match: (line: Record<string, any>) => boolean, ms?: number, from?: number): Promise<Record<string, any>>;
  stop(): Promise<void>;
}

export async function startNodeFake(name: string, args: string[] = [], readyMs = 60_000): Promise<NodeFake> {
  const child: ChildProcessWithoutNullStreams = spawn(
    process.execPath,
    [path.join(fakesDir, name, 'main.mjs'), ...args],
    {
      cwd: path.join(fakesDir, name),
      stdio: ['pipe', 'pipe', 'pipe'],
    },
  );
  let stderr = '';
  child.stderr.on('data', (d) => (stderr += d));
  const lines: Record<string, any>[] = [];
  const watchers = new Set<() => void>();
  const exited = new Promise<void>((r) => child.once('exit', () => r()));
  const info = await new Promise<Record<string, any>>((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error(`${name} did not start: ${stderr}`)), readyMs);
    child.once('exit', (code) => reject(new Error(`${name} ended with ${code}: ${stderr}`)));
    let first = true;
    createInterface({ input: child.stdout }).on('line', (line) => {
      let v: Record<string, any>;
      try {
        v = JSON.parse(line);
      } catch {
        return;
      }
      if (first) {
        first = false;
        clearTimeout(timer);
        resolve(v);
        return;
      }
      lines.push(v);
      for (const w of [...watchers]) w();
    });
  });
  return {
    info,
    lines,
    send(control) {
      child.stdin.write(`${JSON.stringify(control)}\n`);
    },
    waitFor(match, ms = 10_000, from = 0) {
      return new Promise((resolve, reject) => {
        const check = () => {
          const hit = lines.slice(from).find(match);
          if (!hit) return false;
          watchers.delete(check);
          clearTimeout(timer);
          resolve(hit);
          return true;
        };
        const timer = setTimeout(() => {
          watchers.delete(check);
          reject(new Error(`${name}: no matching line within ${ms} ms; stderr: ${stderr}`));
        }, ms);
        if (!check()) watchers.add(check);
      });
    },
    async stop() {
      child.stdin.end();
      const killer = setTimeout(() => child.kill('SIGTERM'), 5_000);
      await exited;
      clearTimeout(killer);
    },
  };
}
