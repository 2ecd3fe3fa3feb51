// The received frames of one lobby connection, handled one at a time or in
// batches: a frame after a quiet spell is handled at once; the frames that
// follow it before the deferred handling runs wait for it and are handled
// together, and so on while they keep coming. Each frame is read (parsed) as
// it arrives, in the gaps between frames, so a batch only applies what it
// holds. Runs on the page's single thread.

export interface FrameBatch {
  /** One received frame (lobby -> client), in arrival order. */
  receive(frame: unknown): void;
  /** Handles the waiting frames now (before a close or an error); answers how many there were. */
  handlePending(): number;
}

export interface FrameBatchDeps<M> {
  /** Reads one received frame as it arrives; null: it holds nothing to handle. */
  read(frame: unknown): M | null;
  /** One read message's handling, in arrival order. */
  handle(msg: M): void;
  /** False once the connection was closed by the client or replaced: nothing more is handled. */
  isCurrent(): boolean;
  /** Around each batch: players new to the list join it together at its end. */
  holdArrivals(): void;
  releaseArrivals(): void;
  /**
   * `defer` runs `handle` soon, in a later task; read at each frame. Without
   * it each frame is handled as it arrives.
   */
  scheduler: { readonly defer?: (handle: () => void) => void };
}

export function createFrameBatch<M>(deps: FrameBatchDeps<M>): FrameBatch {
  const pending: M[] = [];
  let batching = false;

  function handlePending(): number {
    const msgs = pending.splice(0);
    deps.holdArrivals();
    try {
      for (const msg of msgs) {
        if (!deps.isCurrent()) break;
        try {
          deps.handle(msg);
        } catch (e) {
          console.error('lobby frame handling failed:', e); // the frames after it still count
        }
      }
    } finally {
      deps.releaseArrivals();
    }
    return msgs.length;
  }

  function nextBatch(): void {
    if (handlePending() > 0 && deps.isCurrent()) deps.scheduler.defer?.(nextBatch);
    else batching = false;
  }

  function receive(frame: unknown): void {
    const msg = deps.read(frame);
    if (msg === null) return;
    if (batching) {
      pending.push(msg);
      return;
    }
    deps.handle(msg);
    const defer = deps.scheduler.defer;
    if (defer) {
      batching = true;
      defer(nextBatch);
    }
  }

  return { receive, handlePending };
}
