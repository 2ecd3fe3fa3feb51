import { cleanup, fireEvent, render, screen } from '@testing-library/svelte';
import { tick } from 'svelte';
import { afterEach, describe, expect, it, vi } from 'vitest';
import type { RomScan } from '$lib/roms/types';
import type { ScreenToasts } from './gameOptions';
import type { SettingsScreenDeps } from './logOn';
import SettingsScreen from './SettingsScreen.svelte';
import { settingsTexts as texts } from './settingsTexts';

afterEach(() => {
  cleanup();
  localStorage.clear();
});

const emptyScan: RomScan = { flycastRoms: [], supermodelRoms: [], allRoms: [], flycastDirs: [], supermodelDirs: [], unlistableDirs: [] };
const alphaScan: RomScan = {
  ...emptyScan,
  flycastRoms: [{ label: 'alpha', value: '/roms/alpha.zip', hash: 'a'.repeat(64) }],
  allRoms: [{ label: 'alpha', value: '/roms/alpha.zip', hash: 'a'.repeat(64) }],
  flycastDirs: ['/roms'],
};

function mount(scan: () => Promise<RomScan>) {
  const errors: string[] = [];
  const toast: ScreenToasts = {
    loading: () => 1,
    success: () => 1,
    error: (t) => (errors.push(t), 1),
    dismiss: () => {},
  };
  const deps: Partial<SettingsScreenDeps> = {
    invoke: async <T,>(name: string) =>
      (({ get_platform: 'linux', get_flycast_absent_roms: '[]', get_supermodel_absent_roms: '[]' }) as Record<string, unknown>)[name] as T,
    scanRoms: scan,
    toast,
    loadAppVersion: async () => {},
    atproto: {
      loadSavedCredentials: async () => ({ did: '', identifier: '', appPassword: '', service: 'https://bsky.social' }),
      saveAtprotoSettings: async () => {},
      atprotoLogIn: async () => ({ did: '', handle: '', displayName: '', avatar: '' }),
    },
    flushSettings: async () => {},
  };
  const props = $state({ startLobby: vi.fn(async () => {}), flycastRoms: [], supermodelRoms: [], allRoms: [], deps });
  render(SettingsScreen, props);
  return { props, errors };
}

describe('SettingsScreen', () => {
  it('shows the three tabs, the Gravatar panel and "Scanning ROM directories..." while the scan runs', async () => {
    let finish!: (s: RomScan) => void;
    mount(() => new Promise((r) => (finish = r)));
    expect(['onboarding', 'emulator', 'network'].map((t) => screen.getByTestId(`settings-tab-${t}`).textContent?.trim())).toEqual([
      texts.onboardingTab,
      texts.emulatorTab,
      texts.networkTab,
    ]);
    expect(document.querySelector('#player_name')).toHaveAttribute('placeholder', texts.playerName);
    expect(document.querySelector('#email')).toHaveAttribute('title', texts.gravatarEmail);
    await vi.waitFor(() => expect(screen.getByText(texts.scanningRoms)).toBeInTheDocument());
    finish(emptyScan);
    await vi.waitFor(() => expect(screen.getByTestId('rom-dir-buttons')).toBeInTheDocument());
    expect(screen.getAllByText(texts.setFlycastRomDirectory).length).toBeGreaterThan(0);
  });

  it('offers the scanned games, binds the ROM lists back and takes the typed name into Log On', async () => {
    const { props, errors } = mount(async () => alphaScan);
    await vi.waitFor(() => expect(document.querySelector('#game')).not.toBeNull());
    expect(props.allRoms).toEqual(alphaScan.allRoms);
    await fireEvent.click(screen.getByTestId('log-on'));
    await vi.waitFor(() => expect(errors).toEqual([texts.playerNameBlank]));
    await fireEvent.input(document.querySelector('#player_name')!, { target: { value: 'Ada' } });
    await fireEvent.click(screen.getByTestId('log-on'));
    await vi.waitFor(() => expect(errors.at(-1)).toBe(texts.gameSelectionRequired));
  });

  it('the Atmosphere tab shows the provider picker, the handle and the password field', async () => {
    localStorage.setItem('login_method', 'atmosphere');
    mount(async () => emptyScan);
    await tick();
    expect(screen.getByTestId('atmosphere-panel')).toBeInTheDocument();
    expect(screen.getByTestId('provider-picker')).toBeInTheDocument();
    expect(document.querySelector('#identifier')).toHaveAttribute('placeholder', texts.handle);
    expect(document.querySelector('#app_password')).toHaveAttribute('type', 'password');
    await vi.waitFor(() => expect(screen.getByTestId('provider-image')).toHaveAttribute('src', '/bluesky.svg'));
    expect(screen.getByTestId('app-password-link')).toHaveAttribute('title', texts.getAppPassword);
  });
});
