// The lobby client's WebSocket: at most one current connection, replaced
// whole by the next one, whose events are handed to the client while it is
// current. Runs on the page's single thread; it never reconnects by itself.
import { createFrameBatch } from './frameBatch';
import type { OutgoingMessage } from './messages';

export const SOCKET_OPEN = 1; // WebSocket.OPEN

// What the client needs of a WebSocket (the browser's, or `ws` in tests).
export interface LobbySocket {
  readonly readyState: number;
  send(data: string): void;
  close(): void;
  onopen: ((ev: any) => void) | null;
  onmessage: ((ev: any) => void) | null;
  onclose: ((ev: any) => void) | null;
  onerror: ((ev: any) => void) | null;
}

export type LobbySocketConstructor = new (url: string) => LobbySocket;

/** One opened connection. */
export interface LobbyConnection {
  readonly socket: LobbySocket;
  /** The own player is announced when the socket opens. */
  announceOnOpen: boolean;
}

/** What the current connection hands the client; nothing of a connection it closed or replaced. */
export interface LobbyConnectionEvents<M> {
  /** The socket of a connection that announces on open opened. */
  onOpen(): void;
  /** Reads one received frame as it arrives (null: nothing to handle). */
  readFrame(frame: unknown): M | null;
  /** One read message, in arrival order, perhaps with the others of a batch. */
  onMessage(msg: M): void;
  holdArrivals(): void;
  releaseArrivals(): void;
  /** After the waiting frames were handled. */
  onError(): void;
  /** After the waiting frames were handled; `errored` when an error event came first. */
  onClose(errored: boolean): void;
}

export interface LobbyConnections {
  /** A connection was opened, whether or not it is closed by now. */
  hasConnection(): boolean;
  /** Opens a new connection to `url`, which becomes the current one. */
  open(url: string): LobbyConnection;
  /** Sends the message as JSON text on the current connection; false (nothing sent) unless it is open. */
  send(message: OutgoingMessage): boolean;
  /** Marks the current connection as closed by the client and closes it; its events count no more. */
  closeCurrent(): void;
  /** Detaches every handler of the current connection, then closes it. */
  closeForTeardown(): void;
}

interface Connection extends LobbyConnection {
  closedByClient: boolean;
  errored: boolean; // an error event was reported; the close after it reports nothing more
}

export function createLobbyConnections<M>(
  WebSocket: LobbySocketConstructor,
  events: LobbyConnectionEvents<M>,
  scheduler: { readonly defer?: (handle: () => void) => void },
): LobbyConnections {
  let current: Connection | null = null;

  function send(message: OutgoingMessage): boolean {
    const socket = current?.socket;
    if (!socket || socket.readyState !== SOCKET_OPEN) return false;
    socket.send(JSON.stringify(message));
    return true;
  }

  function closeCurrent(): void {
    if (!current || current.closedByClient) return;
    current.closedByClient = true;
    current.socket.close();
  }

  function open(url: string): LobbyConnection {
    const conn: Connection = {
      socket: new WebSocket(url),
      closedByClient: false,
      errored: false,
      announceOnOpen: false,
    };
    current = conn;
    const isCurrent = () => current === conn && !conn.closedByClient;
    const frames = createFrameBatch({
      read: events.readFrame,
      handle: events.onMessage,
      isCurrent,
      holdArrivals: events.holdArrivals,
      releaseArrivals: events.releaseArrivals,
      scheduler,
    });
    conn.socket.onopen = () => {
      if (isCurrent() && conn.announceOnOpen) events.onOpen();
    };
    conn.socket.onmessage = (ev: { data: unknown }) => {
      if (isCurrent()) frames.receive(ev.data);
    };
    conn.socket.onerror = () => {
      if (!isCurrent()) return;
      frames.handlePending();
      conn.errored = true;
      events.onError();
    };
    conn.socket.onclose = () => {
      if (!isCurrent()) return;
      frames.handlePending();
      events.onClose(conn.errored);
    };
    return conn;
  }

  function closeForTeardown(): void {
    if (!current) return;
    const { socket } = current;
    socket.onopen = socket.onmessage = socket.onclose = socket.onerror = null;
    closeCurrent();
  }

  return { hasConnection: () => current !== null, open, send, closeCurrent, closeForTeardown };
}
