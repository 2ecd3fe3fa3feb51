// The page's relay session: the relay host (relayHost.ts), the relay guest
// (relayGuest.ts) and the state and steps they share (relayLink.ts), behind
// the page's one datagram subscription (datagramRouter.ts). Every outside
// service comes in through `deps`, so two sessions run side by side in one
// test process.
//
// Datagrams (text, UTF-8 on the wire; received bytes read one character per byte):
//   page <-> relay               registration and join: relayHost.ts, relayGuest.ts
//   player <-> player            PING / PONG          hole punch and keep-alive (holePunch.ts)
import type { MatchSession } from '$lib/emulators/matchSession';
import type { Player } from '$lib/model/player';
import type { UdpService } from '$lib/services/udp';
import { createDatagramRouter } from './datagramRouter';
import { createRelayGuest, type RelayGuest, type RelayGuestDeps } from './relayGuest';
import { createRelayHost, type HostWait, type RelayHostDeps } from './relayHost';
import { createRelayLink, type RelayLinkDeps } from './relayLink';

export { sessionKeyPattern } from './relayWire';
export type { HostWait } from './relayHost';

export interface RelaySessionDeps extends RelayLinkDeps, RelayHostDeps, RelayGuestDeps {
  udp: UdpService;
  /** The own lobby record: `server` (the relay host) and `port` (the local game port). */
  activePlayer(): Pick<Player, 'server' | 'port'>;
  setStatus(status: string, gameName?: string, opponentUuid?: string, matchUuid?: string): unknown;
  matchSession: Pick<MatchSession, 'launchingAsGuest' | 'launchFailed'>;
}

/** What the match flow, the launches and the lobby page use of the relay session. */
export interface RelaySession {
  /** Emptied by the match flow once the `key` message is sent. */
  sessionKey: string;
  readonly relayIp: string;
  readonly relayPort: string;
  /** The guest's player-card flag, set by the match flow, cleared after the guest launch. */
  cardMatch: boolean;
  /** The host's open wait for the guest, or null. */
  readonly hostWait: Readonly<HostWait> | null;
  hostRelaySession(relayHost: string, relayPort: string): Promise<void>;
  reregisterRelaySession(): Promise<boolean>;
  startHostWait(matchUuid: string, targetUuid: string, gameName: string, card: boolean, delay?: number): void;
  joinRelaySession: RelayGuest['joinRelaySession'];
  /** Cancels an open host wait, else releases relayHost. */
  stopRelayHost(): Promise<void>;
  /** Stops the keep-alive and releases both sockets, before an emulator takes the local port. */
  closeRelaySockets(): Promise<void>;
  /** Removes the current datagram listener; harmless when there is none. */
  relayUnlisten(): void;
}

export function createRelaySession(deps: RelaySessionDeps): RelaySession {
  const router = createDatagramRouter(deps.udp);
  const link = createRelayLink(deps, router);
  const host = createRelayHost(deps, link, router);
  const guest = createRelayGuest(deps, link, router, () => host.hostWait !== null);

  return {
    get sessionKey() {
      return link.sessionKey;
    },
    set sessionKey(v: string) {
      link.sessionKey = v;
    },
    get relayIp() {
      return link.relayIp;
    },
    get relayPort() {
      return link.relayPort;
    },
    get cardMatch() {
      return guest.cardMatch;
    },
    set cardMatch(v: boolean) {
      guest.cardMatch = v;
    },
    get hostWait() {
      return host.hostWait;
    },
    hostRelaySession: host.hostRelaySession,
    reregisterRelaySession: host.reregisterRelaySession,
    startHostWait: host.startHostWait,
    joinRelaySession: guest.joinRelaySession,
    stopRelayHost: host.stopRelayHost,
    closeRelaySockets: link.closeRelaySockets,
    relayUnlisten: router.relayUnlisten,
  };
}
