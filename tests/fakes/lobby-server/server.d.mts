// Types of the fake lobby server for the TypeScript suites that start it.

export interface LobbyServerEvent {
  event: 'received';
  from: string; // the sender's announced uuid, "" before its player message
  text: string;
}

export interface LobbyServerConnection {
  id: number;
  uuid: string;
  open: boolean;
  received: string[];
}

export interface LobbyServerHandle {
  readonly host: string;
  /** The bound port (the OS's pick when started with port 0). */
  readonly port: number;
  readonly address: string;
  readonly received: { from: string; text: string }[];
  connections(): LobbyServerConnection[];
  players(): Record<string, unknown>[];
  announce(player: Record<string, unknown>): void;
  remove(uuid: string): void;
  acceptAlongside(target: string, uuid: string, player_name: string): void;
  geo(uuid: string, code: string, location: string): void;
  send(uuid: string, text: string): void;
  close(uuid: string, code?: number): void;
  drop(uuid: string): void;
  burst(count: number, onStart?: (startedAt: number) => void): number;
  statusBurst(count: number, onStart?: (startedAt: number) => void): number;
  floodPlayers(count: number, bytes: number): void;
  removeFlood(): void;
  requestFlood(uuid: string, count: number, nameBytes?: number): void;
  stop(): Promise<void>;
}

export function startLobbyServer(options?: {
  host?: string;
  port?: number;
  onEvent?: (event: LobbyServerEvent) => void;
}): Promise<LobbyServerHandle>;
