// The page's event log (its `entries`, shown by the log panel) and its lines
// into the backend's log service with the calling code's location. The page's
// root makes one and hands its functions to every object that logs.
import { writeLog } from '$lib/services/log';

export interface LogEntry {
  timestamp: string; // ISO 8601 UTC with milliseconds: YYYY-MM-DDTHH:MM:SS.mmmZ
  body: string;
}

/**
 * "module:line" of stack frame `skip` (0 = the function that made the Error),
 * from JavaScriptCore ("fn@url:12:3") and V8 ("at fn (url:12:3)") stacks.
 */
export function stackLocation(stack: string | undefined, skip: number): string {
  const frames = (stack ?? '').split('\n').filter((l) => /:\d+:\d+\)?\s*$/.test(l));
  const frame = frames[skip];
  if (!frame) return 'unknown';
  const m = frame.trim().match(/([^/\\@( ]+?)(?:\?[^:]*)?:(\d+):\d+\)?$/);
  return m ? `${m[1]}:${m[2]}` : 'unknown';
}

// The location is that of the caller of logInfo, logError or appendLog: frame
// 2 seen from here. Callers call it as a statement, never as `return write()`,
// which strict-mode tail calls could drop from the stack.
function write(level: 'info' | 'error', text: string): void {
  void writeLog(level, text, stackLocation(new Error().stack, 2));
}

/** The log's writing side, as the objects that log are handed it. */
export interface LogLines {
  /** Appends an entry (shown at once) and writes the text to the log service at Info. Never throws. */
  appendLog(text: string): void;
  /** A line to the log service at Info only. */
  logInfo(text: string): void;
  /** A line to the log service at Error only. */
  logError(text: string): void;
}

export interface PageLog extends LogLines {
  /** Oldest first; the log panel draws them. */
  readonly entries: LogEntry[];
}

export function createPageLog(): PageLog {
  const entries: LogEntry[] = $state([]);
  return {
    entries,
    logInfo(text) {
      write('info', text);
    },
    logError(text) {
      write('error', text);
    },
    appendLog(text) {
      try {
        entries.push({ timestamp: new Date().toISOString(), body: String(text) });
        write('info', String(text));
      } catch (e) {
        console.error('appendLog failed:', e);
      }
    },
  };
}
