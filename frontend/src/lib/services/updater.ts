// The page side of the updater service (namespace `updater`): the update
// check and the one download-and-install operation with its progress events.
//
// page -> backend:  plugin:updater|check {}  -> null | {id, currentVersion, version, date, notes}
//                   plugin:updater|download_and_install {id, channel} -> null once installed
// backend -> page:  "plugin://updater" {channel, event: Started|Progress|Finished, data}
import { invoke, listen, type UnlistenFn } from '$lib/bridge';

export const UPDATER_EVENT = 'plugin://updater';

export type DownloadEvent =
  | { event: 'Started'; data: { contentLength?: number } } // absent when the server sent none
  | { event: 'Progress'; data: { chunkLength: number } }
  | { event: 'Finished' };

interface OfferPayload {
  id: number;
  currentVersion: string;
  version: string;
  date: string;
  notes: string;
}

interface EventPayload {
  channel: string;
  event: string;
  data?: { contentLength?: number | null; chunkLength?: number };
}

let channels = 0;

export class Update {
  readonly currentVersion: string;
  readonly version: string;
  readonly date: string;
  readonly notes: string;
  private readonly id: number;

  constructor(offer: OfferPayload) {
    this.id = offer.id;
    this.currentVersion = offer.currentVersion;
    this.version = offer.version;
    this.date = offer.date;
    this.notes = offer.notes;
  }

  // Resolves once the update is installed; rejects with the service's text.
  // The listener is in place before the download starts, so no event is missed.
  async downloadAndInstall(onEvent: (e: DownloadEvent) => void = () => {}): Promise<void> {
    channels += 1;
    const channel = `update-${channels}`;
    const unlisten: UnlistenFn = await listen<EventPayload>(UPDATER_EVENT, ({ payload }) => {
      if (payload?.channel !== channel) return;
      if (payload.event === 'Started') {
        const length = payload.data?.contentLength;
        onEvent({ event: 'Started', data: typeof length === 'number' ? { contentLength: length } : {} });
      } else if (payload.event === 'Progress') {
        onEvent({ event: 'Progress', data: { chunkLength: payload.data?.chunkLength ?? 0 } });
      } else if (payload.event === 'Finished') {
        onEvent({ event: 'Finished' });
      }
    });
    try {
      await invoke('plugin:updater|download_and_install', { id: this.id, channel });
    } finally {
      unlisten();
    }
  }
}

/** The offered update, or null when there is none or it is not newer. */
export async function check(): Promise<Update | null> {
  const offer = await invoke<OfferPayload | null>('plugin:updater|check', {});
  return offer ? new Update(offer) : null;
}
