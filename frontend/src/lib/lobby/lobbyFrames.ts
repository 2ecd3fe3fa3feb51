// The lobby's frames (lobby -> client) read and handed on by their `type`:
// players and statuses into the player list, challenges and keys to the
// match flow. Runs on the page's single thread.
import { createThrottle } from '$lib/frame/rateLimit';
import {
  asMessageObject,
  readAccept,
  readKey,
  readReject,
  readRemove,
  readRequest,
  readRevoke,
  readStatus,
  type AcceptMessage,
  type KeyMessage,
  type Received,
  type RejectMessage,
  type RemoveMessage,
  type RequestMessage,
  type RevokeMessage,
  type StatusMessage,
} from './messages';
import { writeFields, type PlayerIndex } from './playerIndex.svelte';
import { lobbyTexts } from './texts';

// The largest lobby frame that is read (a real `player` frame with 100 games
// is about 15 KB).
export const MAX_LOBBY_FRAME = 256 * 1024;

/**
 * Hand-offs to the match flow and the page. Read at each message, so they may
 * be filled after the client exists; a missing one does nothing.
 */
export interface LobbyHandOffs {
  onRequest?: (msg: Received<RequestMessage>) => unknown;
  onAccept?: (msg: Received<AcceptMessage>) => unknown;
  onReject?: (msg: Received<RejectMessage>) => unknown;
  onRevoke?: (msg: Received<RevokeMessage>) => unknown;
  onKey?: (msg: Received<KeyMessage>) => unknown;
  /** The match flow's removal steps, run before the player's entries are dropped. */
  onRemoveBefore?: (msg: Received<RemoveMessage>) => unknown;
  /** A leaving player's list of games, for the page's memos to drop. */
  forgetGames?: (gamesText: string) => unknown;
  /** A line for the program's log only (not the log panel). */
  logLine?: (text: string) => unknown;
  /** The opponent-left check, run after a `status` or `remove` has been applied. */
  opponentLeftCheck?: (msg: Received<StatusMessage> | Received<RemoveMessage>, reason: string) => unknown;
}

/**
 * The client's `handleLobbyMessage` in its two steps: `read` a received frame
 * (its bound and its JSON) as soon as it arrives, `apply` the message it holds
 * in arrival order, perhaps later with the others of a batch.
 */
export interface LobbyMessageHandler {
  /** The message object a text frame holds; null for anything else (nothing is applied). */
  read(frame: unknown): Record<string, unknown> | null;
  apply(msg: Record<string, unknown>): void;
}

/** The client's message handling, over its player list and hand-offs. */
export function createLobbyMessageHandler(players: PlayerIndex, services: LobbyHandOffs): LobbyMessageHandler {
  function applyStatus(msg: Record<string, unknown>): void {
    const status = readStatus(msg);
    // In place: one entry's fields change, and only its row is drawn again.
    const entry = status.uuid === undefined ? undefined : players.entryOf(status.uuid);
    if (entry) {
      writeFields(entry, { status: status.status, game_name: status.game_name, opponent_uuid: status.opponent_uuid });
    }
    services.opponentLeftCheck?.(status, lobbyTexts.opponentLeftGame);
  }

  function applyRemove(msg: Record<string, unknown>): void {
    const remove = readRemove(msg);
    if (!remove.uuid) return;
    services.onRemoveBefore?.(remove);
    for (const p of players.removePlayer(remove.uuid)) services.forgetGames?.(p.games);
    services.opponentLeftCheck?.(remove, lobbyTexts.opponentDisconnected);
  }

  // Frames over the bound are dropped unread, with one log line a minute at most.
  const oversizeLine = createThrottle(60_000);
  let oversizeDropped = 0;

  /** One received text frame (lobby -> client). Anything but a JSON object is ignored. */
  function read(frame: unknown): Record<string, unknown> | null {
    if (typeof frame !== 'string') return null;
    if (frame.length > MAX_LOBBY_FRAME) {
      oversizeDropped += 1;
      if (oversizeLine() !== null) {
        services.logLine?.(lobbyTexts.framesDropped(oversizeDropped));
        oversizeDropped = 0;
      }
      return null;
    }
    let parsed: unknown;
    try {
      parsed = JSON.parse(frame);
    } catch {
      return null;
    }
    return asMessageObject(parsed);
  }

  function apply(msg: Record<string, unknown>): void {
    if (msg.type !== 'player') players.settleArrivals();
    switch (msg.type) {
      case 'player':
        return players.upsertPlayer(msg);
      case 'status':
        return applyStatus(msg);
      case 'remove':
        return applyRemove(msg);
      case 'request':
        void services.onRequest?.(readRequest(msg));
        return;
      case 'accept':
        void services.onAccept?.(readAccept(msg));
        return;
      case 'reject':
        void services.onReject?.(readReject(msg));
        return;
      case 'revoke':
        void services.onRevoke?.(readRevoke(msg));
        return;
      case 'key':
        void services.onKey?.(readKey(msg));
        return;
    }
  }

  return { read, apply };
}
