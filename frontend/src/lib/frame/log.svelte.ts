// The page's event log (`logEntries`, shown by the log panel) and its lines
// into the backend's log service with the calling code's location.
import { writeLog } from '$lib/services/log';

export interface LogEntry {
  timestamp: string; // ISO 8601 UTC with milliseconds: YYYY-MM-DDTHH:MM:SS.mmmZ
  body: string;
}

export const logEntries: LogEntry[] = $state([]);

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

export function logInfo(text: string): void {
  write('info', text);
}

export function logError(text: string): void {
  write('error', text);
}

/** Appends an entry (shown at once) and writes the text to the log service at Info. Never throws. */
export function appendLog(text: string): void {
  try {
    logEntries.push({ timestamp: new Date().toISOString(), body: String(text) });
    write('info', String(text));
  } catch (e) {
    console.error('appendLog failed:', e);
  }
}
