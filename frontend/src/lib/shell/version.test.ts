import { afterEach, beforeEach, expect, it } from 'vitest';
import { render } from '@testing-library/svelte';
import { tick } from 'svelte';
import { installFakeBridge, type FakeBridge } from '$lib/testing/fakeBridge';
import VersionLabelProbe from '$lib/testing/VersionLabelProbe.svelte';
import { appVersion, loadAppVersion, resetServerProfileForTests } from './serverProfile';

let bridge: FakeBridge;
beforeEach(() => {
  bridge = installFakeBridge({ get_version: () => '0.1.26' });
  resetServerProfileForTests();
});
afterEach(() => bridge.uninstall());

it('a label drawn before the version is known redraws once it arrives', async () => {
  const { getByTestId } = render(VersionLabelProbe);
  expect(getByTestId('version-label').textContent).toBe('v0.0.0');
  await loadAppVersion();
  await tick();
  expect(appVersion()).toBe('0.1.26');
  expect(getByTestId('version-label').textContent).toBe('v0.1.26');
});
