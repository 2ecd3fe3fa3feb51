// A stand-in for the updater and process services on a fake bridge. Every
// answer and event comes from a timer, so tests drive it with fake timers:
//
//   const updater = installFakeUpdater(bridge, {
//     checkAfterMs: 300,
//     offer: { version: '0.2.0', contentLength: 1000, chunks: [300, 300, 400] },
//   });
//
// The check answers after `checkAfterMs`; the download sends Started at once,
// then one Progress per chunk every `chunkEveryMs`, then Finished, and resolves.
import type { FakeBridge } from './fakeBridge';
import { UPDATER_EVENT } from '$lib/services/updater';

export interface FakeOffer {
  version: string;
  date?: string;
  notes?: string;
  contentLength?: number | null; // null: the server sent no length
  chunks?: number[];
  failDownload?: string; // reject download_and_install with this text after the chunks
}

export interface FakeUpdaterOptions {
  checkAfterMs?: number;
  offer?: FakeOffer | null;
  failCheck?: string;
  chunkEveryMs?: number;
  refuseRestart?: string;
}

export interface FakeUpdater {
  restarts: number;
}

const wait = (ms: number) => new Promise((resolve) => setTimeout(resolve, ms));

export function installFakeUpdater(bridge: FakeBridge, options: FakeUpdaterOptions): FakeUpdater {
  const { checkAfterMs = 0, offer = null, failCheck, chunkEveryMs = 10, refuseRestart } = options;
  const fake: FakeUpdater = { restarts: 0 };

  bridge.handle('plugin:updater|check', async () => {
    await wait(checkAfterMs);
    if (failCheck !== undefined) throw failCheck;
    if (!offer) return null;
    return {
      id: 1,
      currentVersion: '0.1.26',
      version: offer.version,
      date: offer.date ?? '2026-12-01T10:00:00Z',
      notes: offer.notes ?? 'Faster lobby',
    };
  });

  bridge.handle('plugin:updater|download_and_install', async ({ id, channel }) => {
    if (!offer || id !== 1) throw 'no such update offer';
    const send = (event: string, data: unknown) => bridge.emit(UPDATER_EVENT, { channel, event, data });
    send('Started', { contentLength: offer.contentLength ?? null });
    for (const chunkLength of offer.chunks ?? []) {
      await wait(chunkEveryMs);
      send('Progress', { chunkLength });
    }
    if (offer.failDownload !== undefined) throw offer.failDownload;
    send('Finished', {});
    return null;
  });

  bridge.handle('plugin:process|restart', () => {
    fake.restarts += 1;
    if (refuseRestart !== undefined) throw refuseRestart;
    return null;
  });

  bridge.handle('plugin:log|log', () => null);
  return fake;
}
