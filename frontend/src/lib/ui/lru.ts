// A map that forgets its least recently used entries beyond a bound: memos
// keyed by what other players send must not grow with what they send.

export interface LruLimits<V> {
  /** Most entries kept. */
  entries: number;
  /** Most total weight kept (for example characters of text keys); no limit when absent. */
  weight?: number;
  weigh?: (key: string, value: V) => number;
}

export class LruMap<V> {
  private readonly map = new Map<string, { value: V; weight: number }>();
  private total = 0;

  constructor(private readonly limits: LruLimits<V>) {}

  get size(): number {
    return this.map.size;
  }

  /** The value, now counted as the most recently used. */
  get(key: string): V | undefined {
    const slot = this.map.get(key);
    if (slot === undefined) return undefined;
    this.map.delete(key);
    this.map.set(key, slot);
    return slot.value;
  }

  set(key: string, value: V): void {
    this.delete(key);
    const weight = this.limits.weigh?.(key, value) ?? 0;
    this.map.set(key, { value, weight });
    this.total += weight;
    const maxWeight = this.limits.weight ?? Infinity;
    while (this.map.size > this.limits.entries || (this.total > maxWeight && this.map.size > 1)) {
      this.delete(this.map.keys().next().value as string);
    }
  }

  delete(key: string): void {
    const slot = this.map.get(key);
    if (slot === undefined) return;
    this.total -= slot.weight;
    this.map.delete(key);
  }
}
