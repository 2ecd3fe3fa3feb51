// What the session code may send where: the provider address as typed made
// into a URL, the endpoints that tokens may reach, the fetch that enforces
// that on every request, and the stored session text read back.
import type { AtpSessionData } from '@atproto/api';
import { hosts } from '$lib/config/hosts';
import { atprotoTexts as texts } from './texts';

/** Trimmed; empty gives the default provider; an http(s) scheme in any case stays; else https:// in front. */
export function normalizeServiceUrl(text: string, defaultProvider: string = hosts.atprotoDefaultProvider): string {
  const t = text.trim();
  if (t === '') return defaultProvider;
  if (/^https?:\/\//i.test(t)) return t;
  return `https://${t}`;
}

function isLoopbackHost(hostname: string): boolean {
  return hostname === 'localhost' || hostname === '[::1]' || /^127\.\d{1,3}\.\d{1,3}\.\d{1,3}$/.test(hostname);
}

/** Tokens go only over https, or plain http to this machine. */
export function endpointAllowed(url: URL): boolean {
  return url.protocol === 'https:' || (url.protocol === 'http:' && isLoopbackHost(url.hostname));
}

/**
 * A fetch that refuses, before sending, any request to an endpoint tokens must
 * not reach, and never follows a redirect: every request through it carries
 * the app password or a session token, and the web view's fetch hides where a
 * redirect points (an opaque answer), so a redirect fails the call before
 * anything is sent on.
 */
export function guardedFetch(base: typeof globalThis.fetch): typeof globalThis.fetch {
  return async (input, init) => {
    const href = typeof input === 'string' ? input : 'url' in input ? input.url : input.href;
    let url: URL | null = null;
    try {
      url = new URL(href);
    } catch {
      // not absolute: the client always passes absolute URLs, the base fetch decides
    }
    if (url && !endpointAllowed(url)) throw new Error(texts.httpsRequired);
    const res = await base(input, { ...init, redirect: 'manual' });
    if (res.type === 'opaqueredirect' || (res.status >= 300 && res.status <= 399)) {
      void res.body?.cancel().catch(() => undefined);
      throw new Error(texts.redirectRefused);
    }
    return res;
  };
}

export function parseSession(text: string): AtpSessionData | null {
  let value: unknown;
  try {
    value = JSON.parse(text);
  } catch {
    return null;
  }
  if (typeof value !== 'object' || value === null) return null;
  const s = value as Record<string, unknown>;
  if (typeof s.accessJwt !== 'string' || typeof s.refreshJwt !== 'string' || typeof s.did !== 'string') return null;
  return value as AtpSessionData;
}
