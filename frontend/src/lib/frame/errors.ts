// How a caught failure becomes a text for the player (toasts, status lines).

/**
 * The message of an Error with a non-empty message, else the fallback. A
 * backend command rejects with a plain error string, which therefore always
 * gives the fallback: those strings are written for the log, not the player.
 */
export function errorMessage(error: unknown, fallback: string): string {
  if (error instanceof Error && typeof error.message === 'string' && error.message !== '') {
    return error.message;
  }
  return fallback;
}

/**
 * A caught failure as a log text: the message of an Error (or of a rejected
 * object that carries one, as the UDP service's rejections do), else the
 * value as a string.
 */
export function errorText(e: unknown): string {
  if (e instanceof Error) return e.message;
  if (typeof e === 'object' && e !== null && 'message' in e) return String((e as { message: unknown }).message);
  return String(e);
}
