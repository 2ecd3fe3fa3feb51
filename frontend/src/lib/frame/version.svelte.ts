// The program's version as the page knows it: "0.0.0" until the backend has
// answered `get_version`. Runes state, so a label drawn before the answer
// redraws when it arrives. The page's composition root makes the one copy.
import { invoke as bridgeInvoke } from '$lib/bridge';

export interface AppVersion {
  readonly value: string;
  /** "v" and the version, as the settings screen shows it. */
  readonly label: string;
  /** Asks the backend; a failure passes to the caller and keeps the version. */
  load(): Promise<void>;
}

export function createAppVersion(invoke: <T>(name: string) => Promise<T> = bridgeInvoke): AppVersion {
  const state = $state({ version: '0.0.0' });
  return {
    get value() {
      return state.version;
    },
    get label() {
      return `v${state.version}`;
    },
    async load() {
      state.version = await invoke<string>('get_version');
    },
  };
}
