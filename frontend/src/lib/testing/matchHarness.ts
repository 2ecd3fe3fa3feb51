// A match flow over the real lobby client on an in-process socket, with a
// recording relay session, toasts, notifications, records and terminate
// calls, for the match and watchdog tests. Timers are the global ones, so a
// test's fake timers drive them.
import { vi } from 'vitest';
import { FakeLobbySocket, makeTestServices, storedPlayer } from '$lib/testing/fakeLobby';
import type { RomEntry } from '$lib/roms/types';
import { createLobbyClient } from '$lib/lobby/client.svelte';
import { createMatch } from '$lib/lobby/match.svelte';
import type { MatchRecordLike } from '$lib/lobby/matchDeps';
import { createMatchSession } from '$lib/emulators/matchSession';
import { relayTexts } from '$lib/relay/texts';
import type { HostWait } from '$lib/relay/relaySession';
import type { Player } from '$lib/model/player';

export const OWN = '0190a1b2-0000-7000-8000-0000000000a1';
export const B = '0190a1b2-0000-7000-8000-0000000000b2';
export const C = '0190a1b2-0000-7000-8000-0000000000c3';
export const D = '0190a1b2-0000-7000-8000-0000000000d4';
export const MATCH = '0190a1b2-0000-7000-8000-00000000e5e5';
export const KEY = 'ACDE23';

export const names: Record<string, string> = { [OWN]: 'Ann', [B]: 'Bob', [C]: 'Cat', [D]: 'Dan' };

/** vf4tuned is played with Flycast, scud with Supermodel. */
export const flycastRoms: RomEntry[] = [{ label: 'vf4tuned', value: '/roms/vf4tuned.zip', hash: 'f'.repeat(64) }];
export const supermodelRoms: RomEntry[] = [{ label: 'scud', value: '/roms/scud.zip', hash: 's'.repeat(64) }];

export function player(uuid: string): Player {
  return { uuid, player_name: names[uuid] } as Player;
}

/** Lets every pending promise chain run (the fake timers do not move). */
export async function flush(): Promise<void> {
  for (let i = 0; i < 30; i++) await Promise.resolve();
}

export function deferred<T>() {
  let resolve!: (v: T) => void;
  let reject!: (e: unknown) => void;
  const promise = new Promise<T>((res, rej) => {
    resolve = res;
    reject = rej;
  });
  return { promise, resolve, reject };
}

export interface HarnessOptions {
  login?: 'gravatar' | 'atmosphere';
  players?: string[];
  settings?: Record<string, string>;
}

export function harness(opts: HarnessOptions = {}) {
  const sockets: FakeLobbySocket[] = [];
  const t = makeTestServices(
    {
      ...storedPlayer,
      uuid: OWN,
      player_name: 'Ann',
      server: '127.0.0.2',
      login_method: opts.login ?? 'gravatar',
      ...opts.settings,
    },
    { sockets },
  );
  const client = createLobbyClient(t.services);
  void client.startLobby();
  const socket = sockets[0];
  socket.open();
  for (const uuid of opts.players ?? [OWN, B, C, D]) {
    socket.frame({ type: 'player', uuid, player_name: names[uuid], status: 'active' });
  }
  socket.sent.splice(0);

  const relay = {
    sessionKey: '',
    relayIp: '127.0.0.2',
    relayPort: '8001',
    cardMatch: false,
    /** What the next re-registration answers; a deferred makes it wait. */
    keyAnswer: true as boolean | ReturnType<typeof deferred<boolean>>,
    reregisterRelaySession: vi.fn(async (): Promise<boolean> => {
      const answer = relay.keyAnswer;
      const held = typeof answer === 'boolean' ? answer : await answer.promise;
      relay.sessionKey = held ? KEY : '';
      return held;
    }),
    /** The open host wait, as far as the match flow reads it. */
    hostWait: null as HostWait | null,
    startHostWait: vi.fn((..._args: unknown[]) => {
      relay.hostWait = { targetUuid: String(_args[1]), settled: false } as HostWait;
      client.setStatus('waiting');
    }),
    /** Cancels an open wait with its log line, as the relay session does. */
    stopRelayHost: vi.fn(async () => {
      if (!relay.hostWait) return;
      relay.hostWait = null;
      t.services.appendLog(relayTexts.waitCancelled);
    }),
    joinRelaySession: vi.fn(async (..._args: unknown[]) => {}),
    relayUnlisten: vi.fn(),
  };

  const toasts: { kind: string; text: string; options?: unknown }[] = [];
  const dismissed: unknown[] = [];
  let nextToast = 0;
  const toast = {
    info: (text: string, options?: unknown) => {
      toasts.push({ kind: 'info', text, options });
      return `t${++nextToast}`;
    },
    warning: (text: string) => void toasts.push({ kind: 'warning', text }),
    error: (text: string) => void toasts.push({ kind: 'error', text }),
    dismiss: (id: string | number) => void dismissed.push(id),
  };

  const notifications = {
    granted: false,
    answer: 'granted',
    asked: 0,
    shown: [] as string[],
  };
  const desktopNotification = {
    isPermissionGranted: async () => notifications.granted,
    requestPermission: async () => {
      notifications.asked += 1;
      if (notifications.answer === 'granted') notifications.granted = true;
      return notifications.answer;
    },
    sendNotification: async (text: string) => void notifications.shown.push(text),
  };

  const agent = { did: 'did:plc:ann' };
  const authenticate = vi.fn(async () => agent);
  const writeMatchRecord = vi.fn(
    async (_game: string, _opp: string, _num: number, _players: Player[], _agent: unknown, matchUuid?: string) =>
      ({ matchUuid: matchUuid ?? 'made-by-record' }) as MatchRecordLike,
  );
  const uploadReplayAfterGame = vi.fn(async (_game: string, _upload: boolean) => {});
  const invoke = vi.fn(async (_cmd: string, _args: Record<string, unknown>): Promise<unknown> => 'terminated');
  const serviceLog: string[] = [];
  const matchSession = createMatchSession();
  let uuidCount = 0;

  const match = createMatch({
    lobby: client,
    relay,
    matchSession,
    flycastRoms: () => flycastRoms,
    supermodelRoms: () => supermodelRoms,
    readSetting: (k) => t.settings.get(k) ?? '',
    toast,
    appendLog: t.services.appendLog,
    logInfo: (text) => void serviceLog.push(text),
    desktopNotification,
    authenticate,
    writeMatchRecord,
    uploadReplayAfterGame,
    invoke,
    timers: {
      setTimeout: (fn, ms) => setTimeout(fn, ms),
      clearTimeout: (h) => clearTimeout(h as ReturnType<typeof setTimeout>),
    },
    uuidV7: () => (uuidCount++ === 0 ? MATCH : `0190a1b2-0000-7000-8000-${String(uuidCount).padStart(12, '0')}`),
  });

  // What the page's composition root hands the lobby client.
  Object.assign(t.services, match.lobbyHandlers);

  /** The messages sent since the last call, parsed. */
  const sent = () => socket.sent.splice(0).map((s) => JSON.parse(s));
  const recv = async (msg: Record<string, unknown>) => {
    socket.frame(msg);
    await flush();
  };
  /** The own launch of a match, as the launcher does it. */
  const launch = (game: string, opponent: string, def: typeof matchSession.runningEmulator) => {
    matchSession.launching(def);
    client.setStatus('in-game', game, opponent, MATCH);
  };

  return {
    t,
    client,
    socket,
    relay,
    toasts,
    dismissed,
    notifications,
    agent,
    authenticate,
    writeMatchRecord,
    uploadReplayAfterGame,
    invoke,
    serviceLog,
    matchSession,
    match,
    /** The frame-delay dialog's model, as the dialog component gets it. */
    dialog: match.frameDelayDialog,
    sent,
    recv,
    launch,
    logs: t.logs,
  };
}

export type Harness = ReturnType<typeof harness>;
