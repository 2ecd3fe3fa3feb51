// The relay guest (the accepter): the join on `relayGuest` with the key the
// host sent, the relay's first answer, the punch attempt and the hand-off to
// the guest launch. Runs on the page's single thread.
//
// Datagrams:
//   page -> relay  (relayGuest)  rjoin|<key>          answered by OPPADDR, NOKEY, MAXCN... or any
//                                                     other text (relay tunnel only)
//
// The relay's answer counts only when it comes from the address the join was
// sent to (the `send` answer); during a punch attempt every datagram of the
// socket goes to the attempt, which takes only the opponent's ip.
import type { MatchSession } from '$lib/emulators/matchSession';
import { windowTimers, type Timers } from '$lib/frame/timers';
import { textToBytes, type Datagram, type UdpService } from '$lib/services/udp';
import type { DatagramListener, DatagramRouter } from './datagramRouter';
import { createHolePunch, parseOppAddr, type Endpoint, type HolePunchAttempt, type OppAddr } from './holePunch';
import type { RelayLink } from './relayLink';
import { relayTexts as T } from './texts';
import { bytesToText, parseEndpoint, RELAY_GUEST_ID, RELAY_HOST_ID } from './relayWire';

/** How long the guest waits for the relay's first answer to its join, in ms. */
export const joinAnswerMs = 10_000;

export interface RelayGuestDeps {
  udp: Pick<UdpService, 'bind' | 'send' | 'unbind'>;
  timers?: Timers;
  appendLog(text: string): void;
  toast: { error(text: string): unknown };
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
  matchSession: Pick<MatchSession, 'launchingAsGuest'>;
}

export interface RelayGuest {
  /** The guest's player-card flag, set by the match flow, cleared after the guest launch. */
  cardMatch: boolean;
  joinRelaySession(
    relayIp: string,
    relayPort: string,
    key: string,
    opponentUuid: string,
    gameName: string,
    matchUuid: string,
    delay?: number,
  ): Promise<void>;
}

/** The punch attempt of a join while it runs. */
interface AttemptSlot {
  attempt: HolePunchAttempt | null;
}

export function createRelayGuest(
  deps: RelayGuestDeps,
  link: RelayLink,
  router: Pick<DatagramRouter, 'ensureSubscribed' | 'holdDatagrams' | 'setListener' | 'relayUnlisten' | 'isListening'>,
  /** True while the host's wait is open: it keeps its socket on the local port. */
  hostWaitOpen: () => boolean,
): RelayGuest {
  const { udp, appendLog, toast, matchSession } = deps;
  const timers = deps.timers ?? windowTimers;

  let joinGameName = '';
  let joinOpponentUuid = '';
  let joinDelay = 1;
  let cardMatch = false;
  // Where the join went (the send's answer): the only address whose replies count.
  let guestRelayAddr = '';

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
      await router.ensureSubscribed();
      // Both ids use the local port: an idle host socket (a pending challenge)
      // would make this bind fail. An open host wait keeps its socket, and the
      // bind fails while the wait goes on.
      if (!hostWaitOpen()) await udp.unbind(RELAY_HOST_ID).catch(() => {});
      await udp.bind(RELAY_GUEST_ID, `0.0.0.0:${link.localPort()}`, false);
    } catch (e) {
      link.reportBindFailure(e);
      return;
    }
    link.sessionKey = key;
    link.relayIp = ip;
    link.relayPort = port;
    joinGameName = gameName;
    joinOpponentUuid = opponentUuid;
    joinDelay = delay;
    let answer: string;
    const release = router.holdDatagrams();
    try {
      answer = await udp.send(RELAY_GUEST_ID, `${ip}:${port}`, textToBytes(`rjoin|${key}`));
    } catch (e) {
      release();
      link.reportBindFailure(e);
      // Held, the local port would block every later registration.
      await udp.unbind(RELAY_GUEST_ID).catch(() => {});
      return;
    }
    guestRelayAddr = answer;
    router.setListener(guestListener(matchUuid));
    release();
  }

  function guestListener(matchUuid: string): DatagramListener {
    const slot: AttemptSlot = { attempt: null };
    let answered = false; // the first relay reply decides; OPPADDR counts once
    const self: DatagramListener = {
      handle: onGuestDatagram,
      dispose: () => timers.clearTimeout(noAnswerTimer),
    };
    const noAnswerTimer = timers.setTimeout(() => {
      if (answered || !router.isListening(self)) return;
      appendLog(T.joinNoAnswerLog);
      toast.error(T.joinNoAnswerToast);
      router.relayUnlisten();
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
        link.reportRefusal(T.joinRejectedLog, T.joinRejectedToast, text);
        router.relayUnlisten();
        await udp.unbind(RELAY_GUEST_ID);
        return;
      }
      await link.onRelayFallbackReply(RELAY_GUEST_ID, d);
      matchSession.launchingAsGuest();
      await launchGuest(matchUuid);
    }
    return self;
  }

  async function launchGuest(matchUuid: string, endpoint?: Endpoint): Promise<void> {
    const card = cardMatch;
    const args = [link.relayIp, link.relayPort, joinOpponentUuid, joinGameName, matchUuid, card, joinDelay] as const;
    try {
      await (endpoint ? deps.launchJoin(...args, endpoint) : deps.launchJoin(...args));
    } catch (e) {
      await link.launchFailed(e);
    } finally {
      cardMatch = false;
    }
  }

  async function guestHolePunch(id: string, slot: AttemptSlot, opp: OppAddr, matchUuid: string): Promise<void> {
    if (link.forceRelayEnabled()) {
      appendLog(T.forcedRelay);
      matchSession.launchingAsGuest();
      await launchGuest(matchUuid);
      return;
    }
    appendLog(T.attemptingDirect);
    const punch = createHolePunch({ send: link.punchSender(id), opponent: { ip: opp.ip, port: opp.port } });
    slot.attempt = punch;
    const result = await punch.start();
    slot.attempt = null;
    matchSession.launchingAsGuest();
    if (result.punched && result.endpoint) {
      appendLog(T.directEstablished);
      // Stopped by the launch before it sends anything, as on the host.
      link.stopKeepalive = punch.startKeepalive();
      await launchGuest(matchUuid, result.endpoint);
    } else {
      appendLog(T.directFailed);
      await launchGuest(matchUuid);
    }
  }

  return {
    get cardMatch() {
      return cardMatch;
    },
    set cardMatch(v: boolean) {
      cardMatch = v;
    },
    joinRelaySession,
  };
}
