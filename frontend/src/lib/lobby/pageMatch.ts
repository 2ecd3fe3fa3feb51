// The relay session's and the match flow's outside services as the running
// program has them; the page's composition root hands them in.
import type { MatchRecords } from '$lib/atproto/records';
import type { AtprotoAgent } from '$lib/atproto/session';
import { invoke } from '$lib/bridge';
import type { RelaySessionDeps } from '$lib/relay/relaySession';
import { desktopNotification } from '$lib/services/notification';
import { udpService } from '$lib/services/udp';
import { readSetting } from '$lib/frame/settingsKeys';
import { uuidV7 } from '$lib/frame/ids';
import type { LogLines } from '$lib/frame/log.svelte';
import type { MatchDeps } from './matchDeps';

export type PageMatchDeps = Omit<MatchDeps, 'lobby' | 'relay' | 'matchSession' | 'flycastRoms' | 'supermodelRoms'> &
  Pick<RelaySessionDeps, 'udp'> &
  Partial<Pick<RelaySessionDeps, 'relayPort' | 'token'>>;

/** What the page's root made before the match flow: its toasts, log and identity. */
export interface PageMatchFrame {
  toast: MatchDeps['toast'];
  log: LogLines;
  authenticate(): Promise<AtprotoAgent>;
}

/** The running program's services of the relay session and the match flow. */
export function pageMatchDeps(records: MatchRecords, frame: PageMatchFrame): PageMatchDeps {
  return {
    udp: udpService,
    readSetting: (key) => readSetting(key as never),
    toast: frame.toast,
    appendLog: frame.log.appendLog,
    logInfo: frame.log.logInfo,
    desktopNotification,
    authenticate: () => frame.authenticate(),
    // The agent is the one `authenticate` gave.
    writeMatchRecord: (game, opponent, num, players, agent, matchUuid) =>
      records.writeMatchRecord(game, opponent, num, players, agent as AtprotoAgent | null, matchUuid),
    uploadReplayAfterGame: (game, upload) => records.uploadReplayAfterGame(game, upload),
    invoke: (command, args) => invoke(command, args),
    timers: {
      setTimeout: (fn, ms) => setTimeout(fn, ms),
      clearTimeout: (h) => clearTimeout(h as ReturnType<typeof setTimeout>),
    },
    uuidV7,
  };
}
