// An ATProto hosting provider in memory, reached through the `fetch` it
// offers: the session calls (createSession, getSession, refreshSession) and
// app.bsky.actor.getProfile, for what a real PDS cannot show quickly
// (expired tokens, network failures, odd DID documents, huge tokens).
//
//   const provider = createFakeProvider([{ handle: 'ann.test', appPasswords: ['a-b-c-d'] }]);
//   createAtprotoIdentity({ fetch: provider.fetch, ... });
//   provider.expireAccessTokens();   // the next authenticated call answers ExpiredToken
//   provider.offline = 'fetch failed'; // every request rejects with that TypeError
//   provider.redirects.add('com.atproto.server.createSession'); // answered 307 to another host
//
// Its fetch acts as the network would: a redirect is followed to the other
// host (which records what reached it) unless the request asks otherwise.
export interface FakeAccount {
  handle: string;
  appPasswords: string[];
  displayName?: string;
  avatar?: string;
}

export interface FakeProvider {
  fetch: typeof globalThis.fetch;
  counts: { createSession: number; refreshSession: number; getSession: number; getProfile: number };
  /** Every token handed out so far (to search records for them). */
  issuedTokens: string[];
  /** Request URLs in order. */
  requests: string[];
  didOf(handle: string): string;
  expireAccessTokens(): void;
  /** Makes every request reject with a TypeError of this message; null = reachable. */
  offline: string | null;
  /** The `#atproto_pds` endpoint in the DID documents it answers; null = no DID document. */
  pdsEndpoint: string | null;
  /** Extra length of every token, to make session records of any size. */
  tokenPadding: number;
  /** Methods (NSIDs) answered with a 307 to `elsewhereUrl`. */
  redirects: Set<string>;
  elsewhereUrl: string;
  /** What a followed redirect delivered to the other host: URL, headers and body. */
  elsewhere: { url: string; headers: string; body: string }[];
  /** A session record as the client would have stored it, for seeding stores. */
  sessionFor(handle: string): Promise<Record<string, unknown>>;
}

interface Token {
  did: string;
  kind: 'access' | 'refresh';
  valid: boolean;
}

export function createFakeProvider(accounts: FakeAccount[]): FakeProvider {
  const byDid = new Map<string, FakeAccount>();
  const dids = new Map<string, string>();
  accounts.forEach((a, i) => {
    const did = `did:plc:fake${String(i).padStart(20, '0')}`;
    byDid.set(did, a);
    dids.set(a.handle, did);
  });
  const tokens = new Map<string, Token>();
  let serial = 0;

  function json(status: number, body: unknown): Response {
    return new Response(JSON.stringify(body), { status, headers: { 'content-type': 'application/json' } });
  }

  function issue(did: string, kind: Token['kind']): string {
    serial += 1;
    const text = `${kind}-${serial}-${Math.random().toString(36).slice(2)}${'x'.repeat(provider.tokenPadding)}`;
    tokens.set(text, { did, kind, valid: true });
    provider.issuedTokens.push(text);
    return text;
  }

  function didDoc(did: string) {
    if (provider.pdsEndpoint === null) return undefined;
    return {
      '@context': ['https://www.w3.org/ns/did/v1'],
      id: did,
      alsoKnownAs: [`at://${byDid.get(did)!.handle}`],
      service: [{ id: '#atproto_pds', type: 'AtprotoPersonalDataServer', serviceEndpoint: provider.pdsEndpoint }],
    };
  }

  function sessionBody(did: string) {
    return {
      accessJwt: issue(did, 'access'),
      refreshJwt: issue(did, 'refresh'),
      handle: byDid.get(did)!.handle,
      did,
      didDoc: didDoc(did),
      email: `${byDid.get(did)!.handle}@example.test`,
      emailConfirmed: true,
      active: true,
    };
  }

  function bearer(headers: Headers, kind: Token['kind']): Token | 'expired' | null {
    const m = /^Bearer (.+)$/.exec(headers.get('authorization') ?? '');
    if (!m) return null;
    const t = tokens.get(m[1]);
    if (!t || t.kind !== kind) return null;
    return t.valid ? t : 'expired';
  }

  async function answer(req: Request): Promise<Response> {
    const url = new URL(req.url);
    provider.requests.push(url.pathname);
    const nsid = url.pathname.replace(/^\/xrpc\//, '');
    if (provider.redirects.has(nsid)) {
      return new Response(null, {
        status: 307,
        headers: { location: `${provider.elsewhereUrl}${url.pathname}${url.search}` },
      });
    }
    switch (nsid) {
      case 'com.atproto.server.createSession': {
        provider.counts.createSession += 1;
        const body = (await req.json()) as { identifier: string; password: string };
        const did = dids.get(body.identifier) ?? (byDid.has(body.identifier) ? body.identifier : undefined);
        if (!did || !byDid.get(did)!.appPasswords.includes(body.password)) {
          return json(401, { error: 'AuthenticationRequired', message: 'Invalid identifier or password' });
        }
        return json(200, sessionBody(did));
      }
      case 'com.atproto.server.refreshSession': {
        provider.counts.refreshSession += 1;
        const t = bearer(req.headers, 'refresh');
        if (t === null || t === 'expired') return json(400, { error: 'ExpiredToken', message: 'Token has expired' });
        t.valid = false;
        return json(200, sessionBody(t.did));
      }
      case 'com.atproto.server.getSession': {
        provider.counts.getSession += 1;
        const t = bearer(req.headers, 'access');
        if (t === 'expired') return json(400, { error: 'ExpiredToken', message: 'Token has expired' });
        if (t === null) return json(401, { error: 'InvalidToken', message: 'Token could not be verified' });
        const a = byDid.get(t.did)!;
        return json(200, { handle: a.handle, did: t.did, didDoc: didDoc(t.did), active: true });
      }
      case 'app.bsky.actor.getProfile': {
        provider.counts.getProfile += 1;
        const t = bearer(req.headers, 'access');
        if (t === 'expired') return json(400, { error: 'ExpiredToken', message: 'Token has expired' });
        if (t === null) return json(401, { error: 'AuthenticationRequired', message: 'Authentication Required' });
        const actor = url.searchParams.get('actor') ?? '';
        const did = dids.get(actor) ?? actor;
        const a = byDid.get(did);
        if (!a) return json(400, { error: 'InvalidRequest', message: 'Profile not found' });
        const view: Record<string, string> = { did, handle: a.handle };
        if (a.displayName) view.displayName = a.displayName;
        if (a.avatar) view.avatar = a.avatar;
        return json(200, view);
      }
      default:
        return json(501, { error: 'MethodNotImplemented', message: 'Method Not Implemented' });
    }
  }

  const provider: FakeProvider = {
    counts: { createSession: 0, refreshSession: 0, getSession: 0, getProfile: 0 },
    issuedTokens: [],
    requests: [],
    offline: null,
    pdsEndpoint: null,
    tokenPadding: 0,
    didOf: (handle) => dids.get(handle)!,
    expireAccessTokens() {
      for (const t of tokens.values()) if (t.kind === 'access') t.valid = false;
    },
    redirects: new Set(),
    elsewhereUrl: 'http://127.0.0.9:1',
    elsewhere: [],
    async fetch(input, init) {
      if (provider.offline !== null) throw new TypeError(provider.offline);
      const request = new Request(input, init);
      const body = request.body ? await request.clone().text() : '';
      const res = await answer(request);
      const location = res.headers.get('location');
      if (res.status < 300 || res.status > 399 || !location) return res;
      if (init?.redirect === 'error') throw new TypeError('redirect refused');
      if (init?.redirect === 'manual') return res;
      provider.elsewhere.push({ url: location, headers: JSON.stringify([...request.headers]), body });
      return json(502, { error: 'Elsewhere', message: 'another host answered' });
    },
    async sessionFor(handle) {
      const did = dids.get(handle)!;
      const { didDoc: _doc, ...session } = sessionBody(did);
      return session;
    },
  };
  return provider;
}
