// Texts of the match and replay records and of the replay upload.
export const recordTexts = {
  noDid: 'Cannot upload replay without an authenticated DID.',
  replayFileLabel: 'Replay file',
  downloadedReplayLabel: 'Downloaded replay',
  notValid: (label: string, reason: string) => `${label} is not valid: ${reason}`,
  validationFallback: 'replay validation error',
  uploadFailed: 'Failed to upload replay.',
  tooShort: 'skip upload: replay shorter than 60s',
  postedMatch: (uri: string) => `atproto: posted match record ${uri}`,
  postedReplay: (uri: string) => `atproto: posted replay record ${uri}`,
} as const;
