// The received frames of one lobby connection, handled one at a time or in
// batches: a frame after a quiet spell is handled at once; the frames that
// follow it before the deferred handling runs wait for it and are handled
// together, and so on while they keep coming. Runs on the page's single thread.

export interface FrameBatch {
  /** One received frame (lobby -> client), in arrival order. */
  receive(frame: unknown): void;
  /** Handles the waiting frames now (before a close or an error); answers how many there were. */
  handlePending(): number;
}

export interface FrameBatchDeps {
  /** One frame's handling (`handleLobbyMessage`). */
  handle(frame: unknown): void;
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

export function createFrameBatch(deps: FrameBatchDeps): FrameBatch {
  const pending: unknown[] = [];
  let batching = false;

  function handlePending(): number {
    const frames = pending.splice(0);
    deps.holdArrivals();
    try {
      for (const frame of frames) {
        if (!deps.isCurrent()) break;
        try {
          deps.handle(frame);
        } catch (e) {
          console.error('lobby frame handling failed:', e); // the frames after it still count
        }
      }
    } finally {
      deps.releaseArrivals();
    }
    return frames.length;
  }

  function nextBatch(): void {
    if (handlePending() > 0 && deps.isCurrent()) deps.scheduler.defer?.(nextBatch);
    else batching = false;
  }

  function receive(frame: unknown): void {
    if (batching) {
      pending.push(frame);
      return;
    }
    deps.handle(frame);
    const defer = deps.scheduler.defer;
    if (defer) {
      batching = true;
      defer(nextBatch);
    }
  }

  return { receive, handlePending };
}
