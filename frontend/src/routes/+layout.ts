// A single-page app: the desktop shell serves index.html for every path.
import { startSettingsMirror } from '$lib/frame/settingsMirror';
import type { LayoutLoad } from './$types';

export const ssr = false;
export const prerender = false;

// Once per page: the settings file is copied into local storage from the
// moment this module is loaded, while the page's own code is still being
// loaded and run; the layout draws nothing until the copy has settled.
let settingsReady: Promise<void> | undefined;

export const load: LayoutLoad = () => {
  settingsReady ??= startSettingsMirror();
  return { settingsReady };
};
