// The page's lines into the backend's log service, with the calling code's location.
import { invoke } from '$lib/bridge';

export type LogLevel = 'error' | 'warn' | 'info' | 'debug' | 'trace';

/** Never rejects: logging must not break the caller. */
export async function writeLog(level: LogLevel, message: string, location?: string): Promise<void> {
  try {
    await invoke('plugin:log|log', location ? { level, message, location } : { level, message });
  } catch (e) {
    console.error('log service unavailable:', e);
  }
}
