import { cleanup, fireEvent, render, screen } from '@testing-library/svelte';
import { tick } from 'svelte';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { relayPresets } from '$lib/config/relays';
import type { RomScan } from '$lib/roms/types';
import type { ScreenToasts } from './gameOptions';
import type { SettingsScreenDeps } from './logOn';
import SettingsScreen from './SettingsScreen.svelte';
import { settingsTexts as texts } from './settingsTexts';
import { createAppVersion } from '$lib/frame/version.svelte';

afterEach(() => {
  cleanup();
  localStorage.clear();
});

const emptyScan: RomScan = {
  flycastRoms: [],
  supermodelRoms: [],
  allRoms: [],
  flycastDirs: [],
  supermodelDirs: [],
  unlistableDirs: [],
};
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
  const flushes: number[] = [];
  const deps: Partial<SettingsScreenDeps> = {
    invoke: async <T>(name: string) =>
      (
        ({ get_platform: 'linux', get_flycast_absent_roms: '[]', get_supermodel_absent_roms: '[]' }) as Record<
          string,
          unknown
        >
      )[name] as T,
    scanRoms: scan,
    toast,
    loadAppVersion: async () => {},
    atproto: {
      loadSavedCredentials: async () => ({ did: '', identifier: '', appPassword: '', service: 'https://bsky.social' }),
      saveAtprotoSettings: async () => {},
      atprotoLogIn: async () => ({ did: '', handle: '', displayName: '', avatar: '' }),
    },
    flushSettings: async () => void flushes.push(flushes.length),
  };
  const launcher = {
    launchFlycast7: vi.fn(async () => {}),
    launchFlycast6: vi.fn(async () => {}),
    launchSupermodel: vi.fn(async () => {}),
    revealDirectory: vi.fn(async () => {}),
    openEmulatorsDirectory: vi.fn(async () => {}),
  };
  const props = $state({
    startLobby: vi.fn(async () => {}),
    scanRoms: scan,
    version: createAppVersion(),
    launcher,
    toast,
    atproto: deps.atproto!,
    flycastRoms: [],
    supermodelRoms: [],
    allRoms: [],
    deps,
  });
  render(SettingsScreen, props);
  return { props, errors, flushes };
}

/** Waits until the mount sequence has loaded the form and focused its first field. */
async function loaded(): Promise<void> {
  await vi.waitFor(() => expect(document.activeElement).not.toBe(document.body));
}

async function openTab(value: string): Promise<void> {
  const trigger = screen.getByTestId(`settings-tab-${value}`);
  await fireEvent.pointerDown(trigger, { button: 0, pointerType: 'mouse' });
  await fireEvent.mouseDown(trigger, { button: 0 });
  await fireEvent.click(trigger);
  await tick();
}

describe('SettingsScreen', () => {
  it('shows the three tabs, the Gravatar panel and "Scanning ROM directories..." while the scan runs', async () => {
    let finish!: (s: RomScan) => void;
    mount(() => new Promise((r) => (finish = r)));
    expect(
      ['onboarding', 'emulator', 'network'].map((t) => screen.getByTestId(`settings-tab-${t}`).textContent?.trim()),
    ).toEqual([texts.onboardingTab, texts.emulatorTab, texts.networkTab]);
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

  it.each([
    ['gravatar', '#player_name'],
    ['atmosphere', '[data-testid="provider-picker"] input[role="combobox"]'],
  ])('with the method %s the first field has the focus once the form is loaded', async (method, field) => {
    localStorage.setItem('login_method', method);
    mount(async () => emptyScan);
    await loaded();
    expect(document.activeElement).toBe(document.querySelector(field));
  });

  it('the games field drops its tooltip while its list is open', async () => {
    mount(async () => alphaScan);
    await vi.waitFor(() => expect(document.querySelector('#game')).not.toBeNull());
    const field = () => screen.getByTestId('games-picker').querySelector('[title]') as HTMLElement | null;
    expect(field()?.title).toBe(texts.games);
    await fireEvent.focus(document.querySelector('#game')!);
    await tick();
    expect(field()).toBeNull();
  });
});

describe('the Settings tab', () => {
  const checkboxes = {
    'enable-replay-upload': 'enable_replay_upload',
    'enable-btn-txt': 'enable_btn_txt',
    'force-relay': 'force_relay',
  };

  it.each([
    ['stored on', { enable_replay_upload: 'true', enable_btn_txt: 'true', force_relay: 'true' }],
    ['stored off', { enable_replay_upload: 'false', enable_btn_txt: 'false', force_relay: 'false' }],
  ])(
    'shows the loaded relay, port and switches (%s), and Save writes each control as changed',
    async (_n, switches) => {
      for (const [k, v] of Object.entries({ ...switches, server: relayPresets[0].value, port: '7000' }))
        localStorage.setItem(k, v);
      const { flushes } = mount(async () => emptyScan);
      await loaded();
      await openTab('network');
      const port = document.querySelector('#port') as HTMLInputElement;
      expect(port.value).toBe('7000');
      expect(screen.getByTestId('relay-picker')).toHaveTextContent(relayPresets[0].value);
      for (const [id, key] of Object.entries(checkboxes)) {
        expect(document.getElementById(id)).toHaveAttribute(
          'aria-checked',
          String(switches[key as keyof typeof switches]),
        );
      }

      // Each control changed on the screen.
      await fireEvent.input(port, { target: { value: '7123' } });
      for (const id of Object.keys(checkboxes)) await fireEvent.click(document.getElementById(id)!);
      await fireEvent.click(screen.getByTitle(`Remove ${relayPresets[0].value}`));
      const relay = screen.getByTestId('relay-picker').querySelector('input[role="combobox"]') as HTMLInputElement;
      await fireEvent.focus(relay);
      await fireEvent.mouseUp(relay);
      await tick();
      await fireEvent.click(screen.getAllByRole('option').find((o) => o.textContent?.includes(relayPresets[5].value))!);
      await tick();

      await fireEvent.click(screen.getByTestId('save-settings'));
      await vi.waitFor(() => expect(flushes.length).toBe(1));
      expect(localStorage.getItem('port')).toBe('7123');
      expect(localStorage.getItem('server')).toBe(relayPresets[5].value);
      for (const key of Object.values(checkboxes)) {
        expect(localStorage.getItem(key)).toBe(String(switches[key as keyof typeof switches] !== 'true'));
      }
    },
  );
});
