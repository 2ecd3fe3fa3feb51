// User-visible texts and log lines of the replay browser, written once here
// and used by the code and its tests.
export const replayTexts = {
  loadingReplays: 'Loading replays...',
  httpFailure: (status: number, statusText: string, body: string) => `HTTP ${status} ${statusText} ${body}`,
  fetchRecordsFailed: (status: number) => `Failed to fetch records: ${status}`,
  fetchProfileFailed: (status: number) => `Failed to fetch profile: ${status}`,
  invalidActor: 'Invalid replay actor.',
  invalidProfileDid: 'Invalid profile DID.',
  pageTimedOut: (seconds: number) => `the replay list did not arrive within ${seconds} s`,
  bodyTooLarge: (mib: number) => `the replay service's answer is larger than ${mib} MiB`,
  feedProfileLoadFailed: (message: string) => `live feed: profile load failed: ${message}`,
  feedEventSkipped: (message: string) => `live feed: event skipped: ${message}`,
  feedStopped: (message: string) => `live feed: stopped: ${message}`,

  // The replay table and View Replay.
  loadingHistory: 'Loading replay history...',
  apiError: (message: string) => `Replay API error: ${message}`,
  previous: 'Previous',
  next: 'Next',
  viewReplay: 'View Replay',
  recorder: 'Recorder',
  loadingReplay: 'Loading replay...',
  openFailed: 'Failed to open replay.',
  openReplayLog: (gameName: string) => `open replay: ${gameName}`,
  duringMatch: 'A replay cannot be watched during a match.',
  missingBlobCid: 'Replay record is missing a blob CID',
  blobDownloadFailed: (status: number, statusText: string) => `Failed to download replay blob: ${status} ${statusText}`,
  blobTooLarge: 'Replay blob is larger than 64 MiB.',
  downloadedReplayLabel: 'Downloaded replay',
} as const;

// Longest piece of an error answer's body that goes into the caption.
export const HTTP_BODY_TEXT_LIMIT = 200;

// The most of one replay-service answer that is read; a larger one fails.
export const SERVICE_BODY_LIMIT = 4 * 1024 * 1024;

// A replay blob crosses the bridge as one Base64 message when written.
export const REPLAY_BLOB_LIMIT = 64 * 1024 * 1024;
