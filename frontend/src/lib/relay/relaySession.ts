// The page's relay session: host registration and the host's wait for the
// guest, the guest's join, the hole-punch attempt on either side and the
// hand-off to the emulator launches. Runs on the page's single thread; every
// outside service comes in through `deps`, so two sessions run side by side
// in one test process.
//
// Datagrams (text, UTF-8 on the wire; received bytes read one character per byte):
//   page -> relay  (relayHost)   host|<token>         answered by a session key or a refusal
//   relay -> host                OPPADDR <ip>:<port>:<id> once the guest joined
//   page -> relay  (relayGuest)  rjoin|<key>          answered by OPPADDR, NOKEY, MAXCN... or any
//                                                     other text (relay tunnel only)
//   player <-> player            PING / PONG          hole punch and keep-alive (holePunch.ts)
//
// Relay replies count only when they come from the address the registration
// or the join was sent to (the `send` answer; a reply that overtakes that
// answer is held until it is known); during a punch attempt every
// datagram of the socket goes to the attempt, which takes only the opponent's ip.
import repositoryRelays from '../../../../config/relays.json';
import type { UnlistenFn } from '$lib/bridge';
import { hosts } from '$lib/config/hosts';
import type { LaunchContext } from '$lib/emulators/launchContext';
import { relayTexts as T } from './texts';
import type { MatchSession } from '$lib/emulators/matchSession';
import type { Player } from '$lib/model/player';
import type { Datagram, UdpService } from '$lib/services/udp';
import { createThrottle } from '$lib/frame/rateLimit';
import { errorText } from '$lib/frame/errors';
import { windowTimers, type Timers } from '$lib/frame/timers';
import { createHolePunch, parseOppAddr, type Endpoint, type HolePunchAttempt, type OppAddr } from './holePunch';

export const RELAY_HOST_ID = 'relayHost';
export const RELAY_GUEST_ID = 'relayGuest';
/** The host's wait for the guest's OPPADDR, in ms. */
export const hostWaitMs = 120_000;
/** How long a re-registration waits for the relay's key, in ms. */
export const keyWaitMs = 5_000;
/** How long the guest waits for the relay's first answer to its join, in ms. */
export const joinAnswerMs = 10_000;
// A relay refusal's text is cut there before it is written or shown.
export const REFUSAL_TEXT_LIMIT = 256;

/** A session key: exactly six of these 26 characters, case-sensitive, untrimmed. */
export const sessionKeyPattern = /^[234679ACDEFGHJKMNPQRTVWXYZ]{6}$/;

/** One character per byte, the byte's value as its code (not UTF-8 decoding). */
export function bytesToText(bytes: ArrayLike<number>): string {
  let out = '';
  for (let i = 0; i < bytes.length; i++) out += String.fromCharCode(bytes[i] & 0xff);
  return out;
}

/** "ip:port" -> endpoint: the ip before the last colon, the port after it. */
export function parseEndpoint(addr: string): Endpoint {
  const colon = addr.lastIndexOf(':');
  return { ip: addr.slice(0, colon), port: Number(addr.slice(colon + 1)) };
}

/** The relay's port of the build's relay presets. */
export function defaultRelayPort(): string {
  const text: unknown = (import.meta as { env?: Record<string, unknown> }).env?.VITE_MIREL_RELAYS;
  const file = typeof text === 'string' && text !== '' ? JSON.parse(text) : repositoryRelays;
  return String(file.port);
}

const textToBytes = (text: string) => Array.from(new TextEncoder().encode(text));
const ipOf = (addr: string) => addr.split(':')[0];

export interface RelaySessionDeps {
  udp: UdpService;
  timers?: Timers;
  appendLog(text: string): void;
  toast: { error(text: string): unknown };
  readSetting(key: string): string | null | undefined;
  /** The own lobby record: `server` (the relay host) and `port` (the local game port). */
  activePlayer(): Pick<Player, 'server' | 'port'>;
  setStatus(status: string, gameName?: string, opponentUuid?: string, matchUuid?: string): unknown;
  statusBeforeGame(): string;
  launchHost(
    matchUuid: string,
    opponentUuid: string,
    gameName: string,
    card: boolean,
    delay: number,
    endpoint: Endpoint | null,
  ): unknown;
  launchJoin(
    relayIp: string,
    relayPort: string,
    opponentUuid: string,
    gameName: string,
    matchUuid: string,
    card: boolean,
    delay: number,
    endpoint?: Endpoint,
  ): unknown;
  matchSession: Pick<MatchSession, 'launchingAsGuest' | 'launchFailed'>;
  /** Initial relay port; default the port of the relay presets. */
  relayPort?: string;
  /** Registration token; default the build's. */
  token?: string;
  /** Console note of a later relay reply; default console.info. */
  consoleNote?: (text: string) => void;
}

export interface HostWait {
  matchUuid: string;
  targetUuid: string;
  gameName: string;
  card: boolean;
  delay: number;
  settled: boolean;
  punch: HolePunchAttempt | null;
  timeoutTimer: unknown;
}

export interface RelaySession {
  /** Emptied by the match flow once the `key` message is sent. */
  sessionKey: string;
  readonly relayIp: string;
  readonly relayPort: string;
  readonly relayReplyText: string;
  readonly joinGameName: string;
  readonly joinOpponentUuid: string;
  readonly joinDelay: number;
  readonly hostWait: HostWait | null;
  readonly stopKeepalive: (() => void) | null;
  readonly releaseKeyWait: (() => void) | null;
  /** The guest's player-card flag, set by the match flow, cleared after the guest launch. */
  cardMatch: boolean;
  /** A relay listener fills the handler slot. */
  readonly listening: boolean;
  hostRelaySession(relayHost: string, relayPort: string): Promise<void>;
  reregisterRelaySession(): Promise<boolean>;
  startHostWait(matchUuid: string, targetUuid: string, gameName: string, card: boolean, delay?: number): void;
  joinRelaySession(
    relayIp: string,
    relayPort: string,
    key: string,
    opponentUuid: string,
    gameName: string,
    matchUuid: string,
    delay?: number,
  ): Promise<void>;
  stopRelayHost(): Promise<void>;
  closeRelaySockets(): Promise<void>;
  /** Empties the handler slot; harmless when it is empty. */
  relayUnlisten(): void;
}

// The one handler slot behind the page's one datagram subscription.
interface Listener {
  handle(d: Datagram): void | Promise<void>;
  dispose(): void;
}

export function createRelaySession(deps: RelaySessionDeps): RelaySession {
  const { udp, appendLog, toast, matchSession } = deps;
  const timers = deps.timers ?? windowTimers;
  const token = deps.token ?? hosts.relayToken;
  const consoleNote = deps.consoleNote ?? ((text: string) => console.info(text));

  let sessionKey = '';
  let relayIp = '';
  let relayPort = deps.relayPort ?? defaultRelayPort();
  let relayReplyText = '';
  let joinGameName = '';
  let joinOpponentUuid = '';
  let joinDelay = 1;
  let hostWait: HostWait | null = null;
  let stopKeepalive: (() => void) | null = null;
  let releaseKeyWait: (() => void) | null = null;
  let cardMatch = false;
  // Where the registration and the join went (the send's answer): the only
  // address whose replies count.
  let hostRelayAddr = '';
  let guestRelayAddr = '';
  // Counts the registration replies handled, so a re-registration whose reply
  // came before its wait began does not wait for it.
  let registrationReplies = 0;

  let listener: Listener | null = null;
  let subscription: Promise<UnlistenFn> | null = null;
  // Datagrams that arrived while a registration or a join awaited the send's
  // answer. The bridge delivers a datagram event and a call's answer on two
  // separate paths, so the relay's reply can reach the page first; it is kept
  // for the listener that the answer installs.
  let holds = 0;
  const held: Datagram[] = [];

  function dispatch(d: Datagram): void {
    if (holds > 0) {
      held.push(d);
      return;
    }
    const current = listener;
    if (!current) return;
    Promise.resolve()
      .then(() => current.handle(d))
      .catch((e) => console.error('relay datagram handling failed:', e));
  }

  /** Holds incoming datagrams; the answer hands them, in order, to the listener then in place. */
  function holdDatagrams(): () => void {
    holds += 1;
    let released = false;
    return () => {
      if (released) return;
      released = true;
      holds -= 1;
      if (holds > 0) return;
      for (const d of held.splice(0)) dispatch(d);
    };
  }

  // Subscribed once, before the first bind, and kept for the page's life:
  // `listen` answers asynchronously, so a subscription made after a send could
  // miss a reply that comes at once. Listeners swap the slot synchronously.
  async function ensureSubscribed(): Promise<void> {
    subscription ??= udp.onDatagram(dispatch);
    try {
      await subscription;
    } catch (e) {
      subscription = null;
      throw e;
    }
  }

  function setListener(next: Listener): void {
    const previous = listener;
    listener = next;
    previous?.dispose();
  }

  function relayUnlisten(): void {
    const previous = listener;
    listener = null;
    previous?.dispose();
  }

  const localPort = () => deps.activePlayer().port;
  const forceRelayEnabled = () => deps.readSetting('force_relay') === 'true';

  function reportBindFailure(e: unknown): void {
    appendLog(T.bindFailedLog(localPort(), errorText(e)));
    toast.error(T.bindFailedToast(localPort()));
  }

  // Fire and forget: a punch or keep-alive datagram that cannot be sent is not reported.
  const punchSender = (id: string) => (text: string, to: Endpoint) => {
    udp.send(id, `${to.ip}:${to.port}`, textToBytes(text)).catch(() => {});
  };

  // ---- host ----

  async function hostRelaySession(relayHost: string, port: string): Promise<void> {
    const at = `0.0.0.0:${localPort()}`;
    let answer: string;
    let release: (() => void) | null = null;
    try {
      await ensureSubscribed();
      await udp.unbind(RELAY_HOST_ID).catch(() => {});
      await udp.bind(RELAY_HOST_ID, at, false);
      release = holdDatagrams();
      answer = await udp.send(RELAY_HOST_ID, `${relayHost}:${port}`, textToBytes(`host|${token}`));
    } catch (e) {
      release?.(); // to the previous listener, which stays
      reportBindFailure(e);
      throw e;
    }
    hostRelayAddr = answer;
    setListener({ handle: onHostDatagram, dispose: () => {} });
    release();
  }

  function onHostDatagram(d: Datagram): void | Promise<void> {
    if (d.id !== RELAY_HOST_ID) return;
    if (hostWait) return onHostWaitDatagram(d);
    if (d.addr !== hostRelayAddr) return;
    if (sessionKey === '') return onRegistrationReply(d);
    return onRelayFallbackReply(RELAY_HOST_ID, d);
  }

  // Any number of refusals can arrive from the relay's address: their line
  // and toast at most once a second, the text cut, the ones held back counted.
  const refusalPass = createThrottle(1000);
  function reportRefusal(logLine: (text: string) => string, shown: (text: string) => string, text: string): void {
    const held = refusalPass();
    if (held === null) return;
    const cut = text.slice(0, REFUSAL_TEXT_LIMIT);
    appendLog(logLine(cut) + (held > 0 ? T.refusalsHeld(held) : ''));
    toast.error(shown(cut));
  }

  function onRegistrationReply(d: Datagram): void {
    registrationReplies += 1;
    const text = bytesToText(d.data);
    if (sessionKeyPattern.test(text)) {
      relayIp = ipOf(d.addr);
      sessionKey = text;
    } else {
      reportRefusal(T.relayErrorLog, T.sessionRejectedToast, text);
    }
    releaseKeyWait?.();
  }

  async function onRelayFallbackReply(id: string, d: Datagram): Promise<void> {
    const text = bytesToText(d.data);
    relayIp = ipOf(d.addr);
    relayReplyText = text;
    consoleNote(T.socketNote(id, text));
    sessionKey = '';
    await udp.unbind(id);
  }

  function waitForSessionKey(ms = keyWaitMs): Promise<void> {
    return new Promise((resolve) => {
      const release = () => {
        timers.clearTimeout(timer);
        if (releaseKeyWait === release) releaseKeyWait = null;
        resolve();
      };
      const timer = timers.setTimeout(release, ms);
      releaseKeyWait = release;
    });
  }

  async function reregisterRelaySession(): Promise<boolean> {
    const server = deps.activePlayer().server;
    if (!server) return sessionKeyPattern.test(sessionKey);
    sessionKey = '';
    const repliesBefore = registrationReplies;
    try {
      await hostRelaySession(server, relayPort);
    } catch {
      appendLog(T.reregistrationFailed);
      return false;
    }
    if (registrationReplies === repliesBefore) await waitForSessionKey(keyWaitMs);
    return sessionKeyPattern.test(sessionKey);
  }

  function startHostWait(matchUuid: string, targetUuid: string, gameName: string, card: boolean, delay = -1): void {
    deps.setStatus('waiting');
    appendLog(T.waitingForOpponent);
    const wait: HostWait = {
      matchUuid,
      targetUuid,
      gameName,
      card,
      delay,
      settled: false,
      punch: null,
      timeoutTimer: null,
    };
    hostWait = wait;
    wait.timeoutTimer = timers.setTimeout(() => {
      if (hostWait !== wait || wait.settled) return;
      appendLog(T.opponentTimeout);
      finishHostWait(null).catch((e) => console.error('host launch failed:', e));
    }, hostWaitMs);
  }

  async function onHostWaitDatagram(d: Datagram): Promise<void> {
    const wait = hostWait;
    if (!wait || wait.settled) return;
    const text = bytesToText(d.data);
    const source = parseEndpoint(d.addr);
    if (wait.punch) {
      wait.punch.handleDatagram(text, source);
      return;
    }
    if (d.addr !== hostRelayAddr) return;
    const opp = parseOppAddr(text);
    if (!opp) return;
    if (forceRelayEnabled()) {
      appendLog(T.forcedRelay);
      await finishHostWait(null);
      return;
    }
    appendLog(T.opponentJoined);
    const punch = createHolePunch({ send: punchSender(RELAY_HOST_ID), opponent: { ip: opp.ip, port: opp.port } });
    wait.punch = punch;
    const result = await punch.start();
    if (hostWait !== wait || wait.settled) return; // settled by the timer or cancelled meanwhile
    if (result.punched && result.endpoint) {
      appendLog(T.directEstablished);
      // The launch's closeRelaySockets stops it before its first 500 ms tick,
      // so it sends nothing: the emulator needs the port at once.
      stopKeepalive = punch.startKeepalive();
      await finishHostWait(result.endpoint);
    } else {
      appendLog(T.directFailed);
      await finishHostWait(null);
    }
  }

  async function finishHostWait(endpoint: Endpoint | null): Promise<void> {
    const wait = hostWait;
    if (!wait || wait.settled) return;
    wait.settled = true;
    timers.clearTimeout(wait.timeoutTimer);
    hostWait = null;
    relayUnlisten();
    try {
      await stopRelayHost();
    } catch (e) {
      // The emulator's own bind will tell whether the port is free.
      appendLog(T.releaseFailed(RELAY_HOST_ID, errorText(e)));
    }
    try {
      await deps.launchHost(wait.matchUuid, wait.targetUuid, wait.gameName, wait.card, wait.delay, endpoint);
    } catch (e) {
      await launchFailed(e);
    }
  }

  // A match launch that did not start (the launcher has told the player why)
  // leaves no socket, keep-alive or listener behind and gives the status back,
  // as a cancelled wait does: the host is not left `waiting` for good.
  async function launchFailed(e: unknown): Promise<void> {
    console.error('match launch failed:', e);
    relayUnlisten();
    await closeRelaySockets();
    matchSession.launchFailed();
    deps.setStatus(deps.statusBeforeGame() || 'active');
  }

  async function cancelHostWait(): Promise<void> {
    const wait = hostWait;
    if (!wait || wait.settled) return;
    wait.settled = true;
    timers.clearTimeout(wait.timeoutTimer);
    hostWait = null;
    relayUnlisten();
    await closeRelaySockets();
    deps.setStatus(deps.statusBeforeGame() || 'active');
    appendLog(T.waitCancelled);
  }

  async function stopRelayHost(): Promise<void> {
    if (hostWait && !hostWait.settled) return cancelHostWait();
    await udp.unbind(RELAY_HOST_ID);
  }

  async function closeRelaySockets(): Promise<void> {
    const stop = stopKeepalive;
    stopKeepalive = null;
    stop?.();
    await udp.unbind(RELAY_HOST_ID).catch(() => {});
    await udp.unbind(RELAY_GUEST_ID).catch(() => {});
  }

  // ---- guest ----

  async function joinRelaySession(
    ip: string,
    port: string,
    key: string,
    opponentUuid: string,
    gameName: string,
    matchUuid: string,
    delay = -1,
  ): Promise<void> {
    try {
      await ensureSubscribed();
      // Both ids use the local port: an idle host socket (a pending challenge)
      // would make this bind fail. An open host wait keeps its socket, and the
      // bind fails while the wait goes on.
      if (!hostWait) await udp.unbind(RELAY_HOST_ID).catch(() => {});
      await udp.bind(RELAY_GUEST_ID, `0.0.0.0:${localPort()}`, false);
    } catch (e) {
      reportBindFailure(e);
      return;
    }
    sessionKey = key;
    relayIp = ip;
    relayPort = port;
    joinGameName = gameName;
    joinOpponentUuid = opponentUuid;
    joinDelay = delay;
    let answer: string;
    const release = holdDatagrams();
    try {
      answer = await udp.send(RELAY_GUEST_ID, `${ip}:${port}`, textToBytes(`rjoin|${key}`));
    } catch (e) {
      release();
      reportBindFailure(e);
      // Held, the local port would block every later registration.
      await udp.unbind(RELAY_GUEST_ID).catch(() => {});
      return;
    }
    guestRelayAddr = answer;
    setListener(guestListener(matchUuid));
    release();
  }

  function guestListener(matchUuid: string): Listener {
    const slot: { attempt: HolePunchAttempt | null } = { attempt: null };
    let answered = false; // the first relay reply decides; OPPADDR counts once
    const self: Listener = {
      handle: onGuestDatagram,
      dispose: () => timers.clearTimeout(noAnswerTimer),
    };
    const noAnswerTimer = timers.setTimeout(() => {
      if (answered || listener !== self) return;
      appendLog(T.joinNoAnswerLog);
      toast.error(T.joinNoAnswerToast);
      relayUnlisten();
      udp.unbind(RELAY_GUEST_ID).catch(() => {});
    }, joinAnswerMs);

    async function onGuestDatagram(d: Datagram): Promise<void> {
      if (d.id !== RELAY_GUEST_ID) return;
      const text = bytesToText(d.data);
      if (slot.attempt) {
        slot.attempt.handleDatagram(text, parseEndpoint(d.addr));
        return;
      }
      if (answered || d.addr !== guestRelayAddr) return;
      answered = true;
      timers.clearTimeout(noAnswerTimer);
      const opp = parseOppAddr(text);
      if (opp) return guestHolePunch(RELAY_GUEST_ID, slot, opp, matchUuid);
      if (text === 'NOKEY' || text.startsWith('MAXCN')) {
        reportRefusal(T.joinRejectedLog, T.joinRejectedToast, text);
        relayUnlisten();
        await udp.unbind(RELAY_GUEST_ID);
        return;
      }
      await onRelayFallbackReply(RELAY_GUEST_ID, d);
      matchSession.launchingAsGuest();
      await launchGuest(matchUuid);
    }
    return self;
  }

  async function launchGuest(matchUuid: string, endpoint?: Endpoint): Promise<void> {
    const card = cardMatch;
    const args = [relayIp, relayPort, joinOpponentUuid, joinGameName, matchUuid, card, joinDelay] as const;
    try {
      await (endpoint ? deps.launchJoin(...args, endpoint) : deps.launchJoin(...args));
    } catch (e) {
      await launchFailed(e);
    } finally {
      cardMatch = false;
    }
  }

  async function guestHolePunch(
    id: string,
    slot: { attempt: HolePunchAttempt | null },
    opp: OppAddr,
    matchUuid: string,
  ): Promise<void> {
    if (forceRelayEnabled()) {
      appendLog(T.forcedRelay);
      matchSession.launchingAsGuest();
      await launchGuest(matchUuid);
      return;
    }
    appendLog(T.attemptingDirect);
    const punch = createHolePunch({ send: punchSender(id), opponent: { ip: opp.ip, port: opp.port } });
    slot.attempt = punch;
    const result = await punch.start();
    slot.attempt = null;
    matchSession.launchingAsGuest();
    if (result.punched && result.endpoint) {
      appendLog(T.directEstablished);
      // Stopped by the launch before it sends anything, as on the host.
      stopKeepalive = punch.startKeepalive();
      await launchGuest(matchUuid, result.endpoint);
    } else {
      appendLog(T.directFailed);
      await launchGuest(matchUuid);
    }
  }

  return {
    get sessionKey() {
      return sessionKey;
    },
    set sessionKey(v: string) {
      sessionKey = v;
    },
    get relayIp() {
      return relayIp;
    },
    get relayPort() {
      return relayPort;
    },
    get relayReplyText() {
      return relayReplyText;
    },
    get joinGameName() {
      return joinGameName;
    },
    get joinOpponentUuid() {
      return joinOpponentUuid;
    },
    get joinDelay() {
      return joinDelay;
    },
    get hostWait() {
      return hostWait;
    },
    get stopKeepalive() {
      return stopKeepalive;
    },
    get releaseKeyWait() {
      return releaseKeyWait;
    },
    get cardMatch() {
      return cardMatch;
    },
    set cardMatch(v: boolean) {
      cardMatch = v;
    },
    get listening() {
      return listener !== null;
    },
    hostRelaySession,
    reregisterRelaySession,
    startHostWait,
    joinRelaySession,
    stopRelayHost,
    closeRelaySockets,
    relayUnlisten,
  };
}

/**
 * The relay members of the launches' context and of the lobby page's
 * services. Plain functions, so the object can be spread; `relayUnlisten`
 * is always callable (empties the slot, harmless when it is empty).
 */
export function relaySlots(session: RelaySession): Pick<LaunchContext, 'closeRelaySockets' | 'relayIp' | 'relayPort'> & {
  hostRelaySession(relayHost: string, relayPort: string): Promise<void>;
  relayUnlisten(): void;
} {
  return {
    hostRelaySession: (relayHost, port) => session.hostRelaySession(relayHost, port),
    closeRelaySockets: () => session.closeRelaySockets(),
    relayIp: () => session.relayIp,
    relayPort: () => session.relayPort,
    relayUnlisten: () => session.relayUnlisten(),
  };
}
