// One UDP hole-punch attempt between two players, and the parser of the
// relay's OPPADDR datagram (relay -> player). The attempt owns no socket: the
// relay session gives it a send function and hands it every datagram that
// arrives on its socket. Runs on the page's single thread.
//
// Peer datagrams (player <-> player):
//   PING <counter> <nonce>
//   PONG <counter> <nonce>     (the answered PING's text after its first five characters)

export interface Endpoint {
  ip: string; // compared as text
  port: number;
}

export interface OppAddr {
  ip: string;
  port: number;
  sessionId: string; // may itself contain colons
}

export interface PunchResult {
  punched: boolean;
  endpoint: Endpoint | null;
}

export type IntervalHandle = unknown;

export interface HolePunchOptions {
  send: (text: string, endpoint: Endpoint) => void;
  opponent: Endpoint;
  /** One-shot timer answering its cancel function; delay in ms. */
  schedule?: (fn: () => void, delayMs: number) => () => void;
  setIntervalFn?: (fn: () => void, periodMs: number) => IntervalHandle;
  clearIntervalFn?: (handle: IntervalHandle) => void;
}

export interface HolePunchAttempt {
  start(): Promise<PunchResult>;
  handleDatagram(text: string, source: Endpoint): void;
  /** Period in ms; answers a stop function. */
  startKeepalive(intervalMs?: number): () => void;
}

/** The three PING sends of an attempt, in ms after the start. */
export const punchSendTimes: readonly number[] = [0, 700, 1400];
/** When the attempt settles and delivers its result, in ms after the start. */
export const punchSettleMs = 2000;
export const keepaliveIntervalMs = 500;

const OPPADDR_PREFIX = 'OPPADDR ';
const NONCE_LENGTH = 8;
const BASE36 = '0123456789abcdefghijklmnopqrstuvwxyz';

// Four decimal parts 0-255 without leading zeros (which some parsers read as octal).
const OCTET = '(?:25[0-5]|2[0-4][0-9]|1[0-9][0-9]|[1-9][0-9]|[0-9])';
const IPV4_DOTTED_QUAD = new RegExp(`^${OCTET}(?:\\.${OCTET}){3}$`);

/** True for an IPv4 address written as four decimal parts 0-255 without leading zeros. */
export function isIpv4DottedQuad(text: string): boolean {
  return IPV4_DOTTED_QUAD.test(text);
}

/** A port of decimal digits only (white space around it ignored), 1..65535; else null. */
export function parsePort(text: string): number | null {
  const t = text.trim();
  if (!/^[0-9]+$/.test(t)) return null;
  const n = Number(t);
  return n >= 1 && n <= 65535 ? n : null;
}

/** "OPPADDR <ip>:<port>:<session id>" (surrounding white space allowed), or null. */
export function parseOppAddr(text: string): OppAddr | null {
  const t = text.trim();
  if (!t.startsWith(OPPADDR_PREFIX)) return null;
  const parts = t.slice(OPPADDR_PREFIX.length).trim().split(':');
  if (parts.length < 3) return null;
  const port = parsePort(parts[1]);
  if (port === null || !isIpv4DottedQuad(parts[0])) return null;
  return { ip: parts[0], port, sessionId: parts.slice(2).join(':') };
}

/** Eight base-36 characters from the platform's cryptographic random source. */
export function makeNonce(): string {
  let out = '';
  const bytes = new Uint8Array(16);
  while (out.length < NONCE_LENGTH) {
    crypto.getRandomValues(bytes);
    for (const b of bytes) {
      // 252 = 7 * 36: dropping the top four byte values keeps every digit equally likely.
      if (b < 252 && out.length < NONCE_LENGTH) out += BASE36[b % 36];
    }
  }
  return out;
}

const defaultSchedule = (fn: () => void, delayMs: number): (() => void) => {
  const t = setTimeout(fn, delayMs);
  return () => clearTimeout(t);
};
const defaultSetInterval = (fn: () => void, periodMs: number): IntervalHandle => setInterval(fn, periodMs);
const defaultClearInterval = (handle: IntervalHandle): void => clearInterval(handle as ReturnType<typeof setInterval>);

export function createHolePunch(options: HolePunchOptions): HolePunchAttempt {
  const { send, opponent } = options;
  const schedule = options.schedule ?? defaultSchedule;
  const setIntervalFn = options.setIntervalFn ?? defaultSetInterval;
  const clearIntervalFn = options.clearIntervalFn ?? defaultClearInterval;

  const nonce = makeNonce();
  let settled = false;
  let endpoint: Endpoint | null = null;
  let pingCounter = 0;
  let keepaliveCounter = 0;
  let keepaliveHandle: IntervalHandle | undefined;
  let resolvePending: ((r: PunchResult) => void) | null = null;
  let result: PunchResult | null = null;
  const cancels: (() => void)[] = [];

  const target = (): Endpoint => endpoint ?? opponent;
  const learn = (source: Endpoint) => {
    if (!endpoint) endpoint = { ip: source.ip, port: source.port };
  };

  function sendPing() {
    if (settled) return;
    pingCounter += 1;
    send(`PING ${pingCounter} ${nonce}`, target());
  }

  function settle() {
    if (settled) return;
    settled = true;
    for (const cancel of cancels.splice(0)) cancel();
    result = { punched: endpoint !== null, endpoint };
    const resolve = resolvePending;
    resolvePending = null;
    resolve?.(result);
  }

  return {
    start() {
      if (resolvePending) return Promise.resolve({ punched: false, endpoint: null });
      // Started once; a later call hears the delivered result again and sends nothing.
      if (result) return Promise.resolve(result);
      return new Promise<PunchResult>((resolve) => {
        resolvePending = resolve;
        for (const at of punchSendTimes) cancels.push(schedule(sendPing, at));
        cancels.push(schedule(settle, punchSettleMs));
      });
    },

    handleDatagram(text, source) {
      if (settled || source.ip !== opponent.ip) return;
      const t = text.trim();
      if (t.startsWith('PING ')) {
        send(`PONG ${t.slice(5)}`, source);
        learn(source);
      } else if (t.startsWith('PONG ') && t.endsWith(` ${nonce}`)) {
        learn(source);
      }
    },

    startKeepalive(intervalMs = keepaliveIntervalMs) {
      if (keepaliveHandle === undefined) {
        keepaliveHandle = setIntervalFn(() => {
          keepaliveCounter += 1;
          send(`PING ${keepaliveCounter} ${nonce}`, target());
        }, intervalMs);
      }
      let stopped = false;
      return () => {
        if (stopped) return;
        stopped = true;
        if (keepaliveHandle !== undefined) {
          clearIntervalFn(keepaliveHandle);
          keepaliveHandle = undefined;
        }
      };
    },
  };
}
