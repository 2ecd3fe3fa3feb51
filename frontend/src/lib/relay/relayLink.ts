// What the relay host and the relay guest share: the page's one set of relay
// state (key, relay address, last reply, keep-alive) and the steps both sides
// take on the local game port: the bind failure's texts, a relay refusal's
// throttled texts, the punch sender, a later relay reply, releasing both
// sockets and a match launch that did not start. Runs on the page's single
// thread.
import repositoryRelays from '../../../../config/relays.json';
import type { MatchSession } from '$lib/emulators/matchSession';
import { errorText } from '$lib/frame/errors';
import { createThrottle } from '$lib/frame/rateLimit';
import type { Player } from '$lib/model/player';
import { textToBytes, type Datagram, type UdpService } from '$lib/services/udp';
import type { DatagramRouter } from './datagramRouter';
import type { Endpoint } from './holePunch';
import { relayTexts as T } from './texts';
import { bytesToText, ipOf, RELAY_GUEST_ID, RELAY_HOST_ID } from './relayWire';

// A relay refusal's text is cut there before it is written or shown.
export const REFUSAL_TEXT_LIMIT = 256;

/** The relay's port of the build's relay presets. */
function defaultRelayPort(): string {
  const text: unknown = (import.meta as { env?: Record<string, unknown> }).env?.VITE_MIREL_RELAYS;
  const file = typeof text === 'string' && text !== '' ? JSON.parse(text) : repositoryRelays;
  return String(file.port);
}

export interface RelayLinkDeps {
  udp: Pick<UdpService, 'send' | 'unbind'>;
  appendLog(text: string): void;
  toast: { error(text: string): unknown };
  readSetting(key: string): string | null | undefined;
  /** The own lobby record: `server` (the relay host) and `port` (the local game port). */
  activePlayer(): Pick<Player, 'server' | 'port'>;
  setStatus(status: string): unknown;
  statusBeforeGame(): string;
  matchSession: Pick<MatchSession, 'launchFailed'>;
  /** Initial relay port; default the port of the relay presets. */
  relayPort?: string;
  /** Console note of a later relay reply; default console.info. */
  consoleNote?: (text: string) => void;
}

export interface RelayLink {
  /** The relay session key; empty = none. */
  sessionKey: string;
  /** The relay's ip as the page last saw it. */
  relayIp: string;
  /** The relay's UDP port as text. */
  relayPort: string;
  /** Text of the last reply handled by `onRelayFallbackReply`. */
  relayReplyText: string;
  /** Stop function of the running hole-punch keep-alive. */
  stopKeepalive: (() => void) | null;
  localPort(): string;
  /** True only when the setting `force_relay` is exactly `true`; read at each decision. */
  forceRelayEnabled(): boolean;
  reportBindFailure(e: unknown): void;
  /** A relay refusal's log line and toast, at most once a second, the text cut. */
  reportRefusal(logLine: (text: string) => string, shown: (text: string) => string, text: string): void;
  /** The hole-punch attempt's send from a socket id. */
  punchSender(id: string): (text: string, to: Endpoint) => void;
  onRelayFallbackReply(id: string, d: Datagram): Promise<void>;
  closeRelaySockets(): Promise<void>;
  launchFailed(e: unknown): Promise<void>;
}

export function createRelayLink(deps: RelayLinkDeps, router: Pick<DatagramRouter, 'relayUnlisten'>): RelayLink {
  const { udp, appendLog, toast } = deps;
  const consoleNote = deps.consoleNote ?? ((text: string) => console.info(text));
  const localPort = () => deps.activePlayer().port;

  // Any number of refusals can arrive from the relay's address: their line
  // and toast at most once a second, the text cut, the ones held back counted.
  // One throttle for the host's and the guest's refusals.
  const refusalPass = createThrottle(1000);

  const link: RelayLink = {
    sessionKey: '',
    relayIp: '',
    relayPort: deps.relayPort ?? defaultRelayPort(),
    relayReplyText: '',
    stopKeepalive: null,
    localPort,
    forceRelayEnabled: () => deps.readSetting('force_relay') === 'true',

    reportBindFailure(e) {
      appendLog(T.bindFailedLog(localPort(), errorText(e)));
      toast.error(T.bindFailedToast(localPort()));
    },

    reportRefusal(logLine, shown, text) {
      const held = refusalPass();
      if (held === null) return;
      const cut = text.slice(0, REFUSAL_TEXT_LIMIT);
      appendLog(logLine(cut) + (held > 0 ? T.refusalsHeld(held) : ''));
      toast.error(shown(cut));
    },

    // Fire and forget: a punch or keep-alive datagram that cannot be sent is not reported.
    punchSender: (id) => (text, to) => {
      udp.send(id, `${to.ip}:${to.port}`, textToBytes(text)).catch(() => {});
    },

    // A relay reply after the key: on relayHost while a key is held and no
    // wait is open, on relayGuest the relay-only answer to the join.
    async onRelayFallbackReply(id, d) {
      const text = bytesToText(d.data);
      link.relayIp = ipOf(d.addr);
      link.relayReplyText = text;
      consoleNote(T.socketNote(id, text));
      link.sessionKey = '';
      await udp.unbind(id);
    },

    async closeRelaySockets() {
      const stop = link.stopKeepalive;
      link.stopKeepalive = null;
      stop?.();
      await udp.unbind(RELAY_HOST_ID).catch(() => {});
      await udp.unbind(RELAY_GUEST_ID).catch(() => {});
    },

    // A match launch that did not start (the launcher has told the player why)
    // leaves no socket, keep-alive or listener behind and gives the status back,
    // as a cancelled wait does: the host is not left `waiting` for good.
    async launchFailed(e) {
      console.error('match launch failed:', e);
      router.relayUnlisten();
      await link.closeRelaySockets();
      deps.matchSession.launchFailed();
      deps.setStatus(deps.statusBeforeGame() || 'active');
    },
  };
  return link;
}
