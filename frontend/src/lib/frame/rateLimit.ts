// Bounds on how often something driven from outside may happen: log lines,
// notifications and toasts that another party can trigger at will. Times in
// milliseconds of `now` (Date.now, which fake timers drive in tests).

/**
 * Lets one call through per `intervalMs`. A call let through answers how many
 * were held back since the last one (to be counted in its line); a held-back
 * call answers null.
 */
export function createThrottle(intervalMs: number, now: () => number = Date.now): () => number | null {
  let last = -Infinity;
  let held = 0;
  return () => {
    const t = now();
    if (t - last < intervalMs) {
      held += 1;
      return null;
    }
    last = t;
    const before = held;
    held = 0;
    return before;
  };
}

/**
 * True for at most `max` calls in any `windowMs`, in all and, with a key, at
 * most once per key in `perKeyMs`. Keys older than that are forgotten, so
 * many senders cannot grow it.
 */
export function createWindowLimit(
  max: number,
  windowMs: number,
  perKeyMs = 0,
  now: () => number = Date.now,
): (key?: string) => boolean {
  const times: number[] = [];
  const lastByKey = new Map<string, number>();
  return (key) => {
    const t = now();
    while (times.length > 0 && t - times[0] >= windowMs) times.shift();
    for (const [k, at] of lastByKey) {
      if (t - at < perKeyMs) break; // in insertion order, oldest first
      lastByKey.delete(k);
    }
    if (key !== undefined && lastByKey.has(key)) return false;
    if (times.length >= max) return false;
    times.push(t);
    if (key !== undefined) lastByKey.set(key, t);
    return true;
  };
}
