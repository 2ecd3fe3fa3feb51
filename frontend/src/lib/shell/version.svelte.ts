// The program's version as the page knows it: "0.0.0" until the backend has
// answered `get_version`. Runes state, so a label drawn before the answer
// redraws when it arrives.
import { invoke } from '$lib/bridge';

const state = $state({ version: '0.0.0' });

export async function loadAppVersion(): Promise<void> {
  state.version = await invoke<string>('get_version');
}

export function appVersion(): string {
  return state.version;
}

export function appVersionLabel(): string {
  return `v${state.version}`;
}

/** Back to the start state (tests). */
export function resetAppVersionForTests(): void {
  state.version = '0.0.0';
}
