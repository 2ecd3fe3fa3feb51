// The `processService` of the page: a program of the permission set started
// with its arguments, its standard output and error delivered line by line,
// and its close once it has exited and both streams have ended.
//
//   const cmd = Command.create('env', ['--', exe, ...args]);
//   cmd.stdout.on('data', (line) => ...);
//   cmd.on('close', ({ code, signal }) => ...);
//   await cmd.spawn();
import { invoke, listen, type UnlistenFn } from '$lib/bridge';

export const SHELL_EVENT = 'plugin://shell';

export interface CloseInfo {
  code: number | null; // null when a signal ended the program
  signal: number | null;
}

export interface ChildEventPayload {
  id: string;
  event: 'stdout' | 'stderr' | 'close';
  data: string | CloseInfo;
}

export interface SpawnOptions {
  cwd?: string;
}

type LineHandler = (line: string) => void;

export class OutputStream {
  private handlers: LineHandler[] = [];
  on(_event: 'data', handler: LineHandler): this {
    this.handlers.push(handler);
    return this;
  }
  emit(line: string): void {
    for (const h of this.handlers) h(line);
  }
}

let counter = 0;
function childId(): string {
  counter += 1;
  return `child-${Date.now().toString(36)}-${counter}-${Math.random().toString(36).slice(2, 8)}`;
}

export class Command {
  readonly stdout = new OutputStream();
  readonly stderr = new OutputStream();
  private closeHandlers: ((info: CloseInfo) => void)[] = [];

  private constructor(
    readonly program: string,
    readonly args: string[],
    readonly options: SpawnOptions,
  ) {}

  static create(program: string, args: string[] = [], options: SpawnOptions = {}): Command {
    return new Command(program, args, options);
  }

  on(_event: 'close', handler: (info: CloseInfo) => void): this {
    this.closeHandlers.push(handler);
    return this;
  }

  // Answers once the program has started; rejects with the backend's text
  // when it may not or cannot start. The listener is in place before the start,
  // so no line is missed.
  async spawn(): Promise<{ pid: number }> {
    const id = childId();
    let unlisten: UnlistenFn | undefined;
    unlisten = await listen<ChildEventPayload>(SHELL_EVENT, ({ payload }) => {
      if (payload.id !== id) return;
      if (payload.event === 'stdout') this.stdout.emit(payload.data as string);
      else if (payload.event === 'stderr') this.stderr.emit(payload.data as string);
      else if (payload.event === 'close') {
        unlisten?.();
        unlisten = undefined;
        for (const h of this.closeHandlers) h(payload.data as CloseInfo);
      }
    });
    try {
      const args: Record<string, unknown> = { program: this.program, args: this.args, id };
      if (this.options.cwd !== undefined) args.options = { cwd: this.options.cwd };
      return await invoke<{ pid: number }>('plugin:shell|spawn', args);
    } catch (e) {
      unlisten?.();
      unlisten = undefined;
      throw e;
    }
  }
}
