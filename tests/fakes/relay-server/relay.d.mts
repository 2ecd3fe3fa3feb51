// Types of relay.mjs for the front end's tests.
export type RelayMode =
  | 'session'
  | 'refuse'
  | 'nokey'
  | 'maxcn'
  | 'relay-only'
  | 'wrong-oppaddr'
  | 'silent';

export interface RelayEvent {
  event: 'received' | 'forwarded';
  from: string;
  text?: string;
  to?: string;
  bytes?: number;
}

export interface RelayServer {
  address: string;
  port: number;
  received: { from: string; text: string }[];
  forwarded: { from: string; to: string; bytes: number }[];
  setMode(mode: RelayMode): void;
  sendFrom(fromHost: string, to: string, text: string): Promise<void>;
  close(): Promise<void>;
}

export const KEY_ALPHABET: string;
export const DEFAULT_TOKEN: string;
export const MODES: RelayMode[];

export function startRelayServer(options?: {
  host?: string;
  port?: number;
  token?: string;
  mode?: RelayMode;
  refusal?: string;
  onEvent?: (e: RelayEvent) => void;
}): Promise<RelayServer>;
