// The replay service client (page -> replay service, GET only, through the
// page's http service): pages of the replay list, a player's replay records,
// and profiles. The replay browser makes one over its own state, with the
// build's replay origin; tests make theirs over a fake.
import { isValidDid, isValidHandle } from '@atproto/syntax';
import { BodyLimitError, type FetchInit, type FetchResponse } from '$lib/services/http';
import type { Player } from '$lib/model/player';
import { errorText } from '$lib/frame/errors';
import type { Timers } from '$lib/frame/timers';
import {
  isObject,
  loadMissingProfiles,
  mergeReplayEvents,
  replayEventDids,
  sanitizeReplayRecord,
  text,
  validBlobCid,
  validDid,
  validRecordKey,
  type ProfileLoader,
} from './merge';
import {
  addReplayProfiles,
  REPLAY_COLLECTION,
  replayEventKey,
  type ReplayEvent,
  type ReplayProfile,
  type ReplayRecord,
  type ReplayState,
} from './state.svelte';
import { createProfileLoads } from './profileLoads';
import { HTTP_BODY_TEXT_LIMIT, replayTexts, SERVICE_BODY_LIMIT } from './texts';

export type ReplayFetch = (url: string, init?: FetchInit) => Promise<FetchResponse>;

export interface ReplayServiceDeps {
  /** Scheme, host and port; no path. */
  origin: string;
  fetch: ReplayFetch;
  timers: Timers;
  toast: { info(text: string): unknown };
  /** The clock of the profile-load bounds, in milliseconds. */
  now?: () => number;
}

export interface ReplayPage {
  events: ReplayEvent[];
  page: number;
  pageSize: number;
  totalPages: number;
}

export interface ReplayService {
  fetchReplayPage(page: number, pageSize: number, signal?: AbortSignal): Promise<ReplayPage>;
  fetchProfile(did: string): Promise<ReplayProfile>;
  /** The list's and the feed's profile loads, through the page's bounds. */
  loadProfile: ProfileLoader;
  /**
   * Never rejects. A newer call cancels the running one, which then changes
   * nothing. With `timeLimitMs`, a load not done by then (a service that
   * trickles its answer) is cancelled and shows its failure.
   */
  loadReplayPage(page?: number, pageSize?: number, timeLimitMs?: number): Promise<void>;
  nextReplayPage(): Promise<void> | undefined;
  prevReplayPage(): Promise<void> | undefined;
  /** Page teardown: cancels the running page request; it then changes nothing. */
  cancelReplayPage(): void;
  /**
   * Every replay record of one player (by DID, else by handle), merged into the
   * list. A failed request leaves the list as it was and reaches the caller.
   */
  listPlayerReplays(player: Pick<Player, 'did' | 'identifier'>, gameLabel?: string): Promise<void>;
}

const RECORDS_PAGE_LIMIT = 100;
const RECORDS_MAX_PAGES = 100; // 10,000 records

// Failed answers are dropped unread, so the backend frees the response.
function discard(res: FetchResponse): void {
  void res.cancel().catch(() => {});
}

// An answer's JSON, refused when its body is larger than SERVICE_BODY_LIMIT.
async function readJson(res: FetchResponse): Promise<unknown> {
  let bytes: Uint8Array;
  try {
    bytes = await res.bytes({ limit: SERVICE_BODY_LIMIT });
  } catch (e) {
    if (e instanceof BodyLimitError) throw new Error(replayTexts.bodyTooLarge(SERVICE_BODY_LIMIT / (1024 * 1024)));
    throw e;
  }
  return JSON.parse(new TextDecoder().decode(bytes));
}

function replayEvent(did: string, rkey: string, record: ReplayRecord): ReplayEvent {
  return { kind: 'commit', did, commit: { collection: REPLAY_COLLECTION, rkey, operation: 'create', record } };
}

function httpsAvatar(v: unknown): string {
  if (typeof v !== 'string') return '';
  try {
    return new URL(v).protocol === 'https:' ? v : '';
  } catch {
    return '';
  }
}

// at://<authority>/<collection>/<record key>
const AT_URI = /^at:\/\/([^/?#]+)\/([^/?#]+)\/([^/?#]+)$/;

function recordEvent(r: unknown): ReplayEvent | undefined {
  if (!isObject(r) || typeof r.uri !== 'string') return;
  const m = AT_URI.exec(r.uri);
  if (!m) return;
  const did = validDid(m[1]);
  const rkey = validRecordKey(m[3]);
  if (did === '' || rkey === '') return;
  const value = isObject(r.value) ? r.value : {};
  const record = sanitizeReplayRecord({ ...value, blobCid: undefined });
  delete record.$type;
  delete record.text;
  delete record.replay;
  const ref = isObject(value.replay) ? value.replay.ref : undefined;
  record.blobCid = validBlobCid(isObject(ref) ? ref.$link : ref);
  return { kind: 'commit', did, commit: { collection: m[2], rkey, operation: 'create', record } };
}

export function createReplayService(deps: ReplayServiceDeps, state: ReplayState): ReplayService {
  const { timers } = deps;
  let pageRequest: AbortController | null = null; // the running page request
  const loadProfile = createProfileLoads((did) => fetchProfile(did), deps.now);

  function get(path: string, init: { headers?: Record<string, string>; signal?: AbortSignal } = {}) {
    return deps.fetch(`${deps.origin}${path}`, { method: 'GET', ...init });
  }

  async function fetchReplayPage(page: number, pageSize: number, signal?: AbortSignal): Promise<ReplayPage> {
    const res = await get(`/api/replays?page=${page}&pageSize=${pageSize}`, {
      headers: { Accept: 'application/json' },
      signal,
    });
    if (!res.ok) {
      const body = await res.text().catch(() => '');
      throw new Error(replayTexts.httpFailure(res.status, res.statusText, body.slice(0, HTTP_BODY_TEXT_LIMIT)));
    }
    const data = await readJson(res);
    const answer = isObject(data) ? data : {};
    const events: ReplayEvent[] = [];
    // One entry per <did>:<rkey>, as the merges keep: a record listed twice
    // would give the keyed table two rows under one key. The later copy
    // replaces the earlier in its place.
    const at = new Map<string, number>();
    for (const r of Array.isArray(answer.records) ? answer.records : []) {
      // A service that answers more rows than asked for is read only that far.
      if (events.length >= pageSize) break;
      if (!isObject(r)) continue;
      const did = validDid(r.repo);
      const rkey = validRecordKey(r.rkey);
      if (did === '' || rkey === '') continue;
      const event = replayEvent(did, rkey, sanitizeReplayRecord(r));
      const key = replayEventKey(event);
      const seen = at.get(key);
      if (seen === undefined) at.set(key, events.push(event) - 1);
      else events[seen] = event;
    }
    const whole = (v: unknown, fallback: number) => (typeof v === 'number' && Number.isInteger(v) ? v : fallback);
    const totalPages = whole(answer.totalPages, 1);
    return {
      events,
      page: whole(answer.page, page),
      pageSize: whole(answer.pageSize, pageSize),
      totalPages: totalPages < 1 ? 1 : totalPages,
    };
  }

  async function loadReplayPage(
    page: number = state.replayPage,
    pageSize: number = state.replayPageSize,
    timeLimitMs?: number,
  ): Promise<void> {
    pageRequest?.abort();
    const request = new AbortController();
    pageRequest = request;
    state.replayLoading = true;
    state.replayApiError = '';
    let timedOut = false;
    const timer =
      timeLimitMs === undefined
        ? undefined
        : timers.setTimeout(() => {
            timedOut = true;
            request.abort();
          }, timeLimitMs);
    try {
      const answer = await fetchReplayPage(page, pageSize, request.signal);
      timers.clearTimeout(timer);
      if (request.signal.aborted) return;
      state.replayEvents = answer.events;
      state.replayPage = answer.page;
      state.replayPageSize = answer.pageSize;
      state.replayTotalPages = answer.totalPages;
      const profiles = await loadMissingProfiles(
        state.replayProfiles,
        answer.events.flatMap(replayEventDids),
        loadProfile,
      );
      if (request.signal.aborted) return;
      addReplayProfiles(state, profiles);
    } catch (e) {
      if (!request.signal.aborted) state.replayApiError = errorText(e);
    } finally {
      timers.clearTimeout(timer);
      if (pageRequest === request) {
        pageRequest = null;
        if (timedOut) state.replayApiError = replayTexts.pageTimedOut((timeLimitMs ?? 0) / 1000);
        if (!request.signal.aborted || timedOut) state.replayLoading = false;
      }
    }
  }

  function nextReplayPage(): Promise<void> | undefined {
    if (state.replayPage >= state.replayTotalPages || state.replayLoading) return;
    return loadReplayPage(state.replayPage + 1, state.replayPageSize);
  }

  function prevReplayPage(): Promise<void> | undefined {
    if (state.replayPage <= 1 || state.replayLoading) return;
    return loadReplayPage(state.replayPage - 1, state.replayPageSize);
  }

  async function fetchProfile(did: string): Promise<ReplayProfile> {
    if (!isValidDid(did)) throw new Error(replayTexts.invalidProfileDid);
    const res = await get(`/api/profiles/${encodeURIComponent(did)}`);
    if (!res.ok) {
      discard(res);
      throw new Error(replayTexts.fetchProfileFailed(res.status));
    }
    const data = await readJson(res);
    const p = isObject(data) ? data : {};
    return { did, handle: text(p.handle), displayName: text(p.displayName), avatar: httpsAvatar(p.avatar) };
  }

  async function listPlayerReplays(player: Pick<Player, 'did' | 'identifier'>, gameLabel = ''): Promise<void> {
    deps.toast.info(replayTexts.loadingReplays);
    const actor = player.did || player.identifier;
    if (!isValidDid(actor) && !isValidHandle(actor)) throw new Error(replayTexts.invalidActor);
    const base = `/api/records/${encodeURIComponent(actor)}`;
    const collected: ReplayEvent[] = [];
    const seen = new Set<string>();
    let cursor: string | undefined;
    // Ends on the last page, on a cursor already followed, or after the page cap.
    for (let pages = 0; pages < RECORDS_MAX_PAGES; pages++) {
      const query =
        cursor === undefined
          ? `?limit=${RECORDS_PAGE_LIMIT}`
          : `?cursor=${encodeURIComponent(cursor)}&limit=${RECORDS_PAGE_LIMIT}`;
      const res = await get(base + query);
      if (!res.ok) {
        discard(res);
        throw new Error(replayTexts.fetchRecordsFailed(res.status));
      }
      const data = await readJson(res);
      const answer = isObject(data) ? data : {};
      for (const r of Array.isArray(answer.records) ? answer.records : []) {
        if (gameLabel !== '' && !(isObject(r) && isObject(r.value) && r.value.gameName === gameLabel)) continue;
        const e = recordEvent(r);
        if (e) collected.push(e);
      }
      const next = answer.cursor;
      if (typeof next !== 'string' || next === '' || seen.has(next)) break;
      seen.add(next);
      cursor = next;
    }
    const merged = await mergeReplayEvents(state.replayEvents, state.replayProfiles, collected, loadProfile);
    state.replayEvents = merged.events;
    addReplayProfiles(state, merged.profiles);
  }

  return {
    fetchReplayPage,
    fetchProfile,
    loadProfile,
    loadReplayPage,
    nextReplayPage,
    prevReplayPage,
    cancelReplayPage: () => pageRequest?.abort(),
    listPlayerReplays,
  };
}
