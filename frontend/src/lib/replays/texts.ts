// User-visible texts and log lines of the replay browser, written once here
// and used by the code and its tests.
export const replayTexts = {
  loadingReplays: 'Loading replays...',
  httpFailure: (status: number, statusText: string, body: string) => `HTTP ${status} ${statusText} ${body}`,
  fetchRecordsFailed: (status: number) => `Failed to fetch records: ${status}`,
  fetchProfileFailed: (status: number) => `Failed to fetch profile: ${status}`,
  invalidActor: 'Invalid replay actor.',
  invalidProfileDid: 'Invalid profile DID.',
  feedProfileLoadFailed: (message: string) => `live feed: profile load failed: ${message}`,
  feedEventSkipped: (message: string) => `live feed: event skipped: ${message}`,
  feedStopped: (message: string) => `live feed: stopped: ${message}`,
} as const;

// Longest piece of an error answer's body that goes into the caption.
export const HTTP_BODY_TEXT_LIMIT = 200;
