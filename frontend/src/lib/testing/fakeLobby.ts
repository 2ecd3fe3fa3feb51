// Test services for the lobby client: settings in a map, toasts, log lines
// and flushes recorded, the scan lists the test sets, and an in-process
// WebSocket whose open, frames, errors and closes the test drives.
import type { RomEntry } from '$lib/roms/types';
import type { LobbyClientServices, LobbySocket, LobbySocketConstructor } from '$lib/lobby/client.svelte';

export class FakeLobbySocket implements LobbySocket {
  static CONNECTING = 0;
  static OPEN = 1;
  static CLOSING = 2;
  static CLOSED = 3;

  readyState = FakeLobbySocket.CONNECTING;
  sent: string[] = [];
  closeCalls = 0;
  onopen: ((ev: any) => void) | null = null;
  onmessage: ((ev: any) => void) | null = null;
  onclose: ((ev: any) => void) | null = null;
  onerror: ((ev: any) => void) | null = null;

  constructor(public url: string) {}

  send(data: string): void {
    // As in the browser: a send before the open throws.
    if (this.readyState === FakeLobbySocket.CONNECTING) throw new DOMException('not open', 'InvalidStateError');
    if (this.readyState === FakeLobbySocket.OPEN) this.sent.push(data);
  }

  close(): void {
    this.closeCalls += 1;
    if (this.readyState < FakeLobbySocket.CLOSING) this.readyState = FakeLobbySocket.CLOSING;
  }

  // ---- driven by the test (server side) ----
  open(): void {
    this.readyState = FakeLobbySocket.OPEN;
    this.onopen?.({});
  }

  frame(data: unknown): void {
    this.onmessage?.({ data: typeof data === 'string' ? data : JSON.stringify(data) });
  }

  error(): void {
    this.onerror?.({});
  }

  closed(code = 1000): void {
    this.readyState = FakeLobbySocket.CLOSED;
    this.onclose?.({ code });
  }
}

export interface TestServices {
  services: LobbyClientServices;
  settings: Map<string, string>;
  toasts: string[];
  logs: string[];
  flushes: number;
  roms: RomEntry[];
  unlistable: string[];
}

/**
 * Services over the given settings. `socketClass` is the WebSocket
 * constructor (the in-process fake unless a test passes `ws`'s);
 * `sockets` collects the fakes made.
 */
export function makeTestServices(
  initial: Record<string, string>,
  opts: { WebSocket?: LobbySocketConstructor; url?: string; sockets?: FakeLobbySocket[] } = {},
): TestServices {
  const sockets = opts.sockets ?? [];
  const t: TestServices = {
    settings: new Map(Object.entries(initial)),
    toasts: [],
    logs: [],
    flushes: 0,
    roms: [],
    unlistable: [],
    services: undefined as unknown as LobbyClientServices,
  };
  const FakeCtor = class extends FakeLobbySocket {
    constructor(url: string) {
      super(url);
      sockets.push(this);
    }
  };
  t.services = {
    WebSocket: opts.WebSocket ?? FakeCtor,
    lobbyWsUrl: () => opts.url ?? 'ws://lobby.test:8081',
    readSetting: (k) => t.settings.get(k) ?? '',
    storage: {
      setItem: (k, v) => void t.settings.set(k, v),
      removeItem: (k) => void t.settings.delete(k),
    },
    flushSettings: async () => {
      t.flushes += 1;
    },
    toast: { error: (text) => t.toasts.push(text) },
    appendLog: (text) => void t.logs.push(text),
    allRoms: () => t.roms,
    unlistableDirs: () => t.unlistable,
  };
  return t;
}

export const storedPlayer = {
  uuid: '0190a1b2-0000-7000-8000-000000000001',
  login_method: 'gravatar',
  player_name: 'Ada',
  email_sha: 'e'.repeat(64),
  games: '[{"label":"alpha","value":"alpha","hash":"h1","hashes":["h1"]}]',
  game_name: '',
  server: 'relay.test',
  port: '6000',
} as const;
