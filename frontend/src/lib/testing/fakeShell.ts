// The shell service on a fake bridge: records every spawn, refuses programs
// outside `allowed` with the permission set's text, and lets a test drive each
// started child's output and close.
import type { FakeBridge } from './fakeBridge';

export interface FakeChild {
  program: string;
  args: string[];
  options?: { cwd?: string };
  stdout(line: string): void;
  stderr(line: string): void;
  close(code: number | null, signal?: number | null): void;
}

export interface FakeShell {
  children: FakeChild[];
}

export function installFakeShell(
  bridge: FakeBridge,
  allowed: string[] = ['cmd', 'explorer', 'open', 'env', 'xdg-open'],
): FakeShell {
  const shell: FakeShell = { children: [] };
  bridge.handle('plugin:shell|spawn', ({ program, args, options, id }) => {
    if (!allowed.includes(program)) throw `program not allowed on the configured shell scope: ${program}`;
    const send = (event: string, data: unknown) => bridge.emit('plugin://shell', { id, event, data });
    shell.children.push({
      program,
      args,
      options,
      stdout: (line) => send('stdout', line),
      stderr: (line) => send('stderr', line),
      close: (code, signal = null) => send('close', { code, signal }),
    });
    return { pid: 1000 + shell.children.length };
  });
  return shell;
}
