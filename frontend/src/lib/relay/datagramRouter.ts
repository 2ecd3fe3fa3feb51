// The page's one subscription to the UDP service's datagram events and the
// one listener slot behind it, which the relay host and the relay guest fill
// in turn. Runs on the page's single thread.
//
// The bridge delivers a datagram event and a call's answer on two separate
// paths, so a relay's reply can reach the page before the send that caused it
// has answered. While a registration or a join awaits that answer, incoming
// datagrams are held and then handed, in order, to the listener the answer
// installs.
import type { UnlistenFn } from '$lib/bridge';
import type { Datagram, UdpService } from '$lib/services/udp';

/** What fills the listener slot. */
export interface DatagramListener {
  handle(d: Datagram): void | Promise<void>;
  /** Called once the slot is emptied or given to another listener. */
  dispose(): void;
}

export interface DatagramRouter {
  /** Subscribes once, before the first bind; the subscription stays for the page's life. */
  ensureSubscribed(): Promise<void>;
  /** Holds incoming datagrams; the answered release hands them on. Releasing twice is harmless. */
  holdDatagrams(): () => void;
  /** Puts a listener in the slot and disposes the previous one. */
  setListener(next: DatagramListener): void;
  /** Empties the slot; harmless when it is empty. */
  relayUnlisten(): void;
  /** True while this listener fills the slot. */
  isListening(l: DatagramListener): boolean;
}

export function createDatagramRouter(udp: Pick<UdpService, 'onDatagram'>): DatagramRouter {
  let listener: DatagramListener | null = null;
  let subscription: Promise<UnlistenFn> | null = null;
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

  function setListener(next: DatagramListener): void {
    const previous = listener;
    listener = next;
    previous?.dispose();
  }

  function relayUnlisten(): void {
    const previous = listener;
    listener = null;
    previous?.dispose();
  }

  return { ensureSubscribed, holdDatagrams, setListener, relayUnlisten, isListening: (l) => listener === l };
}
