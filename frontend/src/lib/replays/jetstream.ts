// Our live-feed client: a Jetstream subscription over a reconnecting
// WebSocket (feed -> page). Events come out one at a time, in arrival order,
// through an async iterator; frames without the Jetstream shape are dropped.
// Each (re)connect asks for the events after the last one received, so a
// reconnect resumes where the stream broke off; the caller never sees
// connection events.
import ReconnectingWebSocket from 'partysocket/ws';

export type JetstreamOperation = 'create' | 'update' | 'delete';

export interface JetstreamCommit {
  rev: string;
  operation: JetstreamOperation;
  collection: string;
  rkey: string;
  cid?: string; // create and update
  record?: Record<string, unknown>; // create and update
}

export interface JetstreamEvent {
  did: string;
  time_us: number; // microseconds since the epoch
  kind: 'commit' | 'identity' | 'account';
  commit?: JetstreamCommit;
}

export interface JetstreamSubscription extends AsyncIterable<JetstreamEvent> {
  close(): void;
}

/** The WebSocket constructor the reconnecting socket opens its connections with. */
export type FeedSocketConstructor = typeof globalThis.WebSocket;

export interface JetstreamOptions {
  url: string; // the feed's subscribe endpoint
  wantedCollections: string[];
  WebSocket?: FeedSocketConstructor; // the page's own when not given
  now?: () => number; // milliseconds since the epoch
}

// Waits between connection attempts: 500 ms, doubling, at most 5 s.
export const RECONNECT_MIN_MS = 500;
export const RECONNECT_MAX_MS = 5_000;

function isRecord(v: unknown): v is Record<string, unknown> {
  return typeof v === 'object' && v !== null && !Array.isArray(v);
}

/** The event when it has the Jetstream shape, else undefined. */
export function parseJetstreamEvent(data: unknown): JetstreamEvent | undefined {
  let text: string;
  if (typeof data === 'string') text = data;
  else if (data instanceof ArrayBuffer || ArrayBuffer.isView(data)) text = new TextDecoder().decode(data);
  else return;
  let v: unknown;
  try {
    v = JSON.parse(text);
  } catch {
    return;
  }
  if (!isRecord(v) || typeof v.did !== 'string' || typeof v.time_us !== 'number') return;
  if (v.kind === 'identity' || v.kind === 'account') return { did: v.did, time_us: v.time_us, kind: v.kind };
  if (v.kind !== 'commit' || !isRecord(v.commit)) return;
  const c = v.commit;
  if (typeof c.rev !== 'string' || typeof c.collection !== 'string' || typeof c.rkey !== 'string') return;
  const commit: JetstreamCommit = { rev: c.rev, operation: 'delete', collection: c.collection, rkey: c.rkey };
  if (c.operation === 'create' || c.operation === 'update') {
    if (typeof c.cid !== 'string' || !isRecord(c.record)) return;
    commit.operation = c.operation;
    commit.cid = c.cid;
    commit.record = c.record;
  } else if (c.operation !== 'delete') return;
  return { did: v.did, time_us: v.time_us, kind: 'commit', commit };
}

export function subscribeJetstream(options: JetstreamOptions): JetstreamSubscription {
  const wanted = [...options.wantedCollections];
  let cursor = Math.floor((options.now ?? Date.now)() * 1000);
  const queue: JetstreamEvent[] = [];
  let waiting: ((r: IteratorResult<JetstreamEvent>) => void) | undefined;
  let closed = false;

  const url = () => {
    const q = wanted.map((c) => `wantedCollections=${encodeURIComponent(c)}`);
    q.push(`cursor=${cursor}`);
    return `${options.url}?${q.join('&')}`;
  };

  const socket = new ReconnectingWebSocket(url, undefined, {
    WebSocket: options.WebSocket ?? globalThis.WebSocket,
    minReconnectionDelay: RECONNECT_MIN_MS,
    maxReconnectionDelay: RECONNECT_MAX_MS,
    reconnectionDelayGrowFactor: 2,
    maxRetries: Number.POSITIVE_INFINITY,
  });

  socket.addEventListener('open', () => {
    socket.send(JSON.stringify({ type: 'options_update', payload: { wantedCollections: wanted } }));
  });
  socket.addEventListener('message', (m: MessageEvent) => {
    if (closed) return;
    const event = parseJetstreamEvent(m.data);
    if (!event) return;
    cursor = event.time_us;
    if (waiting) {
      const w = waiting;
      waiting = undefined;
      w({ value: event, done: false });
    } else queue.push(event);
  });
  // Connection failures are the reconnect loop's business; nothing to report.
  socket.addEventListener('error', () => {});

  const close = () => {
    if (closed) return;
    closed = true;
    queue.length = 0;
    socket.close();
    const w = waiting;
    waiting = undefined;
    w?.({ value: undefined, done: true });
  };

  return {
    close,
    [Symbol.asyncIterator](): AsyncIterator<JetstreamEvent> {
      return {
        next() {
          if (closed) return Promise.resolve({ value: undefined, done: true });
          const e = queue.shift();
          if (e) return Promise.resolve({ value: e, done: false });
          return new Promise((resolve) => (waiting = resolve));
        },
        return() {
          close();
          return Promise.resolve({ value: undefined, done: true });
        },
      };
    },
  };
}
