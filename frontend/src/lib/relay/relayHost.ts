// The relay host (the challenger): registration on `relayHost` and the relay's
// key or refusal, the re-registration with its key wait, and the host's wait
// for the guest's OPPADDR, its punch attempt and its hand-off to the host
// launch. Runs on the page's single thread.
//
// Datagrams:
//   page -> relay  (relayHost)   host|<token>         answered by a session key or a refusal
//   relay -> host                OPPADDR <ip>:<port>:<id> once the guest joined
//
// Relay replies count only when they come from the address the registration
// was sent to (the `send` answer); during a punch attempt every datagram of
// the socket goes to the attempt, which takes only the opponent's ip.
import { hosts } from '$lib/config/hosts';
import { errorText } from '$lib/frame/errors';
import { windowTimers, type Timers } from '$lib/frame/timers';
import type { Player } from '$lib/model/player';
import { textToBytes, type Datagram, type UdpService } from '$lib/services/udp';
import type { DatagramRouter } from './datagramRouter';
import { createHolePunch, parseOppAddr, type Endpoint, type HolePunchAttempt } from './holePunch';
import type { RelayLink } from './relayLink';
import { relayTexts as T } from './texts';
import { bytesToText, ipOf, parseEndpoint, RELAY_HOST_ID, sessionKeyPattern } from './relayWire';

/** The host's wait for the guest's OPPADDR, in ms. */
export const hostWaitMs = 120_000;
/** How long a re-registration waits for the relay's key, in ms. */
export const keyWaitMs = 5_000;

export interface RelayHostDeps {
  udp: Pick<UdpService, 'bind' | 'send' | 'unbind'>;
  timers?: Timers;
  appendLog(text: string): void;
  /** The own lobby record: `server` is the relay host. */
  activePlayer(): Pick<Player, 'server'>;
  setStatus(status: string): unknown;
  statusBeforeGame(): string;
  launchHost(
    matchUuid: string,
    opponentUuid: string,
    gameName: string,
    card: boolean,
    delay: number,
    endpoint: Endpoint | null,
  ): unknown;
  /** Registration token; default the build's. */
  token?: string;
}

/** The host's open wait for the guest; at most one at a time. */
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

export interface RelayHost {
  readonly hostWait: Readonly<HostWait> | null;
  hostRelaySession(relayHost: string, relayPort: string): Promise<void>;
  reregisterRelaySession(): Promise<boolean>;
  startHostWait(matchUuid: string, targetUuid: string, gameName: string, card: boolean, delay?: number): void;
  stopRelayHost(): Promise<void>;
}

export function createRelayHost(
  deps: RelayHostDeps,
  link: RelayLink,
  router: Pick<DatagramRouter, 'ensureSubscribed' | 'holdDatagrams' | 'setListener' | 'relayUnlisten'>,
): RelayHost {
  const { udp, appendLog } = deps;
  const timers = deps.timers ?? windowTimers;
  const token = deps.token ?? hosts.relayToken;

  let hostWait: HostWait | null = null;
  let releaseKeyWait: (() => void) | null = null;
  // Where the registration went (the send's answer): the only address whose replies count.
  let hostRelayAddr = '';
  // Counts the registration replies handled, so a re-registration whose reply
  // came before its wait began does not wait for it.
  let registrationReplies = 0;

  async function hostRelaySession(relayHost: string, port: string): Promise<void> {
    const at = `0.0.0.0:${link.localPort()}`;
    let answer: string;
    let release: (() => void) | null = null;
    try {
      await router.ensureSubscribed();
      await udp.unbind(RELAY_HOST_ID).catch(() => {});
      await udp.bind(RELAY_HOST_ID, at, false);
      release = router.holdDatagrams();
      answer = await udp.send(RELAY_HOST_ID, `${relayHost}:${port}`, textToBytes(`host|${token}`));
    } catch (e) {
      release?.(); // to the previous listener, which stays
      link.reportBindFailure(e);
      throw e;
    }
    hostRelayAddr = answer;
    router.setListener({ handle: onHostDatagram, dispose: () => {} });
    release();
  }

  function onHostDatagram(d: Datagram): void | Promise<void> {
    if (d.id !== RELAY_HOST_ID) return;
    if (hostWait) return onHostWaitDatagram(d);
    if (d.addr !== hostRelayAddr) return;
    if (link.sessionKey === '') return onRegistrationReply(d);
    return link.onRelayFallbackReply(RELAY_HOST_ID, d);
  }

  function onRegistrationReply(d: Datagram): void {
    registrationReplies += 1;
    const text = bytesToText(d.data);
    if (sessionKeyPattern.test(text)) {
      link.relayIp = ipOf(d.addr);
      link.sessionKey = text;
    } else {
      link.reportRefusal(T.relayErrorLog, T.sessionRejectedToast, text);
    }
    releaseKeyWait?.();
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
    if (!server) return sessionKeyPattern.test(link.sessionKey);
    link.sessionKey = '';
    const repliesBefore = registrationReplies;
    try {
      await hostRelaySession(server, link.relayPort);
    } catch {
      appendLog(T.reregistrationFailed);
      return false;
    }
    if (registrationReplies === repliesBefore) await waitForSessionKey(keyWaitMs);
    return sessionKeyPattern.test(link.sessionKey);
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
    if (link.forceRelayEnabled()) {
      appendLog(T.forcedRelay);
      await finishHostWait(null);
      return;
    }
    appendLog(T.opponentJoined);
    const punch = createHolePunch({ send: link.punchSender(RELAY_HOST_ID), opponent: { ip: opp.ip, port: opp.port } });
    wait.punch = punch;
    const result = await punch.start();
    if (hostWait !== wait || wait.settled) return; // settled by the timer or cancelled meanwhile
    if (result.punched && result.endpoint) {
      appendLog(T.directEstablished);
      // The launch's closeRelaySockets stops it before its first 500 ms tick,
      // so it sends nothing: the emulator needs the port at once.
      link.stopKeepalive = punch.startKeepalive();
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
    router.relayUnlisten();
    try {
      await stopRelayHost();
    } catch (e) {
      // The emulator's own bind will tell whether the port is free.
      appendLog(T.releaseFailed(RELAY_HOST_ID, errorText(e)));
    }
    try {
      await deps.launchHost(wait.matchUuid, wait.targetUuid, wait.gameName, wait.card, wait.delay, endpoint);
    } catch (e) {
      await link.launchFailed(e);
    }
  }

  async function cancelHostWait(): Promise<void> {
    const wait = hostWait;
    if (!wait || wait.settled) return;
    wait.settled = true;
    timers.clearTimeout(wait.timeoutTimer);
    hostWait = null;
    router.relayUnlisten();
    await link.closeRelaySockets();
    deps.setStatus(deps.statusBeforeGame() || 'active');
    appendLog(T.waitCancelled);
  }

  async function stopRelayHost(): Promise<void> {
    if (hostWait && !hostWait.settled) return cancelHostWait();
    await udp.unbind(RELAY_HOST_ID);
  }

  return {
    get hostWait() {
      return hostWait;
    },
    hostRelaySession,
    reregisterRelaySession,
    startHostWait,
    stopRelayHost,
  };
}
