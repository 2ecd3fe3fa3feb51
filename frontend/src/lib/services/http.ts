// The `httpFetch` of the page: one request through the backend's five http
// commands. The backend checks the URL scope on the first URL and on every
// redirect; a refusal rejects with its text ("url not allowed on the
// configured scope: ..."). Bodies cross the bridge as Base64.
import { invoke } from '$lib/bridge';
import { base64ToBytes, bytesToBase64 } from './bytes';

export interface FetchInit {
  method?: string;
  headers?: Record<string, string> | [string, string][];
  body?: Uint8Array | string;
  signal?: AbortSignal;
}

interface SendAnswer {
  status: number;
  statusText: string;
  url: string;
  headers: [string, string][];
  rid: number;
}

const ABORTED = 'Request cancelled';

/** A body read with a limit grew past it; the rest was not read. */
export class BodyLimitError extends Error {
  constructor(readonly limit: number) {
    super(`response body is larger than ${limit} bytes`);
    this.name = 'BodyLimitError';
  }
}

export class FetchResponse {
  private consumed = false;
  constructor(
    readonly status: number,
    readonly statusText: string,
    readonly url: string,
    readonly headers: [string, string][],
    private readonly rid: number,
    private readonly signal?: AbortSignal,
  ) {}

  get ok(): boolean {
    return this.status >= 200 && this.status < 300;
  }

  header(name: string): string | undefined {
    const n = name.toLowerCase();
    return this.headers.find(([k]) => k.toLowerCase() === n)?.[1];
  }

  // The whole body, read chunk by chunk. With `limit` (bytes), a body that
  // grows past it is cancelled in the backend and fails with BodyLimitError.
  async bytes(options: { limit?: number } = {}): Promise<Uint8Array> {
    if (this.consumed) throw 'body already read';
    this.consumed = true;
    const parts: Uint8Array[] = [];
    let total = 0;
    const onAbort = () => void invoke('plugin:http|fetch_cancel_body', { rid: this.rid }).catch(() => {});
    this.signal?.addEventListener('abort', onAbort, { once: true });
    try {
      for (;;) {
        if (this.signal?.aborted) throw ABORTED;
        const chunk = await invoke<{ data: string; last: boolean }>('plugin:http|fetch_read_body', {
          rid: this.rid,
        });
        const b = base64ToBytes(chunk.data);
        parts.push(b);
        total += b.length;
        if (options.limit !== undefined && total > options.limit) {
          if (!chunk.last) await invoke('plugin:http|fetch_cancel_body', { rid: this.rid }).catch(() => {});
          throw new BodyLimitError(options.limit);
        }
        if (chunk.last) break;
      }
    } finally {
      this.signal?.removeEventListener('abort', onAbort);
    }
    const out = new Uint8Array(total);
    let off = 0;
    for (const p of parts) {
      out.set(p, off);
      off += p.length;
    }
    return out;
  }

  async text(): Promise<string> {
    return new TextDecoder().decode(await this.bytes());
  }

  async json<T = unknown>(): Promise<T> {
    return JSON.parse(await this.text()) as T;
  }

  // Drops the response without reading its body.
  async cancel(): Promise<void> {
    this.consumed = true;
    await invoke('plugin:http|fetch_cancel_body', { rid: this.rid });
  }
}

function headerPairs(h: FetchInit['headers']): [string, string][] {
  if (!h) return [];
  return Array.isArray(h) ? h : Object.entries(h);
}

export async function httpFetch(url: string, init: FetchInit = {}): Promise<FetchResponse> {
  if (init.signal?.aborted) throw ABORTED;
  const body =
    init.body === undefined
      ? undefined
      : bytesToBase64(typeof init.body === 'string' ? new TextEncoder().encode(init.body) : init.body);
  const rid = await invoke<number>('plugin:http|fetch', {
    method: init.method ?? 'GET',
    url,
    headers: headerPairs(init.headers),
    ...(body === undefined ? {} : { body }),
  });
  const onAbort = () => void invoke('plugin:http|fetch_cancel', { rid }).catch(() => {});
  init.signal?.addEventListener('abort', onAbort, { once: true });
  try {
    const a = await invoke<SendAnswer>('plugin:http|fetch_send', { rid });
    return new FetchResponse(a.status, a.statusText, a.url, a.headers, a.rid, init.signal);
  } finally {
    init.signal?.removeEventListener('abort', onAbort);
  }
}
