// The http service on a fake bridge, carried out by Node's own fetch: for
// suites that reach real loopback servers (the replay service fake over the
// test PDS) through the page's `httpFetch`. Bodies cross as Base64, as over
// the real bridge; no URL scope is checked here.
import type { FakeBridge } from './fakeBridge';
import { base64ToBytes, bytesToBase64 } from '$lib/services/bytes';

export function installNodeHttp(bridge: FakeBridge): { urls: string[] } {
  const seen = { urls: [] as string[] };
  const requests = new Map<number, { request: Request; abort: AbortController }>();
  const bodies = new Map<number, { bytes: Uint8Array; abort: AbortController }>();
  let next = 1;
  bridge.handle('plugin:http|fetch', ({ method, url, headers, body }) => {
    const abort = new AbortController();
    const init: RequestInit = { method, headers, signal: abort.signal };
    if (body !== undefined) init.body = base64ToBytes(body) as BodyInit;
    requests.set(next, { request: new Request(url, init), abort });
    seen.urls.push(url);
    return next++;
  });
  bridge.handle('plugin:http|fetch_send', async ({ rid }) => {
    const r = requests.get(rid);
    requests.delete(rid);
    if (!r) throw 'Request cancelled';
    let res: Response;
    try {
      res = await fetch(r.request);
    } catch (e) {
      throw r.abort.signal.aborted ? 'Request cancelled' : String((e as Error)?.cause ?? e);
    }
    const bytes = new Uint8Array(await res.arrayBuffer());
    bodies.set(next, { bytes, abort: r.abort });
    const headers: [string, string][] = [...res.headers.entries()];
    return { status: res.status, statusText: res.statusText, url: res.url, headers, rid: next++ };
  });
  bridge.handle('plugin:http|fetch_read_body', ({ rid }) => {
    const b = bodies.get(rid);
    if (!b) throw `invalid response id: ${rid}`;
    bodies.delete(rid);
    return { data: bytesToBase64(b.bytes), last: true };
  });
  for (const cmd of ['fetch_cancel', 'fetch_cancel_body'])
    bridge.handle(`plugin:http|${cmd}`, ({ rid }) => {
      requests.get(rid)?.abort.abort();
      requests.delete(rid);
      bodies.delete(rid);
      return null;
    });
  return seen;
}
