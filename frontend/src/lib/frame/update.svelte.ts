// The update check of the page start-up: asks the updater service for a newer
// version, downloads and installs it at once, then restarts the program. The
// overlay draws `updateState`; the start-up goes on only from `idle` or `error`.
import { check, type Update } from '$lib/services/updater';
import { restart } from '$lib/services/process';
import type { LogLines } from './log.svelte';
import { errorText } from './errors';

type UpdateLog = Pick<LogLines, 'logInfo' | 'logError'>;

export type UpdateStatus = 'idle' | 'checking' | 'found' | 'downloading' | 'installing' | 'restart_required' | 'error';

export const CHECKING_NOTICE_MS = 200;

export const updateState = $state({
  status: 'idle' as UpdateStatus,
  progress: 0, // whole percent; never reset, not capped
  checkingVisible: false, // the check has run for CHECKING_NOTICE_MS
});

let noticeTimer: ReturnType<typeof setTimeout> | undefined;

function cancelNotice(): void {
  if (noticeTimer !== undefined) clearTimeout(noticeTimer);
  noticeTimer = undefined;
}

async function downloadAndInstall(update: Update, log: UpdateLog): Promise<void> {
  updateState.status = 'downloading';
  let received = 0;
  let total = 0;
  await update.downloadAndInstall((e) => {
    if (e.event === 'Started') {
      total = e.data.contentLength ?? 0;
      log.logInfo(`started downloading ${e.data.contentLength ?? 'unknown'} bytes`);
    } else if (e.event === 'Progress') {
      received += e.data.chunkLength;
      // Whole-number arithmetic first: Math.round rounds halves upwards.
      updateState.progress = total === 0 ? 0 : Math.round((received * 100) / total);
      log.logInfo(`downloaded ${received} from ${total}`);
    } else {
      log.logInfo('download finished');
    }
  });
}

/** Never rejects; afterwards `updateState.status` says whether the start-up may go on. The lines go to the page's `log`. */
export async function checkForUpdates(log: UpdateLog): Promise<void> {
  updateState.status = 'checking';
  updateState.checkingVisible = false;
  cancelNotice();
  noticeTimer = setTimeout(() => {
    noticeTimer = undefined;
    if (updateState.status === 'checking') updateState.checkingVisible = true;
  }, CHECKING_NOTICE_MS);

  try {
    const update = await check();
    if (!update) {
      updateState.status = 'idle';
      cancelNotice();
      updateState.checkingVisible = false;
      return;
    }
    updateState.status = 'found';
    log.logInfo(`found update ${update.version} from ${update.date} with notes ${update.notes}`);
    await downloadAndInstall(update, log);
  } catch (e) {
    updateState.status = 'error';
    cancelNotice();
    updateState.checkingVisible = false;
    log.logError(`update check failed: ${errorText(e)}`);
    return;
  }

  updateState.status = 'installing';
  log.logInfo('update installed');
  try {
    await restart();
  } catch (e) {
    updateState.status = 'restart_required';
    log.logError(`relaunch failed: ${errorText(e)}`);
  }
}
