// The http service on a fake bridge: answers per URL from a table (a string
// entry is the refusal or failure text), hands the body out in chunks of
// `chunkSize` bytes, and records cancels.
import type { FakeBridge } from './fakeBridge';
import { base64ToBytes, bytesToBase64 } from '$lib/services/bytes';

export interface FakeReply {
  status?: number;
  statusText?: string;
  headers?: [string, string][];
  body?: string | Uint8Array;
}

export interface FakeHttp {
  requests: { method: string; url: string; headers: [string, string][]; body?: Uint8Array }[];
  cancelled: number[];
}

export function installFakeHttp(
  bridge: FakeBridge,
  routes: Record<string, FakeReply | string>,
  chunkSize = 4,
): FakeHttp {
  const http: FakeHttp = { requests: [], cancelled: [] };
  const pending = new Map<number, string>();
  const bodies = new Map<number, Uint8Array>();
  let next = 1;
  bridge.handle('plugin:http|fetch', ({ method, url, headers, body }) => {
    const route = routes[url];
    if (route === undefined || typeof route === 'string')
      throw route ?? `url not allowed on the configured scope: ${url}`;
    http.requests.push({ method, url, headers, body: body === undefined ? undefined : base64ToBytes(body) });
    pending.set(next, url);
    return next++;
  });
  bridge.handle('plugin:http|fetch_send', ({ rid }) => {
    const url = pending.get(rid);
    pending.delete(rid);
    if (url === undefined) throw 'Request cancelled';
    const r = routes[url] as FakeReply;
    const body = typeof r.body === 'string' ? new TextEncoder().encode(r.body) : (r.body ?? new Uint8Array());
    bodies.set(next, body);
    return { status: r.status ?? 200, statusText: r.statusText ?? 'OK', url, headers: r.headers ?? [], rid: next++ };
  });
  bridge.handle('plugin:http|fetch_read_body', ({ rid }) => {
    const body = bodies.get(rid);
    if (body === undefined) throw `invalid response id: ${rid}`;
    const chunk = body.subarray(0, chunkSize);
    const rest = body.subarray(chunk.length);
    if (rest.length === 0) bodies.delete(rid);
    else bodies.set(rid, rest);
    return { data: bytesToBase64(chunk), last: rest.length === 0 };
  });
  for (const cmd of ['fetch_cancel', 'fetch_cancel_body'])
    bridge.handle(`plugin:http|${cmd}`, ({ rid }) => {
      http.cancelled.push(rid);
      pending.delete(rid);
      bodies.delete(rid);
      return null;
    });
  return http;
}
